// Inline replacements for libm calls the audio thread makes per sample (tanh and a sine of a
// phase in turns) or for several bands at once (e^x, in float or double). Plain arithmetic (the
// build has no fast-math), within about two units in the last place of the library results, and
// NaN still comes out as NaN so the finite-value guards downstream keep seeing it.
#pragma once

#include "kit/dsp/WideLoops.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace mirva::dsp
{
// e^y for |y| ≤ ln 2 / 2 by its Taylor series to the 7th power, for a float or four at once.
template <typename T>
[[gnu::always_inline]] inline T expSeries(T y)
{
    T p = T{} + 1.0f / 5040.0f;
    p = p * y + 1.0f / 720.0f;
    p = p * y + 1.0f / 120.0f;
    p = p * y + 1.0f / 24.0f;
    p = p * y + 1.0f / 6.0f;
    p = p * y + 0.5f;
    p = p * y + 1.0f;
    return p * y + 1.0f;
}

// 2^t for 0 ≤ t < 126: 2^round(t) by the exponent bits times e^(f ln 2), |f| ≤ 0.5, by the
// series above (relative error below 1e-8 before rounding).
[[gnu::always_inline]] inline float exp2Positive(float t)
{
    const int n = static_cast<int>(t + 0.5f);
    const float p = expSeries((t - static_cast<float>(n)) * 0.693147181f);
    const std::uint32_t bits = static_cast<std::uint32_t>(n + 127) << 23;
    float scale;
    std::memcpy(&scale, &bits, sizeof scale);
    return p * scale;
}

// e^x for x ≤ 0, four values at once: 2^n by the exponent bits times e^r with r = x - n ln 2,
// |r| ≤ ln 2 / 2 (ln 2 in two parts, so r is exact), by the same series. Within 2 ulp of e^x
// down to -87; below that it gives e^-87. NaN gives NaN.
[[gnu::always_inline]] inline Vec4f expNonPositive(Vec4f x)
{
    const Vec4f lowest = Vec4f{} - 87.0f;
    const Vec4f held = select4(x < lowest, lowest, x);
    const Vec4f t = select4(held == held, held * 1.44269504f, Vec4f{}); // NaN rounds as 0
    const Vec4i n = __builtin_convertvector(t - 0.5f, Vec4i);              // -126 ≤ n ≤ 0
    const Vec4f whole = __builtin_convertvector(n, Vec4f);
    const Vec4f p = expSeries((held - whole * 0.693145752f) - whole * 1.42860677e-6f);
    const Vec4i bits = (n + 127) << 23;
    Vec4f scale;
    std::memcpy(&scale, &bits, sizeof scale);
    return p * scale;
}

// Two doubles as one value (one SSE2 register), and two 64-bit integers (its lane masks and bits).
typedef double Vec2d __attribute__((vector_size(16)));
typedef std::int64_t Vec2l __attribute__((vector_size(16)));

// e^x for x ≤ 0, two doubles at once: 2^n by the exponent bits times e^r with r = x - n ln 2,
// |r| ≤ ln 2 / 2 (ln 2 in two parts whose high one times n is exact), by the Taylor series to the
// 13th power (truncated below 5e-18 of the value). Within 2 ulp of e^x down to -700; below that
// it gives e^-700. NaN gives NaN.
[[gnu::always_inline]] inline Vec2d expNonPositive(Vec2d x)
{
    const Vec2d lowest = Vec2d{} - 700.0;
    const Vec2d held = select(x < lowest, lowest, x);

    // Adding 1.5 × 2^52 leaves round(x / ln 2) in the low bits of the sum.
    constexpr double shifter = 6755399441055744.0;
    const Vec2d t = held * 1.4426950408889634 + shifter;
    const Vec2d n = t - shifter;
    const Vec2d r = (held - n * 6.93147180369123816490e-01) - n * 1.90821492927058770002e-10;
    Vec2d p = Vec2d{} + 1.0 / 6227020800.0;
    p = p * r + 1.0 / 479001600.0;
    p = p * r + 1.0 / 39916800.0;
    p = p * r + 1.0 / 3628800.0;
    p = p * r + 1.0 / 362880.0;
    p = p * r + 1.0 / 40320.0;
    p = p * r + 1.0 / 5040.0;
    p = p * r + 1.0 / 720.0;
    p = p * r + 1.0 / 120.0;
    p = p * r + 1.0 / 24.0;
    p = p * r + 1.0 / 6.0;
    p = p * r + 0.5;
    p = p * r + 1.0;
    p = p * r + 1.0;

    Vec2l bits;
    std::memcpy(&bits, &t, sizeof bits);
    bits = (bits - 0x4338000000000000LL + 1023) << 52; // (n + 1023) as the exponent: 2^n
    Vec2d scale;
    std::memcpy(&scale, &bits, sizeof scale);
    return p * scale;
}

// tanh's odd Taylor series to x^17, used below |x| = 0.625.
[[gnu::always_inline]] inline float tanhSeries(float x)
{
    const float x2 = x * x;
    float s = 443861162.0f / 1856156927625.0f;
    s = s * x2 - 929569.0f / 638512875.0f;
    s = s * x2 + 21844.0f / 6081075.0f;
    s = s * x2 - 1382.0f / 155925.0f;
    s = s * x2 + 62.0f / 2835.0f;
    s = s * x2 - 17.0f / 315.0f;
    s = s * x2 + 2.0f / 15.0f;
    s = s * x2 - 1.0f / 3.0f;
    return x + x * x2 * s;
}

// sin(t) for |t| ≤ π/2 by its Taylor series to the 13th power.
[[gnu::always_inline]] inline float sinQuarterTurn(float t)
{
    const float t2 = t * t;
    float p = 1.0f / 6227020800.0f;
    p = p * t2 - 1.0f / 39916800.0f;
    p = p * t2 + 1.0f / 362880.0f;
    p = p * t2 - 1.0f / 5040.0f;
    p = p * t2 + 1.0f / 120.0f;
    p = p * t2 - 1.0f / 6.0f;
    return t + t * t2 * p;
}

// tanh(x) within 2.3 ulp (1.4e-7) of the exact value for every float; exactly ±1 beyond ±9, NaN
// for NaN.
// Below |x| = 0.625 the odd Taylor series to x^17; above it 1 - 2 / (e^(2|x|) + 1).
inline float tanh(float x)
{
    const float a = std::fabs(x);
    const float small = tanhSeries(x);
    const float e = exp2Positive(2.88539008f * (a < 12.0f ? a : 12.0f)); // e^(2|x|)
    const float large = std::copysign(1.0f - 2.0f / (e + 1.0f), x);
    const float r = a < 0.625f ? small : large;
    return x == x ? r : x;
}

// sin(2π × turns) within 2 ulp (1.2e-7) for |turns| < 2^20. The phase is folded into a quarter
// turn around 0 and the sine's Taylor series is taken to the 13th power.
inline float sinTurns(float turns)
{
    const float shifted = turns + 0.5f;
    int k = static_cast<int>(shifted);
    k -= shifted < static_cast<float>(k) ? 1 : 0; // floor for negative phases
    float r = turns - static_cast<float>(k);      // -0.5 .. 0.5
    r = r > 0.25f ? 0.5f - r : (r < -0.25f ? -0.5f - r : r);
    return sinQuarterTurn(6.28318531f * r); // |t| ≤ π/2
}
// The two functions above for count values at once (count a multiple of 4), returning exactly
// the same results. Written as short loops over four local values in which every arithmetic
// step runs for all four and only the choices between finished results are conditional, so the
// compiler keeps the four side by side in one vector register (with trapping math it will not
// vectorise arithmetic that only runs on one side of a branch). out may be in. Always inlined:
// the constants then stay in registers across the caller's loop.
[[gnu::always_inline]] inline void tanhBlock(const float* in, float* out, int count)
{
    for (int g = 0; g < count; g += 4)
    {
        alignas(16) float x[4], small[4], large[4], held[4];
        for (int l = 0; l < 4; ++l)
            x[l] = in[g + l];
        for (int l = 0; l < 4; ++l)
        {
            const float a = std::fabs(x[l]);
            held[l] = a < 12.0f ? a : 12.0f;
        }
        for (int l = 0; l < 4; ++l)
            small[l] = tanhSeries(x[l]);
        for (int l = 0; l < 4; ++l)
        {
            const float e = exp2Positive(2.88539008f * held[l]); // e^(2|x|)
            large[l] = std::copysign(1.0f - 2.0f / (e + 1.0f), x[l]);
        }
        for (int l = 0; l < 4; ++l)
        {
            const float r = std::fabs(x[l]) < 0.625f ? small[l] : large[l];
            out[g + l] = x[l] == x[l] ? r : x[l];
        }
    }
}

[[gnu::always_inline]] inline void sinTurnsBlock(const float* turns, float* out, int count)
{
    for (int g = 0; g < count; g += 4)
    {
        alignas(16) float x[4], shifted[4], r[4], up[4], down[4];
        alignas(16) int k[4];
        for (int l = 0; l < 4; ++l)
            x[l] = turns[g + l];
        for (int l = 0; l < 4; ++l)
        {
            shifted[l] = x[l] + 0.5f;
            k[l] = static_cast<int>(shifted[l]);
        }
        for (int l = 0; l < 4; ++l)
        {
            const int whole = k[l] - (shifted[l] < static_cast<float>(k[l]) ? 1 : 0); // floor
            r[l] = x[l] - static_cast<float>(whole);                                  // -0.5 .. 0.5
            up[l] = 0.5f - r[l];
            down[l] = -0.5f - r[l];
        }
        for (int l = 0; l < 4; ++l)
        {
            const float folded = r[l] > 0.25f ? up[l] : (r[l] < -0.25f ? down[l] : r[l]);
            out[g + l] = sinQuarterTurn(6.28318531f * folded);
        }
    }
}
} // namespace mirva::dsp
