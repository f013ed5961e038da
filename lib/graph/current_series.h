// The current samples of a capture with per-block (1000-sample, one millisecond) summaries, and the
// glitch filter that may run over them before the summaries are built.
#pragma once

#include <cstdint>
#include <vector>

#include "graph/series_data.h"

// A SeriesData that also keeps, for every block of 1000 samples, the average, minimum, maximum and
// sum, and for the minimum and maximum queries the minimum and maximum of every 40 samples. Minimum,
// maximum and sum queries over long ranges read the summaries for whole blocks, and raw samples (or
// the 40-sample summaries) only at the two ends. Entry i of each summary describes samples
// i*1000..i*1000+999; a trailing part block (never made by the capture engine) has no summary and is always
// scanned raw.
class CurrentSeries : public SeriesData {
public:
    CurrentSeries(int count, int rate, double scale);
    ~CurrentSeries() override;

    void GetMinMax(int start, int end, int* min, int* max) const override;
    int64_t GetSum(int start, int end) const override;
    void SetScale(double scale) override;  // also of the four summaries
    void SetValid(bool valid) override;    // also of the four summaries

    // Runs the glitch filter over the samples when `filter` is true (after a capture; never after a
    // file load, so a loaded capture is shown as stored), then rebuilds all four summaries.
    void BuildSummaries(bool filter);

    SeriesData* m_average;               // block sum / 1000, truncated toward zero
    SeriesData* m_minimum;               // smallest sample of each block
    SeriesData* m_maximum;               // largest sample of each block
    int m_blocks;                        // count / 1000
    SeriesDataTemplate<int64_t>* m_sum;  // 64-bit sum of each block

private:
    std::vector<int> m_fineMinimum;  // per 40 samples
    std::vector<int> m_fineMaximum;
};

// The glitch filter: where the median of 13 samples (sample j and six on each side, as they were
// before filtering) lies strictly between 1 mA and 3 mA (1000 / scale and 3000 / scale counts, scale
// in uA per count), sample j is replaced by that median once nine such medians came in a row; the
// replacing goes on until as many out-of-band medians have undone that count. The first and last six
// samples are never replaced. A scale that puts the band outside the counts (0, negative, tiny)
// replaces nothing; fewer than 13 samples are left alone.
void GlitchFilter(int* samples, int count, double scale);
