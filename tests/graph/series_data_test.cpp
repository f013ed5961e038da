// Sample containers and the scans behind them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <new>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "graph/current_series.h"
#include "graph/sample_scan.h"
#include "graph/series_data.h"
#include "support/wait_for.h"

namespace {

void Fill(SeriesData& d, std::mt19937& rng, int lo, int hi) {
    std::uniform_int_distribution<int> dist(lo, hi);
    for (int i = 0; i < d.m_count; ++i)
        d.m_data[i] = dist(rng);
}

// Runs a check once with the vector paths and once without.
template <typename F>
void BothPaths(F check) {
    for (bool vector : {true, false}) {
        SCOPED_TRACE(vector ? "vector paths" : "plain paths");
        samplescan::EnableVectorPaths(vector);
        check();
    }
    samplescan::EnableVectorPaths(true);
}

TEST(SeriesData, EmptyRangeGivesTheLimitsOfTheType) {
    SeriesData d(10, 1000000, 1.0);
    for (int i = 0; i < 10; ++i)
        d.m_data[i] = i;
    int lo = 0, hi = 0;
    d.GetMinMax(5, 4, &lo, &hi);
    EXPECT_EQ(lo, INT_MAX);
    EXPECT_EQ(hi, INT_MIN);
    EXPECT_EQ(d.GetSum(5, 4), 0);
    EXPECT_FALSE(d.m_valid);
}

TEST(SeriesData, DefaultConstructedContainerReadsAsZero) {
    SeriesData d;
    EXPECT_EQ(d.m_data, nullptr);
    EXPECT_EQ(d.m_count, 0);
    EXPECT_EQ(d.m_rate, 1);
    EXPECT_EQ(d.m_scale, 1.0);
    EXPECT_FALSE(d.m_valid);
    int lo = 7, hi = 7;
    d.GetMinMax(0, 0, &lo, &hi);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 0);
    EXPECT_EQ(d.GetSum(0, 0), 0);
    EXPECT_EQ(d.GetIntegral(0, 0), 0.0);
}

TEST(SeriesData, IntegralIsTheChargeInMicroampereSeconds) {
    SeriesData d(1000000, 1000000, 0.5);
    std::fill_n(d.m_data, d.m_count, 100);
    EXPECT_DOUBLE_EQ(d.GetIntegral(0, 999999), 50.0);
    d.SetRate(0);  // no rate, no charge (rather than an infinite one)
    EXPECT_EQ(d.GetIntegral(0, 999999), 0.0);
}

TEST(SeriesData, OutputsAreWrittenOnlyThroughGivenPointers) {
    SeriesData d(3, 1, 1.0);
    d.m_data[0] = 4;
    d.m_data[1] = -2;
    d.m_data[2] = 9;
    int lo = 0, hi = 0;
    d.GetMinMax(0, 2, &lo, nullptr);
    EXPECT_EQ(lo, -2);
    d.GetMinMax(0, 2, nullptr, &hi);
    EXPECT_EQ(hi, 9);
}

TEST(SeriesData, RangesAreCutToTheArray) {
    std::mt19937 rng(1);
    SeriesData d(100, 1, 1.0);
    Fill(d, rng, -1000, 1000);
    int lo, hi, lo2, hi2;
    d.GetMinMax(-50, 20, &lo, &hi);
    d.GetMinMax(0, 20, &lo2, &hi2);
    EXPECT_EQ(lo, lo2);
    EXPECT_EQ(hi, hi2);
    EXPECT_EQ(d.GetSum(90, 500), d.GetSum(90, 99));
    d.GetMinMax(100, 200, &lo, &hi);  // nothing of it inside
    EXPECT_EQ(lo, INT_MAX);
    EXPECT_EQ(hi, INT_MIN);
    EXPECT_EQ(d.GetSum(-10, -1), 0);
}

TEST(SeriesData, ArraysOf4GbOrMoreAreRefused) {
    EXPECT_THROW((SeriesDataTemplate<int64_t>(600000000, 1, 1.0)), std::bad_alloc);
    EXPECT_THROW(SeriesData(-1, 1, 1.0), std::bad_alloc);
}

// Capture-sized arrays are placed for huge pages: each kind still holds every sample it was given
// and is freed the way it was taken (the sanitizer build checks the pairing).
TEST(SeriesData, CaptureSizedArraysHoldEverySample) {
    const int count = 3000001;  // 12 MB of 32-bit samples, 3 MB of bytes, 24 MB of sums
    SeriesData current(count, 1000000, 1.0);
    SeriesDataDigital digital(count * 3, 1000000, 1.0);
    SeriesDataTemplate<int64_t> sums(count, 1000, 1.0);
    for (int i = 0; i < count; ++i) {
        current.m_data[i] = i - count / 2;
        sums.m_data[i] = int64_t(i) << 20;
    }
    std::fill_n(digital.m_data, size_t(count) * 3, static_cast<unsigned char>(5));
    int lo = 0, hi = 0;
    current.GetMinMax(0, count - 1, &lo, &hi);
    EXPECT_EQ(lo, -(count / 2));
    EXPECT_EQ(hi, count - 1 - count / 2);
    EXPECT_EQ(sums.GetSum(count - 2, count - 1), (int64_t(count - 2) + (count - 1)) << 20);
    EXPECT_EQ(digital.m_data[size_t(count) * 3 - 1], 5);
}

