/*
 * Implements the sample scans declared in sample_scan.h, each as a plain loop and an AVX2 version,
 * with HaveAvx2 choosing between them on every call. The AVX2 versions handle whole vectors and
 * then pass the leftover tail to the plain loop, with the pointer and count advanced. Any n is
 * accepted, including zero. The min/max and or/and scans fold into the values the caller passes
 * in, while the chunk scans seed their own starting values. The median filter runs one comparison
 * network, expanded by macros once for scalars and once for vectors.
 */
#include "graph/sample_scan.h"

#include <immintrin.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace samplescan {

namespace {

// ---- plain loops -------------------------------------------------------------------------------

void MinMaxPlain(const int32_t* v, size_t n, int32_t* mn, int32_t* mx) {
    // Starting from the caller's *mn and *mx lets several calls build up one result over a range;
    // with n of zero both stay unchanged.
    int32_t lo = *mn, hi = *mx;
    for (size_t i = 0; i < n; ++i) {
        lo = std::min(lo, v[i]);
        hi = std::max(hi, v[i]);
    }
    *mn = lo;
    *mx = hi;
}

int64_t SumPlain(const int32_t* v, size_t n) {
    // Accumulating in 64 bits keeps sums of many 32-bit samples from wrapping.
    int64_t s = 0;
    for (size_t i = 0; i < n; ++i)
        s += v[i];
    return s;
}

void OrAndPlain(const uint8_t* v, size_t n, uint8_t* anySet, uint8_t* allSet) {
    // An empty run leaves both outputs as given; a single-span caller seeds them with 0 and 0xFF,
    // as OrAndChunks does.
    uint8_t o = *anySet, a = *allSet;
    for (size_t i = 0; i < n; ++i) {
        o = static_cast<uint8_t>(o | v[i]);
        a = static_cast<uint8_t>(a & v[i]);
    }
    *anySet = o;
    *allSet = a;
}

// A selection network for the 7th of 13 values: a pruned odd-even merge sort, keeping only the
// comparisons that can reach the middle output. MINMAX orders a pair; MIN and MAX keep only the
// side that is still needed.
// clang-format off
#define KY_MEDIAN13_NETWORK                                                                           \
    MINMAX(0, 1); MINMAX(2, 3); MINMAX(0, 2); MINMAX(1, 3); MINMAX(1, 2); MINMAX(4, 5); MINMAX(6, 7); \
    MINMAX(4, 6); MINMAX(5, 7); MINMAX(5, 6); MINMAX(0, 4); MINMAX(2, 6); MINMAX(2, 4); MINMAX(1, 5); \
    MIN(3, 7); MINMAX(3, 5); MINMAX(1, 2); MINMAX(3, 4); MINMAX(5, 6); MINMAX(8, 9); MINMAX(10, 11);  \
    MINMAX(8, 10); MINMAX(9, 11); MINMAX(9, 10); MINMAX(8, 12); MINMAX(10, 12); MINMAX(9, 10);        \
    MINMAX(11, 12); MAX(0, 8); MIN(4, 12); MAX(4, 8); MAX(2, 10); MIN(6, 10); MIN(6, 8); MAX(1, 9);   \
    MIN(5, 9); MIN(3, 11); MAX(3, 5); MAX(5, 6);
// clang-format on

void Median13Plain(const int32_t* in, int32_t* out, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        // The 13-value window is copied so the network can reorder it without touching the input;
        // it reads in[i] through in[i + 12].
        int32_t v[13];
        for (int k = 0; k < 13; ++k)
            v[k] = in[i + k];
#define MINMAX(a, b)                            \
    {                                           \
        const int32_t t = std::min(v[a], v[b]); \
        v[b] = std::max(v[a], v[b]);            \
        v[a] = t;                               \
    }
#define MIN(a, b) v[a] = std::min(v[a], v[b])
#define MAX(a, b) v[b] = std::max(v[a], v[b])
        // Only position 6 is read after the network, which is why the MIN and MAX steps may drop
        // the other side of a pair.
        KY_MEDIAN13_NETWORK
#undef MINMAX
#undef MIN
#undef MAX
        out[i] = v[6];
    }
}

// ---- AVX2 ----------------------------------------------------------------------------------------

// *mn = the least of the eight lanes of lo, *mx = the largest of those of hi.
__attribute__((target("avx2"))) inline void ReduceMinMax(__m256i lo, __m256i hi, int32_t* mn, int32_t* mx) {
    // Each step halves the candidates: first the two 128-bit halves are combined, then lane pairs
    // two apart, then neighbours, leaving the result in lane 0 for _mm_cvtsi128_si32.
    __m128i l = _mm_min_epi32(_mm256_castsi256_si128(lo), _mm256_extracti128_si256(lo, 1));
    __m128i h = _mm_max_epi32(_mm256_castsi256_si128(hi), _mm256_extracti128_si256(hi, 1));
    l = _mm_min_epi32(l, _mm_shuffle_epi32(l, _MM_SHUFFLE(1, 0, 3, 2)));
    h = _mm_max_epi32(h, _mm_shuffle_epi32(h, _MM_SHUFFLE(1, 0, 3, 2)));
    l = _mm_min_epi32(l, _mm_shuffle_epi32(l, _MM_SHUFFLE(2, 3, 0, 1)));
    h = _mm_max_epi32(h, _mm_shuffle_epi32(h, _MM_SHUFFLE(2, 3, 0, 1)));
    *mn = _mm_cvtsi128_si32(l);
    *mx = _mm_cvtsi128_si32(h);
}

