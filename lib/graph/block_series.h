// Voltage and digital containers with per-block summaries, so that the voltage and digital graphs
// paint long views from summaries as the current graph does. They answer every query exactly as the
// plain containers would; the summaries only make it cheaper.
#pragma once

#include <cstdint>
#include <vector>

#include "graph/series_data.h"

// Voltage counts with the minimum and maximum of every 1000-sample block (and, for the queries, of
// every 40 samples, so that a query reads few raw samples wherever it starts). Call BuildSummaries after
// every fill of the array, where the current container's summaries are built; until the first call
// the queries scan the raw samples.
class VoltageSeries : public SeriesData {
public:
    VoltageSeries(int count, int rate, double scale);

    void GetMinMax(int start, int end, int* min, int* max) const override;
    void BuildSummaries();

    int m_blocks;                     // count / 1000
    std::vector<int> m_blockMinimum;  // per block
    std::vector<int> m_blockMaximum;  // per block
    bool m_summarised = false;        // BuildSummaries has run

private:
    std::vector<int> m_fineMinimum;  // per 40 samples
    std::vector<int> m_fineMaximum;
};

// Digital line bytes with the OR and the AND of every 1000-sample block (and of every 40 samples): a
// line is high somewhere in a block when its bit is set in the OR, and low somewhere when it is clear
// in the AND. Call
// BuildSummaries after every fill, as for VoltageSeries.
class DigitalLinesSeries : public SeriesDataDigital {
public:
    DigitalLinesSeries(int count, int rate, double scale);

    void GetBits(int start, int end, uint8_t* anySet, uint8_t* allSet) const override;
    void BuildSummaries();

    int m_blocks;
    std::vector<uint8_t> m_blockOr;
    std::vector<uint8_t> m_blockAnd;
    bool m_summarised = false;

private:
    std::vector<uint8_t> m_fineOr;  // per 40 samples
    std::vector<uint8_t> m_fineAnd;
};
