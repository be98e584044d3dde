// Loops built twice on x86-64: for any processor (SSE2, four floats a step) and for processors
// with AVX2 and FMA (eight floats or four doubles a step), picked at run time. The body is written
// once as an always-inline function; a thin wrapper marked MIRVA_WIDE inlines it and so compiles
// it for AVX2 with fused multiply-add. The compiler fuses a * b + c into one step rounded once,
// so the wide build agrees with the portable one to rounding, not to the bit (the tests bound
// the difference); the fused steps also shorten a sample's chain through a feedback loop.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h> // declares the AVX builtins for the functions built for AVX2
#endif

namespace mirva::dsp
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define MIRVA_WIDE_LOOPS 1
#define MIRVA_LOOP_BODY __attribute__((always_inline)) inline
#define MIRVA_WIDE __attribute__((target("avx2,fma")))

// Whether this processor runs the AVX2 builds (every processor with AVX2 that we know of has FMA
// too, but neither implies the other).
inline bool wideLoopsAvailable()
{
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}
#else
#define MIRVA_WIDE_LOOPS 0
#define MIRVA_LOOP_BODY inline
#define MIRVA_WIDE

inline bool wideLoopsAvailable()
{
    return false;
}
#endif

// Four floats or ints as one value of the compiler's vector type (GCC and clang; SSE2 on
// x86-64, VEX-encoded in the AVX2 builds). Each lane computes what the scalar expression computes
// (in the AVX2 builds with the same fused steps); a comparison gives a lane mask of all ones or
// all zeros.
typedef float Vec4f __attribute__((vector_size(16)));
typedef std::int32_t Vec4i __attribute__((vector_size(16)));

