// Current series summaries, the voltage and digital block summaries, and the glitch filter.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "graph/block_series.h"
#include "graph/current_series.h"
#include "reference_filter.h"

namespace {

constexpr double kScale = 0.01;       // uA per count
constexpr int kMilliampere = 100000;  // counts

// Ranges that start and end just around block edges and around the edges of the 40-sample
// summaries, inside one block, on exact blocks, into a trailing part block, and at random.
std::vector<std::pair<int, int>> RangesAcrossBlocks(int count, std::mt19937& rng) {
    std::vector<std::pair<int, int>> ranges = {
        {500, 2499}, {1000, 1999}, {0, count - 1}, {999, 1000},  {1000, 1000},
        {1, 998},    {2000, 4999}, {1999, 5000},   {40, 79},     {39, 80},
        {41, 78},    {960, 2039},  {0, 39},        {1960, 1999}, {count - 41, count - 1}};
    std::uniform_int_distribution<int> block(0, count / 1000 - 1), fine(0, count / 40), near(-3, 3),
        any(0, count - 1), span(0, 3000);
    for (int i = 0; i < 800; ++i) {
        int a = std::clamp(block(rng) * 1000 + near(rng), 0, count - 1);
        int b = std::clamp(block(rng) * 1000 + near(rng), 0, count - 1);
        if (i % 4 == 1) {  // near the fine edges, short and long
            a = std::clamp(fine(rng) * 40 + near(rng), 0, count - 1);
            b = std::clamp(i % 8 == 1 ? a + span(rng) : fine(rng) * 40 + near(rng), 0, count - 1);
        } else if (i % 4 == 3) {
            a = any(rng);
            b = any(rng);
        }
        ranges.emplace_back(std::min(a, b), std::max(a, b));
    }
    return ranges;
}

void RawMinMax(const int* p, int start, int end, int& lo, int& hi) {
    lo = INT_MAX;
    hi = INT_MIN;
    for (int i = start; i <= end; ++i) {
        lo = std::min(lo, p[i]);
        hi = std::max(hi, p[i]);
    }
}

// Random samples, and a flat signal with a few spikes whose extremes only one piece of a long range
// holds; whole blocks, and a trailing part block.
TEST(CurrentSeries, RangeQueriesMatchARawScan) {
    std::mt19937 rng(11);
    for (int count : {60000, 60013}) {
        for (bool spikes : {false, true}) {
            CurrentSeries s(count, 1000000, kScale);
            std::uniform_int_distribution<int> dist(-2000000, 2000000), at(0, count - 1);
            for (int i = 0; i < s.m_count; ++i)
                s.m_data[i] = spikes ? 7 : dist(rng);
            for (int k = 0; spikes && k < 300; ++k)
                s.m_data[at(rng)] = dist(rng);
            s.BuildSummaries(false);
            for (auto [start, end] : RangesAcrossBlocks(s.m_count, rng)) {
                int lo, hi, wantLo, wantHi;
                s.GetMinMax(start, end, &lo, &hi);
                RawMinMax(s.m_data, start, end, wantLo, wantHi);
                ASSERT_EQ(lo, wantLo) << start << ".." << end;
                ASSERT_EQ(hi, wantHi) << start << ".." << end;
                int64_t want = 0;
                for (int i = start; i <= end; ++i)
                    want += s.m_data[i];
                ASSERT_EQ(s.GetSum(start, end), want) << start << ".." << end;
                ASSERT_DOUBLE_EQ(s.GetIntegral(start, end), double(want) / 1000000 * kScale);
            }
            EXPECT_EQ(s.GetSum(1000, 1999), s.m_sum->m_data[1]);
        }
    }
}

TEST(CurrentSeries, SummariesDescribeEachBlock) {
    CurrentSeries s(3000, 1000000, kScale);
    EXPECT_EQ(s.m_blocks, 3);
    for (int i = 0; i < 3000; ++i)
        s.m_data[i] = i < 1000 ? -1 : i < 2000 ? 1 : (i % 2 ? 5 : -7);
    s.m_data[1999] = 2;  // block 1: sum 1001, average 1
    s.BuildSummaries(false);
    EXPECT_EQ(s.m_sum->m_data[0], -1000);
    EXPECT_EQ(s.m_average->m_data[0], -1);
    EXPECT_EQ(s.m_sum->m_data[1], 1001);
    EXPECT_EQ(s.m_average->m_data[1], 1);
    EXPECT_EQ(s.m_sum->m_data[2], -1000);
    EXPECT_EQ(s.m_minimum->m_data[2], -7);
    EXPECT_EQ(s.m_maximum->m_data[2], 5);
    s.m_data[2999] = -1994;  // block 2 sum -2999: the average truncates toward zero
    s.BuildSummaries(false);
    EXPECT_EQ(s.m_average->m_data[2], -2);

    s.SetScale(0.5);
    s.SetValid(true);
    for (SeriesDataTemplate<int>* summary : {static_cast<SeriesDataTemplate<int>*>(s.m_average),
                                             static_cast<SeriesDataTemplate<int>*>(s.m_minimum),
                                             static_cast<SeriesDataTemplate<int>*>(s.m_maximum)}) {
        EXPECT_EQ(summary->m_scale, 0.5);
        EXPECT_TRUE(summary->m_valid);
        EXPECT_EQ(summary->m_rate, 1000);
        EXPECT_EQ(summary->m_count, 3);
    }
    EXPECT_EQ(s.m_sum->m_scale, 0.5);
    EXPECT_TRUE(s.m_sum->m_valid);
}

TEST(BlockSeries, VoltageAndDigitalSummariesAnswerAsTheRawSamples) {
    std::mt19937 rng(12);
    VoltageSeries v(40027, 1000000, 1.2);
    DigitalLinesSeries d(40027, 1000000, 1.0);
    std::uniform_int_distribution<int> dist(0, 4095);
    for (int i = 0; i < v.m_count; ++i) {
        // Mostly flat with single-sample spikes, so a long range's extremes sit in one piece of it.
        v.m_data[i] = (i % 97) == 0 || (i % 1013) == 0 ? dist(rng) : 2000;
        // Long runs, so that whole blocks are often all set or all clear, and single-sample glitches.
        d.m_data[i] = static_cast<unsigned char>(((i / 3000) % 16) ^ ((i % 977) == 0 ? 1 : 0) ^
                                                 ((i % 2003) == 0 ? 4 : 0));
    }
    for (bool summarised : {false, true}) {
        if (summarised) {
            v.BuildSummaries();
            d.BuildSummaries();
        }
        for (auto [start, end] : RangesAcrossBlocks(v.m_count, rng)) {
            int lo, hi, wantLo, wantHi;
            v.GetMinMax(start, end, &lo, &hi);
            RawMinMax(v.m_data, start, end, wantLo, wantHi);
            ASSERT_EQ(lo, wantLo) << start << ".." << end;
            ASSERT_EQ(hi, wantHi) << start << ".." << end;
            uint8_t anySet = 0, allSet = 0xFF, wantAny = 0, wantAll = 0xFF;
            for (int i = start; i <= end; ++i) {
                wantAny |= d.m_data[i];
                wantAll &= d.m_data[i];
            }
            d.GetBits(start, end, &anySet, &allSet);
            ASSERT_EQ(anySet, wantAny) << start << ".." << end;
            ASSERT_EQ(allSet, wantAll) << start << ".." << end;
        }
    }
}

// ---- glitch filter ------------------------------------------------------------------------------

std::vector<int> Plateau(int count, int value) {
    return std::vector<int>(size_t(count), value);
}

TEST(GlitchFilter, MatchesTheRunningMedianFilter) {
    std::mt19937 rng(13);
    for (double scale : {kScale, 0.1, 1.0, 0.0123}) {
        const int mA = int(1000.0 / scale);
        for (int round = 0; round < 6; ++round) {
            // Stretches below, inside and above the band, with noise around the band edges and spikes.
            std::vector<int> samples;
            std::uniform_int_distribution<int> length(1, round < 3 ? 40 : 3000);
            while (samples.size() < 20000) {
                const int level = std::uniform_int_distribution<int>(0, 4)(rng);
                const int centre = level == 0   ? mA / 20
                                   : level == 1 ? mA
                                   : level == 2 ? 2 * mA
                                   : level == 3 ? 3 * mA
                                                : 10 * mA;
                const int n = length(rng);
                for (int i = 0; i < n; ++i) {
                    int v = centre + std::uniform_int_distribution<int>(-mA / 8, mA / 8)(rng);
                    if (rng() % 50 == 0)
                        v = int(rng() % 3) == 0 ? -100000 : 12 * mA;
                    samples.push_back(v);
                }
            }
            std::vector<int> fast = samples, reference = samples;
            GlitchFilter(fast.data(), int(fast.size()), scale);
            ReferenceGlitchFilter(reference.data(), int(reference.size()), scale);
            ASSERT_EQ(fast, reference) << "scale " << scale << " round " << round;
            ASSERT_NE(fast, samples);  // the filter did replace something
        }
    }
}

TEST(GlitchFilter, StartsAtTheNinthInBandMedian) {
    std::vector<int> s = Plateau(100, 2 * kMilliampere);
    s[13] = 10 * kMilliampere;  // the 8th in-band median is at j = 13: not replaced yet
    s[14] = 10 * kMilliampere;  // the 9th, at j = 14: replaced
    s[50] = 10 * kMilliampere;  // while filtering
    s[93] = 10 * kMilliampere;  // the last replaceable sample (count - 7)
    s[94] = 10 * kMilliampere;  // the last six are never replaced
    GlitchFilter(s.data(), int(s.size()), kScale);
    EXPECT_EQ(s[13], 10 * kMilliampere);
    EXPECT_EQ(s[14], 2 * kMilliampere);
    EXPECT_EQ(s[50], 2 * kMilliampere);
    EXPECT_EQ(s[93], 2 * kMilliampere);
    EXPECT_EQ(s[94], 10 * kMilliampere);
}

TEST(GlitchFilter, EightInBandMediansReplaceNothingNineReplaceUntilUndone) {
    // A 2 mA plateau over samples 0..end, then low noise: the medians at j = 6..end are in band.
    auto run = [](int end) {
        std::vector<int> s(60);
        std::mt19937 rng(14);
        for (int i = 0; i < 60; ++i)
            s[size_t(i)] = i <= end ? 2 * kMilliampere : int(rng() % 500);
        s[10] = 10 * kMilliampere;
        std::vector<int> filtered = s;
        GlitchFilter(filtered.data(), 60, kScale);
        return std::make_pair(s, filtered);
    };
    auto [eightIn, eightOut] = run(13);
    EXPECT_EQ(eightIn, eightOut);

    auto [nineIn, nineOut] = run(14);
    // Filtering starts at j = 14; the out-of-band medians at 15..22 count k back from 9 and are
    // written; at 23 k reaches 0 and the samples stay as they were.
    std::vector<int> medians(60);
    for (int j = 15; j <= 23; ++j) {
        std::vector<int> w(nineIn.begin() + j - 6, nineIn.begin() + j + 7);
        std::nth_element(w.begin(), w.begin() + 6, w.end());
        medians[size_t(j)] = w[6];
    }
    for (int j = 15; j <= 22; ++j)
        EXPECT_EQ(nineOut[size_t(j)], medians[size_t(j)]) << j;
    for (int j = 23; j < 60; ++j)
        EXPECT_EQ(nineOut[size_t(j)], nineIn[size_t(j)]) << j;
    EXPECT_NE(std::vector<int>(nineOut.begin() + 15, nineOut.begin() + 23),
              std::vector<int>(nineIn.begin() + 15, nineIn.begin() + 23));
}

TEST(GlitchFilter, BandOutsideTheCountsOrTooFewSamplesReplaceNothing) {
    std::vector<int> s = Plateau(200, 150);
    s[100] = 100000;
    const std::vector<int> before = s;
    for (double scale : {0.0, -0.01, 1e-12, std::numeric_limits<double>::quiet_NaN(),
                         std::numeric_limits<double>::infinity()}) {
        GlitchFilter(s.data(), int(s.size()), scale);
        EXPECT_EQ(s, before) << scale;
    }
    std::vector<int> few = Plateau(12, 2 * kMilliampere);
    few[6] = 0;
    GlitchFilter(few.data(), 12, kScale);
    EXPECT_EQ(few[6], 0);
}

TEST(CurrentSeries, FilteringA2MilliampereCaptureChangesNothing) {
    CurrentSeries filtered(5000, 1000000, kScale), plain(5000, 1000000, kScale);
    std::fill_n(filtered.m_data, 5000, 2 * kMilliampere);
    std::fill_n(plain.m_data, 5000, 2 * kMilliampere);
    filtered.BuildSummaries(true);
    plain.BuildSummaries(false);
    EXPECT_TRUE(std::equal(filtered.m_data, filtered.m_data + 5000, plain.m_data));
    for (int b = 0; b < 5; ++b) {
        EXPECT_EQ(filtered.m_sum->m_data[b], plain.m_sum->m_data[b]);
        EXPECT_EQ(filtered.m_average->m_data[b], 2 * kMilliampere);
    }
    // A capture loaded from a file is never filtered.
    plain.m_data[2500] = 10 * kMilliampere;
    plain.BuildSummaries(false);
    EXPECT_EQ(plain.m_data[2500], 10 * kMilliampere);
    EXPECT_EQ(plain.m_maximum->m_data[2], 10 * kMilliampere);
}

}  // namespace
