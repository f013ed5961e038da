// The CSV text of a capture: which samples and columns go out, the header line, and the number
// formatting of the rows.
//
// Layout: a header naming the chosen columns in the order Time, Current, Voltage, Digital 1..4
// ("Time (ms), Current(uA), Voltage(V), Digital 1, Digital 2, Digital 3, Digital 4"), then one
// line per sample; fields are separated by ", ", lines end with CR LF, and the last sample's line
// has no line end. Time is the sample index in ms ("%.3f", exactly i / 1000), current in uA
// ("%.3f"), voltage in V ("%.4f"); the digital columns print the line's bit as it sits in the
// digital byte: "Digital 1" is bit 3 (0 or 8), "Digital 4" bit 0 (0 or 1).
//
// Numbers are written with a point whatever the locale, digit for digit as printf writes them in
// the C locale (device/fixed_text.h).
#pragma once

#include <cstdint>
#include <string>

namespace brisolent {

struct ExportOptions {
    int32_t first = 0;  // first sample index
    int32_t count = 0;  // samples; 0 or less writes no rows
    uint8_t time = 1;
    uint8_t current = 1;
    uint8_t voltage = 1;
    uint8_t digital1 = 1;
    uint8_t digital2 = 1;
    uint8_t digital3 = 1;
    uint8_t digital4 = 1;
};

// The header line without its line end. With no column chosen it is empty.
std::string CsvHeader(const ExportOptions& options);

}  // namespace brisolent
