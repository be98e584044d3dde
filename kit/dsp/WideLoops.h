// Loops built twice on x86-64: for any processor (SSE2, four floats a step) and for processors
// with AVX2 (eight floats or four doubles a step), picked at run time. The body is written once
// as an always-inline function; a thin wrapper marked MIRVA_WIDE inlines it and so compiles it for
// AVX2. AVX2 here brings no fused multiply-add, so every lane computes exactly what the portable
// build computes: the choice changes the speed, never the output.
#pragma once

namespace mirva::dsp
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define MIRVA_WIDE_LOOPS 1
#define MIRVA_LOOP_BODY __attribute__((always_inline)) inline
#define MIRVA_WIDE __attribute__((target("avx2")))

// Whether this processor runs the AVX2 builds.
inline bool wideLoopsAvailable()
{
    return __builtin_cpu_supports("avx2");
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
} // namespace mirva::dsp