__attribute__((target("avx2"))) void MinMaxAvx2(const int32_t* v, size_t n, int32_t* mn, int32_t* mx) {
    size_t i = 0;
    if (n >= 16) {
        // Seeding every lane with the caller's values keeps the fold-in behaviour of the plain
        // loop; two accumulator pairs split the dependency chain between the two loads of each
        // step.
        __m256i lo0 = _mm256_set1_epi32(*mn), lo1 = lo0;
        __m256i hi0 = _mm256_set1_epi32(*mx), hi1 = hi0;
        for (; i + 16 <= n; i += 16) {
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + i));
            const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + i + 8));
            lo0 = _mm256_min_epi32(lo0, a);
            hi0 = _mm256_max_epi32(hi0, a);
            lo1 = _mm256_min_epi32(lo1, b);
            hi1 = _mm256_max_epi32(hi1, b);
        }
        __m256i lo = _mm256_min_epi32(lo0, lo1), hi = _mm256_max_epi32(hi0, hi1);
        ReduceMinMax(lo, hi, mn, mx);
    }
    // Handles the tail; for n = 20 the loop covers 16 values and this call the last 4, and for n
    // below 16 it scans everything.
    MinMaxPlain(v + i, n - i, mn, mx);
}

__attribute__((target("avx2"))) int64_t SumAvx2(const int32_t* v, size_t n) {
    size_t i = 0;
    int64_t total = 0;
    if (n >= 8) {
        __m256i s0 = _mm256_setzero_si256(), s1 = _mm256_setzero_si256();
        for (; i + 8 <= n; i += 8) {
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + i));
            // Each 32-bit value is sign-extended to 64 bits before adding, so the lanes cannot
            // wrap as 32-bit adds would.
            s0 = _mm256_add_epi64(s0, _mm256_cvtepi32_epi64(_mm256_castsi256_si128(a)));
            s1 = _mm256_add_epi64(s1, _mm256_cvtepi32_epi64(_mm256_extracti128_si256(a, 1)));
        }
        alignas(32) int64_t lanes[4];
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), _mm256_add_epi64(s0, s1));
        // For n = 13 the vector loop sums values 0..7 into total and SumPlain adds 8..12.
        total = lanes[0] + lanes[1] + lanes[2] + lanes[3];
    }
    return total + SumPlain(v + i, n - i);
}

__attribute__((target("avx2"))) void OrAndAvx2(const uint8_t* v, size_t n, uint8_t* anySet, uint8_t* allSet) {
    size_t i = 0;
    if (n >= 32) {
        // o starts at all zeros and a at all ones, the identities of OR and AND, so the caller's
        // values enter only in the byte fold below.
        __m256i o = _mm256_setzero_si256(), a = _mm256_set1_epi8(-1);
        for (; i + 32 <= n; i += 32) {
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + i));
            o = _mm256_or_si256(o, x);
            a = _mm256_and_si256(a, x);
        }
        alignas(32) uint8_t ob[32], ab[32];
        _mm256_store_si256(reinterpret_cast<__m256i*>(ob), o);
        _mm256_store_si256(reinterpret_cast<__m256i*>(ab), a);
        uint8_t orv = *anySet, andv = *allSet;
        for (int k = 0; k < 32; ++k) {
            orv = static_cast<uint8_t>(orv | ob[k]);
            andv = static_cast<uint8_t>(andv & ab[k]);
        }
        *anySet = orv;
        *allSet = andv;
    }
    OrAndPlain(v + i, n - i, anySet, allSet);
}

__attribute__((target("avx2"))) void Median13Avx2(const int32_t* in, int32_t* out, size_t n) {
    size_t i = 0;
    // Lane k of v[j] holds in[i + k + j], so each of the eight lanes runs the network on its own
    // window and yields out[i + k]; the last load reaches in[i + 19], within the n + 12 values the
    // caller provides because i + 8 <= n.
    for (; i + 8 <= n; i += 8) {
        __m256i v[13];
        for (int k = 0; k < 13; ++k)
            v[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i + k));
#define MINMAX(a, b)                                    \
    {                                                   \
        const __m256i t = _mm256_min_epi32(v[a], v[b]); \
        v[b] = _mm256_max_epi32(v[a], v[b]);            \
        v[a] = t;                                       \
    }
#define MIN(a, b) v[a] = _mm256_min_epi32(v[a], v[b])
#define MAX(a, b) v[b] = _mm256_max_epi32(v[a], v[b])
        KY_MEDIAN13_NETWORK
#undef MINMAX
#undef MIN
#undef MAX
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), v[6]);
    }
    // The fewer than eight outputs left are computed by the scalar network on the same windows.
    Median13Plain(in + i, out + i, n - i);
}