// The owner clears the flag on its thread before it refills a container (the current container with
// its summaries too): the clear returns only after the reads that found the flag set, so the refill
// never writes under them. A read taken after the clear finds it cleared and holds nothing up.
TEST(SeriesData, ClearingTheFlagWaitsForTheReadsThatFoundItSet) {
    CurrentSeries current(2000, 1000000, 1.0);
    current.SetValid(true);
    const SeriesDataTemplate<int>* readable[] = {&current, current.m_maximum, current.m_average};
    for (const SeriesDataTemplate<int>* container : readable) {
        std::optional<SeriesRead> read;
        read.emplace(container);
        ASSERT_TRUE(read->Valid());
        std::atomic<bool> cleared{false};
        std::thread owner([&] {
            current.SetValid(false);
            cleared = true;
        });
        ASSERT_TRUE(WaitUntil([&] { return !container->IsValid(); }, std::chrono::seconds(30)));
        // The owner stored the flag cleared: a reader coming now does not read, and does not keep
        // the owner waiting once gone.
        EXPECT_FALSE(SeriesRead(container).Valid());
        // The first read is still going on: the owner must not go on to write.
        EXPECT_FALSE(WaitUntil([&] { return cleared.load(); }, std::chrono::milliseconds(200)));
        read.reset();
        EXPECT_TRUE(WaitUntil([&] { return cleared.load(); }, std::chrono::seconds(30)));
        owner.join();
        current.SetValid(true);
    }
    EXPECT_FALSE(SeriesRead(static_cast<const SeriesData*>(nullptr)).Valid());
}

TEST(SeriesDataDigital, TakesNoPartInNumbersButReportsItsBits) {
    SeriesDataDigital d(3000, 1000000, 1.0);
    std::mt19937 rng(2);
    for (int i = 0; i < d.m_count; ++i)
        d.m_data[i] = static_cast<unsigned char>(rng() & 0x0F);
    unsigned char lo = 42, hi = 43;
    d.GetMinMax(0, 2999, &lo, &hi);
    EXPECT_EQ(lo, 42);
    EXPECT_EQ(hi, 43);
    EXPECT_EQ(d.GetSum(0, 2999), 0);
    EXPECT_EQ(d.GetIntegral(0, 2999), 0.0);

    uint8_t anySet = 0, allSet = 0xFF, wantAny = 0, wantAll = 0xFF;
    for (int i = 17; i <= 1203; ++i) {
        wantAny |= d.m_data[i];
        wantAll &= d.m_data[i];
    }
    d.GetBits(17, 1203, &anySet, &allSet);
    EXPECT_EQ(anySet, wantAny);
    EXPECT_EQ(allSet, wantAll);
}

TEST(SampleScan, ScansMatchPlainLoopsAtEveryLengthAndOffset) {
    std::mt19937 rng(3);
    std::vector<int32_t> values(300);
    std::vector<uint8_t> bytes(300);
    for (auto& v : values)
        v = int32_t(rng());
    for (auto& b : bytes)
        b = uint8_t(rng() | rng());  // mostly set bits, so the AND is not always zero
    values[150] = INT_MIN;
    values[151] = INT_MAX;
    BothPaths([&] {
        for (size_t offset = 0; offset < 9; ++offset) {
            for (size_t n = 0; n + offset <= values.size(); n += (n < 70 ? 1 : 37)) {
                int32_t lo = INT_MAX, hi = INT_MIN, wantLo = INT_MAX, wantHi = INT_MIN;
                int64_t want = 0;
                uint8_t anySet = 0, allSet = 0xFF, wantAny = 0, wantAll = 0xFF;
                for (size_t i = offset; i < offset + n; ++i) {
                    wantLo = std::min(wantLo, values[i]);
                    wantHi = std::max(wantHi, values[i]);
                    want += values[i];
                    wantAny |= bytes[i];
                    wantAll &= bytes[i];
                }
                samplescan::MinMax(values.data() + offset, n, &lo, &hi);
                samplescan::OrAnd(bytes.data() + offset, n, &anySet, &allSet);
                ASSERT_EQ(lo, wantLo) << offset << " " << n;
                ASSERT_EQ(hi, wantHi) << offset << " " << n;
                ASSERT_EQ(samplescan::Sum(values.data() + offset, n), want) << offset << " " << n;
                ASSERT_EQ(anySet, wantAny) << offset << " " << n;
                ASSERT_EQ(allSet, wantAll) << offset << " " << n;
            }
        }
    });
}

TEST(SampleScan, MedianOf13MatchesASort) {
    std::mt19937 rng(4);
    // Few distinct values make many ties; extremes check that nothing overflows.
    std::uniform_int_distribution<int> small(-3, 3);
    std::vector<int32_t> in(5000 + 12);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = (i / 1000) % 2 ? int32_t(rng()) : small(rng);
    in[40] = INT_MIN;
    in[41] = INT_MAX;
    in[42] = INT_MAX;
    BothPaths([&] {
        for (size_t n : {size_t(0), size_t(1), size_t(7), size_t(8), size_t(9), size_t(5000)}) {
            std::vector<int32_t> out(n);
            samplescan::Median13(in.data(), out.data(), n);
            for (size_t i = 0; i < n; ++i) {
                std::vector<int32_t> window(in.begin() + long(i), in.begin() + long(i) + 13);
                std::nth_element(window.begin(), window.begin() + 6, window.end());
                ASSERT_EQ(out[i], window[6]) << "at " << i;
            }
        }
        // Every pattern of zeros and ones: a network that sorts those selects correctly for any input.
        std::vector<int32_t> bits(13 * 8192), medians(8192);
        for (int p = 0; p < 8192; ++p)
            for (int k = 0; k < 13; ++k)
                bits[size_t(p * 13 + k)] = (p >> k) & 1;
        for (int p = 0; p < 8192; ++p) {
            int32_t m;
            samplescan::Median13(bits.data() + p * 13, &m, 1);
            ASSERT_EQ(m, __builtin_popcount(unsigned(p)) >= 7 ? 1 : 0) << p;
        }
    });
}

}  // namespace
