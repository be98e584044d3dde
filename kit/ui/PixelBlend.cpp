/*
 * Adds premultiplied colour to the share of the lower pixels that alpha leaves, in place. Blocks
 * of sixteen bytes go through SSE2 where it is available, and the plain loop finishes the
 * remainder or does everything, with identical results.
 */
#include "kit/ui/PixelBlend.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define MIRVA_BLEND_SSE2 1
#endif

namespace mirva::ui
{
void blendOver(std::uint8_t* under, const std::uint8_t* colour, const std::uint8_t* alpha, std::size_t bytes)
{
    std::size_t i = 0;
#if MIRVA_BLEND_SSE2
    const __m128i zero = _mm_setzero_si128();
    // Counting from 256 lets alpha 0 keep the lower byte exactly, while alpha 255 leaves x × 1 >>
    // 8 = 0.
    const __m128i full = _mm_set1_epi16(256);
    for (; i + 16 <= bytes; i += 16)
    {
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(under + i));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(colour + i));
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(alpha + i));
        // 255 × 256 fits in sixteen bits, and the pack saturates at 255 as the renderer clamps.
        const __m128i lo = _mm_add_epi16(
            _mm_unpacklo_epi8(c, zero),
            _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), _mm_sub_epi16(full, _mm_unpacklo_epi8(a, zero))), 8));
        const __m128i hi = _mm_add_epi16(
            _mm_unpackhi_epi8(c, zero),
            _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), _mm_sub_epi16(full, _mm_unpackhi_epi8(a, zero))), 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(under + i), _mm_packus_epi16(lo, hi));
    }
#endif
    for (; i < bytes; ++i)
    {
        // For example, colour 50 with alpha 128 over 200 gives 50 + (200 × 128 >> 8) = 150.
        const unsigned v = colour[i] + ((under[i] * (256u - alpha[i])) >> 8);
        under[i] = (std::uint8_t)(v > 255u ? 255u : v);
    }
}
} // namespace mirva::ui
