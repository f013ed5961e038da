#include "graph/current_series.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "graph/block_split.h"
#include "graph/sample_scan.h"

using blocksplit::kBlock;
using blocksplit::kFine;
using blocksplit::kFinePerBlock;

CurrentSeries::CurrentSeries(int count, int rate, double scale)
    : SeriesData(count, rate, scale),
      m_average(nullptr),
      m_minimum(nullptr),
      m_maximum(nullptr),
      m_blocks(count / kBlock),
      m_sum(nullptr),
      m_fineMinimum(size_t(count / kFine)),
      m_fineMaximum(size_t(count / kFine)) {
    try {
        m_average = new SeriesData(m_blocks, 1000, scale);
        m_minimum = new SeriesData(m_blocks, 1000, scale);
        m_maximum = new SeriesData(m_blocks, 1000, scale);
        m_sum = new SeriesDataTemplate<int64_t>(m_blocks, 1000, scale);
        // Until the first BuildSummaries the summaries read as zero rather than as leftover memory.
        std::fill_n(m_average->m_data, m_blocks, 0);
        std::fill_n(m_minimum->m_data, m_blocks, 0);
        std::fill_n(m_maximum->m_data, m_blocks, 0);
        std::fill_n(m_sum->m_data, m_blocks, int64_t(0));
    } catch (...) {
        delete m_average;
        delete m_minimum;
        delete m_maximum;
        throw;
    }
}

CurrentSeries::~CurrentSeries() {
    delete m_average;
    delete m_minimum;
    delete m_maximum;
    delete m_sum;
}

void CurrentSeries::GetMinMax(int start, int end, int* min, int* max) const {
    int lo = INT_MAX, hi = INT_MIN;
    if (!m_data) {
        lo = hi = 0;
    } else if (Clip(start, end)) {
        // Minima and maxima of summaries, each array on its own.
        auto summaries = [&lo, &hi](const int* minimum, const int* maximum, int first, int n) {
            if (n <= 0)
                return;
            int unusedLo = INT_MAX, unusedHi = INT_MIN;
            samplescan::MinMax(minimum + first, size_t(n), &lo, &unusedHi);
            samplescan::MinMax(maximum + first, size_t(n), &unusedLo, &hi);
        };
        blocksplit::ForEachPiece(
            start, end, [&](int first, int n) { samplescan::MinMax(m_data + first, size_t(n), &lo, &hi); },
            [&](int first, int n) { summaries(m_fineMinimum.data(), m_fineMaximum.data(), first, n); },
            [&](int first, int n) { summaries(m_minimum->m_data, m_maximum->m_data, first, n); });
    }
    if (min)
        *min = lo;
    if (max)
        *max = hi;
}

int64_t CurrentSeries::GetSum(int start, int end) const {
    if (!m_data || !Clip(start, end))
        return 0;
    const blocksplit::Split s = blocksplit::At(start, end);
    int64_t sum = samplescan::Sum(m_data + start, size_t(s.headEnd - start));
    if (s.blockCount > 0)
        sum += m_sum->SeriesDataTemplate<int64_t>::GetSum(s.firstBlock, s.firstBlock + s.blockCount - 1);
    return sum + samplescan::Sum(m_data + s.tailStart, size_t(end - s.tailStart + 1));
}

void CurrentSeries::SetScale(double scale) {
    SeriesData::SetScale(scale);
    m_average->SetScale(scale);
    m_minimum->SetScale(scale);
    m_maximum->SetScale(scale);
    m_sum->SetScale(scale);
}

void CurrentSeries::SetValid(bool valid) {
    SeriesData::SetValid(valid);
    m_average->SetValid(valid);
    m_minimum->SetValid(valid);
    m_maximum->SetValid(valid);
    m_sum->SetValid(valid);
}

void CurrentSeries::BuildSummaries(bool filter) {
    if (!m_data)
        return;
    if (filter)
        GlitchFilter(m_data, m_count, m_scale);
    samplescan::MinMaxChunks(m_data, m_fineMinimum.size(), kFine, m_fineMinimum.data(), m_fineMaximum.data());
    for (int i = 0; i < m_blocks; ++i) {
        const int* block = m_data + size_t(i) * kBlock;
        int lo = INT_MAX, hi = INT_MIN, unusedLo = INT_MAX, unusedHi = INT_MIN;
        samplescan::MinMax(m_fineMinimum.data() + size_t(i) * kFinePerBlock, kFinePerBlock, &lo, &unusedHi);
        samplescan::MinMax(m_fineMaximum.data() + size_t(i) * kFinePerBlock, kFinePerBlock, &unusedLo, &hi);
        const int64_t sum = samplescan::Sum(block, kBlock);
        m_minimum->m_data[i] = lo;
        m_maximum->m_data[i] = hi;
        m_sum->m_data[i] = sum;
        m_average->m_data[i] = int(sum / kBlock);
    }
}

namespace {

// A band limit in counts: the quotient truncated, saturated to the int range (NaN gives an empty band).
int BandLimit(double counts) {
    if (std::isnan(counts) || counts >= 2147483647.0)
        return INT_MAX;
    if (counts <= -2147483648.0)
        return INT_MIN;
    return int(counts);
}

// The running median keeps its window in a chain ended by a stopper of -100000, so a sample of that
// value takes part as -99999.
inline int MedianInput(int sample) {
    return sample == -100000 ? -99999 : sample;
}

}  // namespace

void GlitchFilter(int* samples, int count, double scale) {
    constexpr int kHalf = 6;  // samples on each side of the median's centre
    constexpr int kWindow = 13;
    if (!samples || count < kWindow)
        return;
    const int low = BandLimit(1000.0 / scale);
    const int high = BandLimit(3000.0 / scale);

    // Each median is taken over samples as they were before the filter replaced any of them, so the
    // medians are computed a chunk ahead of the replacing. `window` keeps the original values of the
    // chunk's 13-sample windows: its first 12 entries carry over from the previous chunk, whose
    // samples may already have been replaced in the array.
    constexpr int kChunk = 4096;
    std::vector<int> window(kChunk + kWindow - 1);
    std::vector<int> median(kChunk);
    for (int i = 0; i < kWindow - 1; ++i)
        window[size_t(i)] = MedianInput(samples[i]);

    int k = 0;
    bool filtering = false;
    for (int j = kHalf; j < count - kHalf;) {
        const int n = std::min(kChunk, count - kHalf - j);
        for (int t = 0; t < n; ++t)
            window[size_t(kWindow - 1 + t)] = MedianInput(samples[j + kHalf + t]);
        samplescan::Median13(window.data(), median.data(), size_t(n));
        for (int t = 0; t < n; ++t) {
            const int m = median[size_t(t)];
            int& sample = samples[j + t];
            if (low < m && m < high) {
                if (filtering) {
                    sample = m;
                } else if (++k > 8) {  // the ninth in-band median in a row
                    sample = m;
                    filtering = true;
                }
            } else if (filtering) {
                if (--k == 0)
                    filtering = false;
                else
                    sample = m;
            } else {
                k = 0;
            }
        }
        std::memmove(window.data(), window.data() + n, sizeof(int) * (kWindow - 1));
        j += n;
    }
}
