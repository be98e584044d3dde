// The last stages of the signal path: warm drive above 0 dB, DC blocker, peak limiter and the
// soft clipper that keeps every output sample within ±1.5.
#pragma once

#include "kit/dsp/FastMath.h"

#include <algorithm>
#include <cmath>

namespace ashfen
{
// Asymmetric tanh drive, set per sample from the smoothed mix 0..1 (0 at 0 dB and below, full at
// +6 dB) and shared by both channels. The bias b makes the curve asymmetric; the 1 / (1 - t²)
// scale keeps its slope at 1 for small signals.
struct Drive
{
    bool active = false;
    float b = 0.0f, t = 0.0f, k = 1.0f, m = 0.0f;
    float mix = -1.0f; // the mix the curve was set for; a settled smoother sets the same one again

    void set(float newMix)
    {
        if (newMix == mix)
            return;
        mix = newMix;
        active = mix > 0.0005f;
        if (!active)
            return;
        b = 0.3f * mix;
        t = mirva::dsp::tanh(b);
        k = 1.0f / (1.0f - t * t);
        m = std::min(4.0f * mix, 1.0f);
    }

    inline float apply(float y) const { return active ? y + m * ((mirva::dsp::tanh(b + y) - t) * k - y) : y; }
};

// Above ±1 the excess is bent by tanh into at most 0.5 more.
inline float softClip(float y)
{
    const float a = std::fabs(y);
    if (a <= 1.0f)
        return y;
    return std::copysign(1.0f + 0.5f * mirva::dsp::tanh(2.0f * (a - 1.0f)), y);
}

// The same over n samples in place; a run within ±1 (as nearly always) passes with one test per
// sample, four at a time, and no branch. NaN counts as out of range and goes through the
// per-sample curve.
inline void softClip(float* y, int n)
{
    using namespace mirva::dsp;
    Vec4i beyond{}; // all ones in a lane where some sample it took is not within ±1
    int j = 0;
    for (; j + 4 <= n; j += 4)
        beyond |= ~(abs4(load4(y + j)) <= splat4(1.0f));
    bool within = !anyLane(beyond);
    for (; j < n; ++j)
        within &= std::fabs(y[j]) <= 1.0f;
    if (within)
        return;
    for (int k = 0; k < n; ++k)
        y[k] = softClip(y[k]);
}

// One-pole DC blocker with its pole at 0.9995 (about 3.8 Hz at 48 kHz).
struct DcBlocker
{
    float in = 0.0f, out = 0.0f;

    void reset() { in = out = 0.0f; }

    inline float process(float y)
    {
        const float o = y - in + 0.9995f * out;
        in = y;
        out = o;
        if (std::isfinite(o))
            return o;
        // A memory that overflowed would silence the output for good: start again from rest.
        in = out = 0.0f;
        return 0.0f;
    }
};

// Both channels' blockers over n samples, x in, y out. The plain recursion runs first; only when
// an output came out non-finite (an overflow, so never in practice) is the chunk run again sample
// by sample from the saved memories, restarting at the sample where it happened, as process() does.
inline void blockDc(DcBlocker (&dc)[2], const float (*x)[64], float (*y)[64], int n)
{
    float in0 = dc[0].in, out0 = dc[0].out, in1 = dc[1].in, out1 = dc[1].out;
    float probe = 0.0f; // stays 0 while every output is finite
    for (int j = 0; j < n; ++j)
    {
        out0 = x[0][j] - in0 + 0.9995f * out0;
        out1 = x[1][j] - in1 + 0.9995f * out1;
        in0 = x[0][j];
        in1 = x[1][j];
        y[0][j] = out0;
        y[1][j] = out1;
        probe += (out0 - out0) + (out1 - out1);
    }
    if (probe == 0.0f)
    {
        dc[0].in = in0;
        dc[0].out = out0;
        dc[1].in = in1;
        dc[1].out = out1;
        return;
    }
    for (int j = 0; j < n; ++j)
    {
        y[0][j] = dc[0].process(x[0][j]);
        y[1][j] = dc[1].process(x[1][j]);
    }
}

// Stereo-linked peak limiter: instant attack, a 120 ms release time constant, ceiling 0.89.
struct Limiter
{
public:
    float envelope = 0.0f;
    float release = 1.0f; // per-sample decay factor of the envelope

    void prepare(double sampleRate)
    {
        release = static_cast<float>(1.0 - 1.0 / (0.12 * sampleRate));
        envelope = 0.0f;
    }

    inline void process(float& l, float& r)
    {
        const float pl = std::isfinite(l) ? std::fabs(l) : 0.0f;
        const float pr = std::isfinite(r) ? std::fabs(r) : 0.0f;
        follow(l, r, pl, pr);
    }

    // n samples of both channels that are known to be finite (the DC blocker's output), in place.
    // Afterwards every sample is within ±0.89, so the soft clipper has nothing to do.
    inline void processFinite(float* l, float* r, int n)
    {
        for (int j = 0; j < n; ++j)
            follow(l[j], r[j], std::fabs(l[j]), std::fabs(r[j]));
    }

    // n samples of silence: the envelope releases as it would over them.
    inline void rest(int n)
    {
        for (int j = 0; j < n; ++j)
            envelope = std::max(0.0f, envelope * release);
    }

private:
    inline void follow(float& l, float& r, float pl, float pr)
    {
        envelope = std::max(std::max(pl, pr), envelope * release);
        if (envelope > 0.89f)
        {
            const float g = 0.89f / envelope;
            l *= g;
            r *= g;
        }
    }
};
} // namespace ashfen
