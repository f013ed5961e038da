#include "graph/block_series.h"

#include <climits>

#include "graph/block_split.h"
#include "graph/sample_scan.h"

using blocksplit::kBlock;

VoltageSeries::VoltageSeries(int count, int rate, double scale)
    : SeriesData(count, rate, scale),
      m_blocks(count / kBlock),
      m_blockMinimum(size_t(m_blocks)),
      m_blockMaximum(size_t(m_blocks)) {}

void VoltageSeries::GetMinMax(int start, int end, int* min, int* max) const {
    if (!m_summarised) {
        SeriesData::GetMinMax(start, end, min, max);
        return;
    }
    int lo = INT_MAX, hi = INT_MIN;
    if (Clip(start, end)) {
        const blocksplit::Split s = blocksplit::At(start, end);
        samplescan::MinMax(m_data + start, size_t(s.headEnd - start), &lo, &hi);
        if (s.blockCount > 0) {
            int unusedLo = INT_MAX, unusedHi = INT_MIN;
            samplescan::MinMax(m_blockMinimum.data() + s.firstBlock, size_t(s.blockCount), &lo, &unusedHi);
            samplescan::MinMax(m_blockMaximum.data() + s.firstBlock, size_t(s.blockCount), &unusedLo, &hi);
        }
        samplescan::MinMax(m_data + s.tailStart, size_t(end - s.tailStart + 1), &lo, &hi);
    }
    if (min)
        *min = lo;
    if (max)
        *max = hi;
}

void VoltageSeries::BuildSummaries() {
    if (!m_data)
        return;
    for (int i = 0; i < m_blocks; ++i) {
        int lo = INT_MAX, hi = INT_MIN;
        samplescan::MinMax(m_data + size_t(i) * kBlock, kBlock, &lo, &hi);
        m_blockMinimum[size_t(i)] = lo;
        m_blockMaximum[size_t(i)] = hi;
    }
    m_summarised = true;
}

DigitalLinesSeries::DigitalLinesSeries(int count, int rate, double scale)
    : SeriesDataDigital(count, rate, scale),
      m_blocks(count / kBlock),
      m_blockOr(size_t(m_blocks)),
      m_blockAnd(size_t(m_blocks)) {}

void DigitalLinesSeries::GetBits(int start, int end, uint8_t* anySet, uint8_t* allSet) const {
    if (!m_summarised) {
        SeriesDataDigital::GetBits(start, end, anySet, allSet);
        return;
    }
    if (!Clip(start, end))
        return;
    const blocksplit::Split s = blocksplit::At(start, end);
    samplescan::OrAnd(m_data + start, size_t(s.headEnd - start), anySet, allSet);
    if (s.blockCount > 0) {
        uint8_t unusedAnd = 0xFF, unusedOr = 0;
        samplescan::OrAnd(m_blockOr.data() + s.firstBlock, size_t(s.blockCount), anySet, &unusedAnd);
        samplescan::OrAnd(m_blockAnd.data() + s.firstBlock, size_t(s.blockCount), &unusedOr, allSet);
    }
    samplescan::OrAnd(m_data + s.tailStart, size_t(end - s.tailStart + 1), anySet, allSet);
}

void DigitalLinesSeries::BuildSummaries() {
    if (!m_data)
        return;
    for (int i = 0; i < m_blocks; ++i) {
        uint8_t o = 0, a = 0xFF;
        samplescan::OrAnd(m_data + size_t(i) * kBlock, kBlock, &o, &a);
        m_blockOr[size_t(i)] = o;
        m_blockAnd[size_t(i)] = a;
    }
    m_summarised = true;
}
