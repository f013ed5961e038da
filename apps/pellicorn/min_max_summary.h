// The smallest and largest sample of every group of kGroup samples of an array kept elsewhere, so
// that the minimum and maximum of a long range read the groups it covers whole from here and only
// its two ends from the samples. The answers are exactly those of a scan of the samples.
//
// The capture window builds one for the current and one for the voltage samples after each
// capture or file load and hands them to its graphs, which draw a long view as one minimum-maximum
// bar per few thousand samples: each bar then costs a few hundred reads instead of thousands.
#pragma once

#include <cstdint>
#include <vector>

namespace pellicorn {

class MinMaxSummary {
public:
    static constexpr int64_t kGroup = 128;

    // Summarises samples[0, count); a trailing part group has no entry and is always scanned.
    void Build(const int32_t* samples, int64_t count);
    // Forgets the array: Summarises answers false until the next Build.
    void Clear();
    // Whether this summary was built over that array (and not cleared since).
    bool Summarises(const int32_t* samples) const { return samples && samples == m_samples; }

    // Lowers *minimum and raises *maximum over samples[first, first + count) of the array it was
    // built over; a range reaching past the summarised samples scans what lies beyond them.
    void MinMax(int64_t first, int64_t count, int32_t* minimum, int32_t* maximum) const;
    // The minimum and maximum of each range [first + k step, first + (k + 1) step), the last one
    // cut at end, for k from 0 while the range starts before end: into minima[k] and maxima[k]
    // (each started from INT32_MAX and INT32_MIN). The ends of the ranges lie far apart in a long
    // capture, so the samples of later ones are fetched while earlier ones are scanned.
    void GroupMinMax(int64_t first, int64_t step, int64_t end, int32_t* minima, int32_t* maxima) const;
    // The number of ranges GroupMinMax fills.
    static int64_t GroupCount(int64_t first, int64_t step, int64_t end);

private:
    const int32_t* m_samples = nullptr;
    int64_t m_count = 0;
    std::vector<int32_t> m_minima;
    std::vector<int32_t> m_maxima;
};

}  // namespace pellicorn
