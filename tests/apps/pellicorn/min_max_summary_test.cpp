// The minimum-maximum summary answers every range exactly as a scan of the samples does.
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <tuple>
#include <vector>

#include "graph/sample_scan.h"
#include "min_max_summary.h"

using pellicorn::MinMaxSummary;

namespace {

std::pair<int32_t, int32_t> Scan(const std::vector<int32_t>& v, int64_t first, int64_t count) {
    int32_t lo = INT32_MAX, hi = INT32_MIN;
    for (int64_t i = first; i < first + count; ++i) {
        lo = std::min(lo, v[size_t(i)]);
        hi = std::max(hi, v[size_t(i)]);
    }
    return {lo, hi};
}

// Samples with a part group at the end, and extremes planted at group edges and at both ends.
std::vector<int32_t> Samples(size_t n) {
    std::mt19937 random(7);
    std::vector<int32_t> v(n);
    for (auto& x : v)
        x = int32_t(random() % 2001) - 1000;
    v[0] = INT32_MIN;
    v[n - 1] = INT32_MAX;
    v[size_t(MinMaxSummary::kGroup)] = 5000;
    v[size_t(MinMaxSummary::kGroup) - 1] = -5000;
    return v;
}

TEST(MinMaxSummary, RangesMatchAScan) {
    const std::vector<int32_t> v = Samples(10 * size_t(MinMaxSummary::kGroup) + 37);
    const int64_t n = int64_t(v.size());
    MinMaxSummary summary;
    summary.Build(v.data(), n);
    ASSERT_TRUE(summary.Summarises(v.data()));
    const int64_t g = MinMaxSummary::kGroup;
    // Ranges on, beside and between group edges, inside one group, the part group and the ends.
    const std::pair<int64_t, int64_t> ranges[] = {
        {0, n},     {0, 1},      {1, n - 1},     {g - 1, 2},   {g, g},     {g - 1, g + 2},
        {g + 1, 1}, {3, 5 * g},  {2 * g, 3 * g}, {n - 40, 40}, {n - 1, 1}, {9 * g + 5, n - 9 * g - 5},
        {g / 2, g}, {17, n - 17}};
    for (const auto& [first, count] : ranges) {
        int32_t lo = INT32_MAX, hi = INT32_MIN;
        summary.MinMax(first, count, &lo, &hi);
        EXPECT_EQ(std::make_pair(lo, hi), Scan(v, first, count)) << first << "+" << count;
    }
    std::mt19937 random(3);
    for (int k = 0; k < 2000; ++k) {
        const int64_t first = int64_t(random() % uint64_t(n));
        const int64_t count = 1 + int64_t(random() % uint64_t(n - first));
        int32_t lo = INT32_MAX, hi = INT32_MIN;
        summary.MinMax(first, count, &lo, &hi);
        ASSERT_EQ(std::make_pair(lo, hi), Scan(v, first, count)) << first << "+" << count;
    }

    // Groups of a decimated view, the last one cut at the end.
    for (const auto& [first, step, end] :
         {std::tuple<int64_t, int64_t, int64_t>{1, 3 * g + 7, n}, {5, 40, 1000}, {g, g, n - 3}, {0, n, n}}) {
        const int64_t groups = MinMaxSummary::GroupCount(first, step, end);
        std::vector<int32_t> lo(static_cast<size_t>(groups)), hi(static_cast<size_t>(groups));
        summary.GroupMinMax(first, step, end, lo.data(), hi.data());
        for (int64_t k = 0; k < groups; ++k) {
            const int64_t start = first + k * step;
            EXPECT_EQ(std::make_pair(lo[size_t(k)], hi[size_t(k)]),
                      Scan(v, start, std::min(step, end - start)))
                << first << " " << step << " " << k;
        }
    }
    EXPECT_EQ(MinMaxSummary::GroupCount(10, 3, 10), 0);
    EXPECT_EQ(MinMaxSummary::GroupCount(10, 3, 17), 3);

    summary.Clear();
    EXPECT_FALSE(summary.Summarises(v.data()));
}

}  // namespace
