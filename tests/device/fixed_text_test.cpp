// The fixed-point numbers of the CSV exports against printf's, over values of every kind.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "device/fixed_text.h"

namespace {

std::string Printf(const char* format, double value) {
    char text[512];
    snprintf(text, sizeof text, format, value);
    return text;
}

std::string Fixed(double value, int precision) {
    char text[kFixedRoom];
    return std::string(text, PutFixed(text, value, precision));
}

TEST(FixedText, PutFixedWritesWhatPrintfWrites) {
    std::mt19937_64 random(20240611);
    std::vector<double> values = {0.0,       -0.0,      0.0005,    -0.0004,     2.0625,    -2.0625, 0.00125,
                                  1e-300,    123.4565,  0.99995,   9.0e15,      8.99e15,   1e20,    -7.25e18,
                                  0.5 / 1e3, 1.5 / 1e4, 2147483.5, -2147483.65, 4095.0005, 1e-4 / 2};
    std::uniform_int_distribution<int32_t> counts(INT32_MIN, INT32_MAX);
    std::uniform_int_distribution<int> words(1, 65535);
    std::uniform_real_distribution<double> exponent(-6, 16);
    for (int k = 0; k < 200000; ++k) {
        // Samples times scales as the capture holds them, and values of every magnitude.
        values.push_back(double(counts(random)) * (words(random) / 100000.0));
        values.push_back(double(counts(random) % 4096) * (words(random) / 1000.0) / 1000.0);
        values.push_back((random() & 1 ? -1 : 1) * std::pow(10.0, exponent(random)));
        // Exact halves at the last digit, and their neighbours.
        const double half = (double(int64_t(random() % 2000000001) - 1000000000) + 0.5) / 8192.0;
        values.push_back(half);
        values.push_back(std::nextafter(half, 1e30));
    }
    for (double v : values) {
        ASSERT_EQ(Fixed(v, 3), Printf("%.3f", v)) << v;
        ASSERT_EQ(Fixed(v, 4), Printf("%.4f", v)) << v;
    }
}

}  // namespace
