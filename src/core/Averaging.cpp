#include "Averaging.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// (a & b) + ((a ^ b) >> 1) is the truncated mean without a wider type.
inline uint8_t Mean(uint8_t a, uint8_t b) {
    return static_cast<uint8_t>((a & b) + ((a ^ b) >> 1));
}

}  // namespace

void AverageBytes(uint8_t* out, const uint8_t* a, const uint8_t* b, size_t count) {
    size_t i = 0;
#if defined(__SSE2__)
    // Streaming stores need 16-byte alignment of out.
    for (; i < count && (reinterpret_cast<uintptr_t>(out + i) & 15) != 0; ++i) out[i] = Mean(a[i], b[i]);
    // pavgb rounds up; subtracting the lost low bit turns it into truncation.
    // The result bypasses the cache: the frame is far larger than it, and
    // this saves reading each output line in before writing it.
    const __m128i one = _mm_set1_epi8(1);
    for (; i + 16 <= count; i += 16) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        __m128i roundedUp = _mm_avg_epu8(x, y);
        __m128i lowBit = _mm_and_si128(_mm_xor_si128(x, y), one);
        _mm_stream_si128(reinterpret_cast<__m128i*>(out + i), _mm_sub_epi8(roundedUp, lowBit));
    }
    _mm_sfence();  // the streamed bytes are visible before anything reads them
#endif
    for (; i < count; ++i) out[i] = Mean(a[i], b[i]);
}
