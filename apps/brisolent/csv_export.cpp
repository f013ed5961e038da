/*
 * Produces the CSV text of the held capture. CsvHeader joins the names of the chosen columns.
 * Capture::WriteCSVRows formats each sample into a stack buffer with the fixed-text helpers and
 * appends it to the caller's string, so a range can be written in several calls. Samples come
 * straight from the three containers' arrays, scaled by the held scales, without bounds checks.
 */
#include "csv_export.h"

#include "capture.h"
#include "device/fixed_text.h"
#include "graph/block_series.h"
#include "graph/current_series.h"

namespace brisolent {

namespace {

// "%.3f" of i / 1000 for a sample index: the double nearest to i / 1000 rounds to exactly these
// digits, so they come from the integer.
inline char* PutMilliseconds(char* p, int64_t i) {
    // The sign goes first and the digits come from the magnitude. For example, 1234 gives "1.234"
    // and 5 gives "0.005", since the remainder is zero-padded to three digits.
    if (i < 0) {
        *p++ = '-';
        i = -i;
    }
    p = PutUnsigned(p, uint64_t(i) / 1000);
    *p++ = '.';
    return PutZeroPadded(p, uint64_t(i) % 1000, 3);
}

inline char* Separator(char* p) {
    p[0] = ',';
    p[1] = ' ';
    return p + 2;
}

}  // namespace

std::string CsvHeader(const ExportOptions& options) {
    const std::pair<uint8_t, const char*> columns[] = {
        {options.time, "Time (ms), "},     {options.current, "Current(uA), "},
        {options.voltage, "Voltage(V), "}, {options.digital1, "Digital 1, "},
        {options.digital2, "Digital 2, "}, {options.digital3, "Digital 3, "},
        {options.digital4, "Digital 4, "},
    };
    std::string header;
    for (const auto& column : columns)
        if (column.first)
            header += column.second;
    // This drops the ", " after the last chosen column; a header with no columns stays empty.
    if (header.size() >= 2)
        header.resize(header.size() - 2);
    return header;
}

void Capture::WriteCSVRows(std::string& out, int first, int count, const ExportOptions& options) const {
    const int32_t* current = m_current->m_data;
    const int32_t* voltage = m_voltage->m_data;
    const uint8_t* digital = m_digital->m_data;
    const double currentScale = m_currentScale;
    const double voltageScale = m_voltageScale;
    // The masks keep each line's own bit, so a digit is '0' + (d & mask). For example, with d =
    // 0x0B, Digital 1 (mask 8) prints '8', Digital 2 (mask 4) prints '0' and Digital 4 (mask 1)
    // prints '1'.
    const uint8_t masks[4] = {uint8_t(options.digital1 ? 8 : 0), uint8_t(options.digital2 ? 4 : 0),
                              uint8_t(options.digital3 ? 2 : 0), uint8_t(options.digital4 ? 1 : 0)};
    const bool anyDigital = masks[0] | masks[1] | masks[2] | masks[3];
    // Room for one row: a time, two numbers in their longest form, four digits, separators and
    // the line end.
    char row[2 * kFixedRoom + 64];
    for (int k = 0; k < count; ++k) {
        const int i = first + k;
        char* p = row;
        if (options.time)
            p = Separator(PutMilliseconds(p, i));
        if (options.current)
            p = Separator(PutFixed(p, double(current[i]) * currentScale, 3));
        // The voltage scale is in millivolts per count, hence the division by 1000. For example,
        // 2048 counts x 1/1024 mV = 2 mV, written as 0.0020.
        if (options.voltage)
            p = Separator(PutFixed(p, double(voltage[i]) * voltageScale / 1000.0, 4));
        if (anyDigital) {
            const uint8_t d = digital[i];
            for (uint8_t mask : masks)
                if (mask) {
                    *p++ = char('0' + (d & mask));
                    p = Separator(p);
                }
        }
        // Every field ended with a separator, so the last two characters are taken back; an empty
        // row has none to remove.
        if (p > row)
            p -= 2;  // the last separator
        // Only rows followed by another row in this call get CR LF, so the last row written has no
        // line end.
        if (k + 1 < count) {
            p[0] = '\r';
            p[1] = '\n';
            p += 2;
        }
        out.append(row, size_t(p - row));
    }
}

}  // namespace brisolent
