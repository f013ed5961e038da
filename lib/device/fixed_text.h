// Numbers written as printf's "%.<precision>f" writes them in the C locale, digit for digit, without
// printf: for texts of tens of millions of numbers (the capture programs' CSV exports).
#pragma once

#include <charconv>
#include <cstdint>
#include <cstring>

// The room PutFixed may take: 24 characters for values below 1e14 in magnitude, else up to 330 (a
// double's whole fixed form).
constexpr int kFixedRoom = 340;

// Writes printf("%.<precision>f", value) (precision 0 to 9) at p and returns the end.
char* PutFixed(char* p, double value, int precision);

inline constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes the `width` low decimal digits of v, zero-padded, at p and returns the end.
inline char* PutZeroPadded(char* p, uint64_t v, int width) {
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

// Writes v in decimal at p and returns the end (at most 20 characters).
inline char* PutUnsigned(char* p, uint64_t v) {
    return std::to_chars(p, p + 20, v).ptr;
}