[[gnu::always_inline]] inline Vec4f load4(const float* p)
{
    Vec4f v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

[[gnu::always_inline]] inline Vec4i load4(const std::int32_t* p)
{
    Vec4i v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

[[gnu::always_inline]] inline void store4(float* p, Vec4f v)
{
    std::memcpy(p, &v, sizeof v);
}

[[gnu::always_inline]] inline void store4(std::int32_t* p, Vec4i v)
{
    std::memcpy(p, &v, sizeof v);
}

// Eight floats as one value: one AVX register in the AVX2 builds, two SSE2 registers in the
// portable one (the compiler splits each step), the same arithmetic either way.
// Only for always-inline code: passed between real functions they would change the calling
// convention with the instruction set, which GCC warns of (-Wpsabi) at every such signature.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
#endif
typedef float Vec8f __attribute__((vector_size(32)));
typedef std::int32_t Vec8i __attribute__((vector_size(32)));
typedef double Vec4d __attribute__((vector_size(32)));
typedef std::int64_t Vec4l __attribute__((vector_size(32)));

// Four or eight lanes from p and back, by the type asked for.
template <typename V>
[[gnu::always_inline]] inline V loadLanes(const float* p)
{
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename V>
[[gnu::always_inline]] inline void storeLanes(float* p, V v)
{
    std::memcpy(p, &v, sizeof v);
}

// a < b and a <= b lane by lane, as masks of all ones or all zeros. Eight lanes in the portable
// build (Wide false) are compared by halves: GCC compares them one lane at a time there.
template <bool Wide>
[[gnu::always_inline]] inline Vec4i less(Vec4f a, Vec4f b)
{
    return a < b;
}

template <bool Wide>
[[gnu::always_inline]] inline Vec4i lessEqual(Vec4f a, Vec4f b)
{
    return a <= b;
}

template <bool Wide>
[[gnu::always_inline]] inline Vec8i less(Vec8f a, Vec8f b)
{
    if constexpr (Wide)
        return a < b;
    else
        return __builtin_shufflevector(__builtin_shufflevector(a, a, 0, 1, 2, 3) < __builtin_shufflevector(b, b, 0, 1, 2, 3),
                                       __builtin_shufflevector(a, a, 4, 5, 6, 7) < __builtin_shufflevector(b, b, 4, 5, 6, 7),
                                       0, 1, 2, 3, 4, 5, 6, 7);
}

template <bool Wide>
[[gnu::always_inline]] inline Vec8i lessEqual(Vec8f a, Vec8f b)
{
    if constexpr (Wide)
        return a <= b;
    else
        return __builtin_shufflevector(__builtin_shufflevector(a, a, 0, 1, 2, 3) <= __builtin_shufflevector(b, b, 0, 1, 2, 3),
                                       __builtin_shufflevector(a, a, 4, 5, 6, 7) <= __builtin_shufflevector(b, b, 4, 5, 6, 7),
                                       0, 1, 2, 3, 4, 5, 6, 7);
}

// Per lane: mask ? a : b, the mask (M, the lanes' integer type) all ones or all zeros, as bit
// operations: the compiler's own ?: on eight lanes goes lane by lane in the portable build.
template <typename M, typename V>
[[gnu::always_inline]] inline V select(M mask, V a, V b)
{
    static_assert(sizeof(M) == sizeof(V));
    M x, y;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    const M r = (x & mask) | (y & ~mask);
    V v;
    std::memcpy(&v, &r, sizeof v);
    return v;
}
// The lower and upper four of eight lanes, and eight from two fours.
[[gnu::always_inline]] inline Vec4f lowHalf(Vec8f v)
{
    return __builtin_shufflevector(v, v, 0, 1, 2, 3);
}

[[gnu::always_inline]] inline Vec4f highHalf(Vec8f v)
{
    return __builtin_shufflevector(v, v, 4, 5, 6, 7);
}

[[gnu::always_inline]] inline Vec8f joined(Vec4f low, Vec4f high)
{
    return __builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

[[gnu::always_inline]] inline Vec4f select4(Vec4i mask, Vec4f a, Vec4f b)
{
    return select(mask, a, b);
}

// Lanes as the scalar expression named computes them (the same comparisons in the same order, so
// the same result for every input, NaN included).
[[gnu::always_inline]] inline Vec4f splat4(float v)
{
    return Vec4f{v, v, v, v};
}

[[gnu::always_inline]] inline Vec4i splat4(int v)
{
    return Vec4i{v, v, v, v};
}

[[gnu::always_inline]] inline Vec4f abs4(Vec4f v) // std::fabs
{
    Vec4i bits;
    std::memcpy(&bits, &v, sizeof bits);
    bits &= 0x7fffffff;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// The processor's max and min give their second operand unless the first is greater (less):
// b > a ? b : a is std::max's a < b ? b : a, so the same lanes, signed zeros and NaN alike.
[[gnu::always_inline]] inline Vec4f max4(Vec4f a, Vec4f b) // std::max(a, b)
{
#if MIRVA_WIDE_LOOPS
    return __builtin_ia32_maxps(b, a);
#else
    return select4(a < b, b, a);
#endif
}

[[gnu::always_inline]] inline Vec4f min4(Vec4f a, Vec4f b) // std::min(a, b)
{
#if MIRVA_WIDE_LOOPS
    return __builtin_ia32_minps(b, a);
#else
    return select4(b < a, b, a);
#endif
}

// std::clamp(x, lo, hi) lane by lane, four or eight lanes (a NaN stays NaN, as there): on x86-64
// max4 and min4 (or their eight-lane forms), lo > x ? lo : x, then hi < that ? hi : that,
// std::clamp's comparisons.
template <bool Wide, typename V>
[[gnu::always_inline]] inline V clampLanes(V x, V lo, V hi)
{
#if MIRVA_WIDE_LOOPS
    if constexpr (sizeof(V) == sizeof(Vec4f))
        return min4(max4(x, lo), hi);
#if !defined(__clang__) // clang takes AVX builtins only in functions built for AVX
    else if constexpr (Wide)
        return __builtin_ia32_minps256(hi, __builtin_ia32_maxps256(lo, x));
#endif
    else
        return joined(clampLanes<Wide>(lowHalf(x), lowHalf(lo), lowHalf(hi)),
                      clampLanes<Wide>(highHalf(x), highHalf(lo), highHalf(hi)));
#else
    const V m = select(less<Wide>(x, lo), lo, x);
    return select(less<Wide>(hi, m), hi, m);
#endif
}

template <bool Wide, typename V>
[[gnu::always_inline]] inline V clampLanes(V x, float low, float high)
{
    return clampLanes<Wide>(x, V{} + low, V{} + high);
}

// Whether every lane of a comparison's mask is all ones.
[[gnu::always_inline]] inline bool allLanes(Vec4i mask)
{
#if MIRVA_WIDE_LOOPS
    Vec4f bits;
    std::memcpy(&bits, &mask, sizeof bits);
    return __builtin_ia32_movmskps(bits) == 15; // the four sign bits at once
#else
    return (mask[0] & mask[1] & mask[2] & mask[3]) != 0;
#endif
}

// Whether any lane of a comparison's mask is all ones.
[[gnu::always_inline]] inline bool anyLane(Vec4i mask)
{
#if MIRVA_WIDE_LOOPS
    Vec4f bits;
    std::memcpy(&bits, &mask, sizeof bits);
    return __builtin_ia32_movmskps(bits) != 0;
#else
    return (mask[0] | mask[1] | mask[2] | mask[3]) != 0;
#endif
}

// A four by four block transposed in place: row r of (m0, m1, m2, m3) becomes column r.
[[gnu::always_inline]] inline void transpose(Vec4f& m0, Vec4f& m1, Vec4f& m2, Vec4f& m3)
{
    const Vec4f t0 = __builtin_shufflevector(m0, m1, 0, 4, 1, 5);
    const Vec4f t1 = __builtin_shufflevector(m2, m3, 0, 4, 1, 5);
    const Vec4f t2 = __builtin_shufflevector(m0, m1, 2, 6, 3, 7);
    const Vec4f t3 = __builtin_shufflevector(m2, m3, 2, 6, 3, 7);
    m0 = __builtin_shufflevector(t0, t1, 0, 1, 4, 5);
    m1 = __builtin_shufflevector(t0, t1, 2, 3, 6, 7);
    m2 = __builtin_shufflevector(t2, t3, 0, 1, 4, 5);
    m3 = __builtin_shufflevector(t2, t3, 2, 3, 6, 7);
}

// Four rows of four: the values rows[r][at + c] go to out[c][column + r].
[[gnu::always_inline]] inline void transpose4(const float* const* rows, int at, float (*out)[8], int column)
{
    Vec4f m0 = load4(rows[0] + at), m1 = load4(rows[1] + at), m2 = load4(rows[2] + at), m3 = load4(rows[3] + at);
    transpose(m0, m1, m2, m3);
    store4(out[0] + column, m0);
    store4(out[1] + column, m1);
    store4(out[2] + column, m2);
    store4(out[3] + column, m3);
}

// The other way: in[r][column + c] go to rows[c][at + r].
[[gnu::always_inline]] inline void transpose4Back(const float (*in)[8], int column, float* const* rows, int at)
{
    Vec4f m0 = load4(in[0] + column), m1 = load4(in[1] + column), m2 = load4(in[2] + column), m3 = load4(in[3] + column);
    transpose(m0, m1, m2, m3);
    store4(rows[0] + at, m0);
    store4(rows[1] + at, m1);
    store4(rows[2] + at, m2);
    store4(rows[3] + at, m3);
}
} // namespace mirva::dsp
