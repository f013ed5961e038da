#include "kvan/byte_sum.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

uint32_t ByteSum(const void* data, size_t length, uint32_t sum) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
#if defined(__SSE2__)
    // PSADBW against zero adds 8 bytes into each 64-bit lane; four accumulators keep the adds
    // independent. A 64-bit lane cannot overflow (2^64 / 255 bytes), and its low 32 bits are the
    // wrapped sum we want.
    const __m128i zero = _mm_setzero_si128();
    __m128i acc0 = zero, acc1 = zero, acc2 = zero, acc3 = zero;
    while (length >= 64) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48));
        acc0 = _mm_add_epi64(acc0, _mm_sad_epu8(a, zero));
        acc1 = _mm_add_epi64(acc1, _mm_sad_epu8(b, zero));
        acc2 = _mm_add_epi64(acc2, _mm_sad_epu8(c, zero));
        acc3 = _mm_add_epi64(acc3, _mm_sad_epu8(d, zero));
        p += 64;
        length -= 64;
    }
    while (length >= 16) {
        acc0 = _mm_add_epi64(acc0, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), zero));
        p += 16;
        length -= 16;
    }
    const __m128i acc = _mm_add_epi64(_mm_add_epi64(acc0, acc1), _mm_add_epi64(acc2, acc3));
    const __m128i high = _mm_unpackhi_epi64(acc, acc);
    sum += static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_add_epi64(acc, high)));
#else
    // Eight 32-bit partial sums that the compiler can keep in vector registers.
    uint32_t part[8] = {};
    while (length >= 8) {
        for (int i = 0; i < 8; ++i)
            part[i] += p[i];
        p += 8;
        length -= 8;
    }
    for (uint32_t v : part)
        sum += v;
#endif
    for (; length > 0; --length)
        sum += *p++;
    return sum;
}
