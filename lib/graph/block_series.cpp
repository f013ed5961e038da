/*
 * Keeps min/max summaries for voltage samples and OR/AND summaries for digital bytes at two
 * levels, one entry per 40 samples and one per 1000-sample block, and answers range queries from
 * them. BuildSummaries fills the fine level from the raw array and then folds each run of 25 fine
 * entries into one block entry. The queries split a range with blocksplit::ForEachPiece and
 * combine raw samples at the ends, fine entries next to them and whole blocks in between. Until
 * BuildSummaries has run on a filled array, both query methods defer to their base class.
 */
#include "graph/block_series.h"

#include <climits>

#include "graph/block_split.h"
#include "graph/sample_scan.h"

using blocksplit::kBlock;
using blocksplit::kFine;
using blocksplit::kFinePerBlock;

namespace {

// Lowers *lo and raises *hi over entries first..first + n - 1 of separate minimum and maximum arrays.
void MinMaxOfSummaries(const int* minimum, const int* maximum, int first, int n, int* lo, int* hi) {
    // An empty run contributes nothing; ForEachPiece can hand over zero-length pieces.
    if (n <= 0)
        return;
    // Each array feeds only its own bound: minima only lower *lo and maxima only raise *hi, and
    // the other result goes to a throwaway.
    int unusedLo = INT_MAX, unusedHi = INT_MIN;
    samplescan::MinMax(minimum + first, size_t(n), lo, &unusedHi);
    samplescan::MinMax(maximum + first, size_t(n), &unusedLo, hi);
}

// Combines a run of OR entries into *anySet and a run of AND entries into *allSet, sending each
// array's other result to a throwaway; an empty run leaves both unchanged.
void OrAndOfSummaries(const uint8_t* ors, const uint8_t* ands, int first, int n, uint8_t* anySet,
                      uint8_t* allSet) {
    if (n <= 0)
        return;
    uint8_t unusedAnd = 0xFF, unusedOr = 0;
    samplescan::OrAnd(ors + first, size_t(n), anySet, &unusedAnd);
    samplescan::OrAnd(ands + first, size_t(n), &unusedOr, allSet);
}

}  // namespace

// Summary sizes round down, so a trailing part block or part fine entry is not summarised; for
// example 2500 samples give 2 blocks and 62 fine entries.
VoltageSeries::VoltageSeries(int count, int rate, double scale)
    : SeriesData(count, rate, scale),
      m_blocks(count / kBlock),
      m_blockMinimum(size_t(m_blocks)),
      m_blockMaximum(size_t(m_blocks)),
      m_fineMinimum(size_t(count / kFine)),
      m_fineMaximum(size_t(count / kFine)) {}

void VoltageSeries::GetMinMax(int start, int end, int* min, int* max) const {
    if (!m_summarised) {
        SeriesData::GetMinMax(start, end, min, max);
        return;
    }
    // If Clip fails, these sentinels are what the caller receives.
    int lo = INT_MAX, hi = INT_MIN;
    if (Clip(start, end)) {
        // For example, 30..2099 becomes raw 30..39, fine entries 1..24, block 1, fine entries
        // 50..51 and raw 2080..2099.
        blocksplit::ForEachPiece(
            start, end, [&](int first, int n) { samplescan::MinMax(m_data + first, size_t(n), &lo, &hi); },
            [&](int first, int n) {
                MinMaxOfSummaries(m_fineMinimum.data(), m_fineMaximum.data(), first, n, &lo, &hi);
            },
            [&](int first, int n) {
                MinMaxOfSummaries(m_blockMinimum.data(), m_blockMaximum.data(), first, n, &lo, &hi);
            });
    }
    // Either output pointer may be null.
    if (min)
        *min = lo;
    if (max)
        *max = hi;
}

void VoltageSeries::BuildSummaries() {
    // With no array the flag stays false, so queries keep scanning raw samples.
    if (!m_data)
        return;
    const size_t fines = m_fineMinimum.size();
    // The fine level is built first because each block entry is folded from its 25 fine entries.
    samplescan::MinMaxChunks(m_data, fines, kFine, m_fineMinimum.data(), m_fineMaximum.data());
    for (int i = 0; i < m_blocks; ++i) {
        int lo = INT_MAX, hi = INT_MIN;
        MinMaxOfSummaries(m_fineMinimum.data(), m_fineMaximum.data(), i * kFinePerBlock, kFinePerBlock, &lo,
                          &hi);
        m_blockMinimum[size_t(i)] = lo;
        m_blockMaximum[size_t(i)] = hi;
    }
    // Set only after both levels are complete.
    m_summarised = true;
}

DigitalLinesSeries::DigitalLinesSeries(int count, int rate, double scale)
    : SeriesDataDigital(count, rate, scale),
      m_blocks(count / kBlock),
      m_blockOr(size_t(m_blocks)),
      m_blockAnd(size_t(m_blocks)),
      m_fineOr(size_t(count / kFine)),
      m_fineAnd(size_t(count / kFine)) {}

void DigitalLinesSeries::GetBits(int start, int end, uint8_t* anySet, uint8_t* allSet) const {
    if (!m_summarised) {
        SeriesDataDigital::GetBits(start, end, anySet, allSet);
        return;
    }
    // Unlike GetMinMax, a failed Clip writes nothing to the outputs.
    if (!Clip(start, end))
        return;
    // Each piece folds into whatever *anySet and *allSet hold on entry.
    blocksplit::ForEachPiece(
        start, end, [&](int first, int n) { samplescan::OrAnd(m_data + first, size_t(n), anySet, allSet); },
        [&](int first, int n) {
            OrAndOfSummaries(m_fineOr.data(), m_fineAnd.data(), first, n, anySet, allSet);
        },
        [&](int first, int n) {
            OrAndOfSummaries(m_blockOr.data(), m_blockAnd.data(), first, n, anySet, allSet);
        });
}

void DigitalLinesSeries::BuildSummaries() {
    if (!m_data)
        return;
    samplescan::OrAndChunks(m_data, m_fineOr.size(), kFine, m_fineOr.data(), m_fineAnd.data());
    for (int i = 0; i < m_blocks; ++i) {
        // 0 and 0xFF leave OR and AND unchanged, so only the block's fine entries decide o and a.
        uint8_t o = 0, a = 0xFF;
        OrAndOfSummaries(m_fineOr.data(), m_fineAnd.data(), i * kFinePerBlock, kFinePerBlock, &o, &a);
        m_blockOr[size_t(i)] = o;
        m_blockAnd[size_t(i)] = a;
    }
    m_summarised = true;
}