// Forty values (five vectors) at a time, the fine summaries' chunk.
__attribute__((target("avx2"))) void MinMaxChunks40Avx2(const int32_t* v, size_t chunks, int32_t* mins,
                                                        int32_t* maxs) {
    // A chunk of 40 is exactly five 8-lane loads, so no tail remains per chunk.
    for (size_t c = 0; c < chunks; ++c, v += 40) {
        __m256i x[5];
        for (int k = 0; k < 5; ++k)
            x[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + 8 * k));
        __m256i lo = _mm256_min_epi32(_mm256_min_epi32(x[0], x[1]), _mm256_min_epi32(x[2], x[3]));
        __m256i hi = _mm256_max_epi32(_mm256_max_epi32(x[0], x[1]), _mm256_max_epi32(x[2], x[3]));
        lo = _mm256_min_epi32(lo, x[4]);
        hi = _mm256_max_epi32(hi, x[4]);
        // Results are written, not folded into earlier contents, matching the generic path, which
        // seeds INT32_MAX and INT32_MIN before scanning.
        ReduceMinMax(lo, hi, mins + c, maxs + c);
    }
}

bool g_vectorPathsEnabled = true;

bool HaveAvx2() {
    // The processor check runs once and is cached, while the switch is read on every call, so
    // EnableVectorPaths takes effect on the next scan.
    static const bool have = __builtin_cpu_supports("avx2");
    return have && g_vectorPathsEnabled;
}

}  // namespace

bool UsesAvx2() {
    return HaveAvx2();
}

void EnableVectorPaths(bool enable) {
    g_vectorPathsEnabled = enable;
}

void MinMax(const int32_t* values, size_t n, int32_t* minimum, int32_t* maximum) {
    if (HaveAvx2())
        MinMaxAvx2(values, n, minimum, maximum);
    else
        MinMaxPlain(values, n, minimum, maximum);
}

int64_t Sum(const int32_t* values, size_t n) {
    return HaveAvx2() ? SumAvx2(values, n) : SumPlain(values, n);
}

int64_t Sum(const int64_t* values, size_t n) {
    // This overload has no vector path; it always runs the plain loop.
    int64_t s = 0;
    for (size_t i = 0; i < n; ++i)
        s += values[i];
    return s;
}

void OrAnd(const uint8_t* bytes, size_t n, uint8_t* anySet, uint8_t* allSet) {
    if (HaveAvx2())
        OrAndAvx2(bytes, n, anySet, allSet);
    else
        OrAndPlain(bytes, n, anySet, allSet);
}

void MinMaxChunks(const int32_t* values, size_t chunks, size_t chunk, int32_t* mins, int32_t* maxs) {
    // Only a chunk of exactly 40 takes the vector path; other sizes go through MinMax per chunk,
    // which may still use AVX2 inside.
    if (chunk == 40 && HaveAvx2()) {
        MinMaxChunks40Avx2(values, chunks, mins, maxs);
        return;
    }
    for (size_t c = 0; c < chunks; ++c) {
        // Seeding with the extremes makes each chunk's result depend only on its own values; with
        // chunk = 0 the outputs stay INT32_MAX and INT32_MIN.
        mins[c] = INT32_MAX;
        maxs[c] = INT32_MIN;
        MinMax(values + c * chunk, chunk, mins + c, maxs + c);
    }
}

void OrAndChunks(const uint8_t* bytes, size_t chunks, size_t chunk, uint8_t* ors, uint8_t* ands) {
    // This path uses 64-bit words rather than AVX2, so it runs the same whether vector paths are
    // on or off.
    if (chunk == 40) {
        // Five 8-byte words a chunk, folded to one byte.
        for (size_t c = 0; c < chunks; ++c, bytes += 40) {
            uint64_t o = 0, a = ~uint64_t(0);
            for (int k = 0; k < 5; ++k) {
                uint64_t w;
                // memcpy reads the word without assuming any alignment of bytes.
                std::memcpy(&w, bytes + 8 * k, 8);
                o |= w;
                a &= w;
            }
            // Folding the upper half onto the lower by 32, 16 and 8 bits leaves in the low byte
            // the OR of all eight bytes; the AND below works the same way.
            o |= o >> 32;
            o |= o >> 16;
            o |= o >> 8;
            a &= a >> 32;
            a &= a >> 16;
            a &= a >> 8;
            ors[c] = uint8_t(o);
            ands[c] = uint8_t(a);
        }
        return;
    }
    for (size_t c = 0; c < chunks; ++c) {
        // 0 and 0xFF are the OR and AND identities, so each chunk's result comes only from its own
        // bytes.
        ors[c] = 0;
        ands[c] = 0xFF;
        OrAndPlain(bytes + c * chunk, chunk, ors + c, ands + c);
    }
}

void Median13(const int32_t* in, int32_t* out, size_t n) {
    // Both paths run the same network, so the choice changes only speed, not the outputs.
    if (HaveAvx2())
        Median13Avx2(in, out, n);
    else
        Median13Plain(in, out, n);
}

}  // namespace samplescan
