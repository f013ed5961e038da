// Scans over raw sample arrays: the inner loops behind the range queries, the block summaries and
// the glitch filter. They use AVX2 when the processor has it and plain loops otherwise; both give
// the same results.
#pragma once

#include <cstddef>
#include <cstdint>

namespace samplescan {

// Lowers *minimum and raises *maximum over values[0..n-1].
void MinMax(const int32_t* values, size_t n, int32_t* minimum, int32_t* maximum);

// 64-bit sums of values[0..n-1].
int64_t Sum(const int32_t* values, size_t n);
int64_t Sum(const int64_t* values, size_t n);

// ORs into *anySet and ANDs into *allSet the bytes[0..n-1].
void OrAnd(const uint8_t* bytes, size_t n, uint8_t* anySet, uint8_t* allSet);

// mins[k] and maxs[k] (ors[k] and ands[k]) of values[k x chunk .. k x chunk + chunk - 1] for
// k = 0..chunks-1: the per-chunk summaries.
void MinMaxChunks(const int32_t* values, size_t chunks, size_t chunk, int32_t* mins, int32_t* maxs);
void OrAndChunks(const uint8_t* bytes, size_t chunks, size_t chunk, uint8_t* ors, uint8_t* ands);

// out[i] = median of in[i..i+12] (the 7th largest of the 13) for i = 0..n-1; reads n + 12 values.
void Median13(const int32_t* in, int32_t* out, size_t n);

// True when the vector paths are in use (reported by the benchmarks).
bool UsesAvx2();

// Switches the vector paths off (or on again where the processor has them), so that tests can check
// both paths against each other. Not for use while other threads scan.
void EnableVectorPaths(bool enable);

}  // namespace samplescan
