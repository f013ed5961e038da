/*
 * Answers minimum-maximum questions over a sample array by joining a table of per-group extremes,
 * built once by Build, with direct scans of the partial groups at each end of a range. Only the
 * array's pointer is kept, so Build must run before MinMax or GroupMinMax read it, and the array
 * must stay alive and unchanged until Clear or the next Build. GroupMinMax splits a span into
 * equal ranges and answers each through MinMax.
 */
#include "min_max_summary.h"

#include <algorithm>
#include <climits>

#include "graph/sample_scan.h"

namespace pellicorn {

void MinMaxSummary::Build(const int32_t* samples, int64_t count) {
    Clear();
    // Null or empty input leaves the summary cleared, so Summarises stays false.
    if (!samples || count <= 0)
        return;
    // Floor division: 300 samples make 2 groups over samples 0 to 255, and samples 256 to 299 get
    // no entry.
    const size_t groups = static_cast<size_t>(count / kGroup);
    m_minima.resize(groups);
    m_maxima.resize(groups);
    for (size_t g = 0; g < groups; ++g) {
        int32_t lo = INT32_MAX;
        int32_t hi = INT32_MIN;
        samplescan::MinMax(samples + g * kGroup, kGroup, &lo, &hi);
        m_minima[g] = lo;
        m_maxima[g] = hi;
    }
    m_samples = samples;
    m_count = count;
}

void MinMaxSummary::Clear() {
    m_samples = nullptr;
    m_count = 0;
    m_minima.clear();
    m_maxima.clear();
}

void MinMaxSummary::MinMax(int64_t first, int64_t count, int32_t* minimum, int32_t* maximum) const {
    if (count <= 0)
        return;
    const int64_t end = first + count;
    // The samples the tables cover: whole groups only.
    const int64_t summarised = static_cast<int64_t>(m_minima.size()) * kGroup;
    // Whole groups within [first, end): from the first group boundary at or after first.
    const int64_t wholeFirst = std::min(end, (first + kGroup - 1) / kGroup * kGroup);
    // The last group boundary at or before min(end, summarised), never before wholeFirst. For
    // first 100 and count 500 over 1000 samples (7 groups), end is 600, wholeFirst 128 and
    // wholeEnd 512, so MinMax reads 28 head samples, the entries of groups 1 to 3 and 88 tail
    // samples.
    const int64_t wholeEnd = std::max(wholeFirst, std::min(end, summarised) / kGroup * kGroup);
    // A negative first, or a range covering less than one whole group, is scanned sample by
    // sample.
    if (first < 0 || wholeEnd - wholeFirst < kGroup) {
        samplescan::MinMax(m_samples + first, static_cast<size_t>(count), minimum, maximum);
        return;
    }
    samplescan::MinMax(m_samples + first, static_cast<size_t>(wholeFirst - first), minimum, maximum);
    const size_t g0 = static_cast<size_t>(wholeFirst / kGroup);
    const size_t groups = static_cast<size_t>((wholeEnd - wholeFirst) / kGroup);
    // The scan writes both a minimum and a maximum, but the table of minima may only lower
    // *minimum. Its other output therefore goes to a throwaway started at the opposite extreme,
    // and the table of maxima is read the same way.
    int32_t unused = INT32_MIN;
    samplescan::MinMax(m_minima.data() + g0, groups, minimum, &unused);
    unused = INT32_MAX;
    samplescan::MinMax(m_maxima.data() + g0, groups, &unused, maximum);
    samplescan::MinMax(m_samples + wholeEnd, static_cast<size_t>(end - wholeEnd), minimum, maximum);
}

int64_t MinMaxSummary::GroupCount(int64_t first, int64_t step, int64_t end) {
    // This is the ceiling of (end - first) / step: first 0, step 1000 and end 2500 give 3 ranges,
    // the last of 500 samples. An empty span, or a step of zero or less, gives none.
    return first < end && step > 0 ? (end - first + step - 1) / step : 0;
}

void MinMaxSummary::GroupMinMax(int64_t first, int64_t step, int64_t end, int32_t* minima,
                                int32_t* maxima) const {
    // How many ranges ahead the samples at both ends are asked for: enough to keep the memory busy
    // while one range is scanned.
    constexpr int64_t kAhead = 4;
    // Sixteen samples fit in a 64-byte cache line, which is the stride of the prefetch loops.
    constexpr int64_t kLine = 64 / sizeof(int32_t);
    const int64_t groups = GroupCount(first, step, end);
    for (int64_t k = 0; k < groups; ++k) {
        const int64_t ahead = first + (k + kAhead) * step;
        // Only the first and last kGroup samples of a range ahead are fetched, because MinMax
        // reads that range's middle from the tables. Nothing is fetched past the last range.
        if (k + kAhead < groups) {
            const int64_t aheadEnd = std::min(ahead + step, end);
            for (int64_t q = ahead; q < std::min(ahead + kGroup, aheadEnd); q += kLine)
                __builtin_prefetch(m_samples + q);
            for (int64_t q = std::max(aheadEnd - kGroup, ahead); q < aheadEnd; q += kLine)
                __builtin_prefetch(m_samples + q);
        }
        const int64_t start = first + k * step;
        minima[k] = INT32_MAX;
        maxima[k] = INT32_MIN;
        // The last range is cut at end.
        MinMax(start, std::min(step, end - start), &minima[k], &maxima[k]);
    }
}

}  // namespace pellicorn
