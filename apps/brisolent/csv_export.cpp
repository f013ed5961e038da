#include "csv_export.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "capture.h"
#include "graph/block_series.h"
#include "graph/current_series.h"

namespace brisolent {

namespace {

constexpr uint64_t kPowers[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};
constexpr double kDoublePowers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};

// Beyond it the scaled value no longer holds every integer exactly.
constexpr double kExactLimit = 9.0e15;

const char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The `width` low digits of v, zero-padded.
inline char* PutPadded(char* p, uint64_t v, int width) {
    char* end = p + width;
    char* q = end;
    while (q - p >= 2) {
        q -= 2;
        std::memcpy(q, kDigitPairs + 2 * (v % 100), 2);
        v /= 100;
    }
    if (q > p)
        *--q = char('0' + v % 10);
    return end;
}

inline char* PutUnsigned(char* p, uint64_t v) {
    return std::to_chars(p, p + 20, v).ptr;
}

// "%.3f" of i / 1000 for a sample index: the double nearest to i / 1000 rounds to exactly these
// digits, so they come from the integer.
inline char* PutMilliseconds(char* p, int64_t i) {
    if (i < 0) {
        *p++ = '-';
        i = -i;
    }
    p = PutUnsigned(p, uint64_t(i) / 1000);
    *p++ = '.';
    return PutPadded(p, uint64_t(i) % 1000, 3);
}

inline char* Separator(char* p) {
    p[0] = ',';
    p[1] = ' ';
    return p + 2;
}

}  // namespace

char* PutFixed(char* p, double value, int precision) {
    // The scaled magnitude x is within half an ulp of the exact product. Unless that lies so near
    // a half that the product's rounding could go either way, rounding x to the nearest integer
    // gives printf's digits; the rare near-tie (and anything large or not finite) takes the exact
    // conversion.
    const double magnitude = std::fabs(value);
    const double x = magnitude * kDoublePowers[precision];
    if (x < kExactLimit) {
        const double whole = std::floor(x);
        const double fraction = x - whole;
        if (std::fabs(fraction - 0.5) > x * 4.5e-16) {
            const uint64_t n = uint64_t(whole) + (fraction > 0.5 ? 1 : 0);
            if (std::signbit(value))
                *p++ = '-';
            if (precision == 0)
                return PutUnsigned(p, n);
            p = PutUnsigned(p, n / kPowers[precision]);
            *p++ = '.';
            return PutPadded(p, n % kPowers[precision], precision);
        }
    }
    return std::to_chars(p, p + kFixedRoom, value, std::chars_format::fixed, precision).ptr;
}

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
        if (p > row)
            p -= 2;  // the last separator
        if (k + 1 < count) {
            p[0] = '\r';
            p[1] = '\n';
            p += 2;
        }
        out.append(row, size_t(p - row));
    }
}

}  // namespace brisolent
