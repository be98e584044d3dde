// The tape delay held to the plain model in tests/reference: delay times and sync, wear, the
// repeat filter, feedback and the time glide, at 44.1, 48 and 96 kHz (and at 32 kHz, where the
// 18 kHz low-pass is held under 0.45 of the rate), in the chunks the engine
// runs it in (and in odd ones at 48 kHz), in both builds of its loops.
#include "engine/EngineParams.h"
#include "engine/TapeDelay.h"
#include "reference/TapeDelay.h"

#include "reference/Compare.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace
{
using ashfen::reference::chunksAt;
using ashfen::reference::differenceDb;
using ashfen::reference::Stereo;

struct Knobs
{
    float time, feedback, wear, filter;
};

// One line per case: the knobs for the first half and for the rest of the render, its length,
// and the largest difference from the model allowed, as its RMS relative to the model's in dB.
struct Case
{
    const char* name;
    Knobs first, then;
    double seconds;
    double inputCutoff; // Hz of a one-pole low-pass on the input noise, 0 none
    double toleranceDb;
};

// The engine differs from the model in rounding only: fused steps in the AVX2 build, tanh and
// sine within 2 ulp, and the float sum of the delay and its wow and flutter taken in another
// order. That sum is where the difference shows: a read position of 2400 samples (50 ms) has a
// last place of 2.4e-4 samples, which on white noise is about −70 dB of the signal; without wow
// the positions are the same and only the float floor is left. The 2 s case reads 96000 to
// 192000 samples back (a last place of 0.008 to 0.016): it gets noise low-passed at 500 Hz,
// whose slower slopes keep that near −62 dB.
const Case kCases[] = {
    {"clean short repeats", {0.03f, 0.5f, 0, 0}, {0.03f, 0.5f, 0, 0}, 0.25, 0, -95},
    {"time below the 10 ms floor", {0.005f, 0.4f, 0, 0}, {0.005f, 0.4f, 0, 0}, 0.15, 0, -95},
    {"fully worn: wow, flutter, 3 kHz tone, drive 3.5",
     {0.05f, 0.6f, 1, 0},
     {0.05f, 0.6f, 1, 0},
     0.4,
     0,
     -60},
    {"half worn", {0.04f, 0.7f, 0.5f, 0}, {0.04f, 0.7f, 0.5f, 0}, 0.3, 0, -60},
    {"dark repeats", {0.03f, 0.8f, 0.2f, -1}, {0.03f, 0.8f, 0.2f, -1}, 0.3, 0, -60},
    {"thin repeats", {0.03f, 0.8f, 0.2f, 1}, {0.03f, 0.8f, 0.2f, 1}, 0.3, 0, -60},
    {"filter jumps from dark to thin", {0.03f, 0.8f, 0, -1}, {0.03f, 0.8f, 0, 1}, 0.3, 0, -95},
    {"part-way filter settings", {0.03f, 0.8f, 0.3f, -0.37f}, {0.03f, 0.8f, 0.3f, 0.55f}, 0.3, 0, -60},
    {"feedback at the top builds to the tanh", {0.02f, 1, 0.3f, 0}, {0.02f, 1, 0.3f, 0}, 0.5, 0, -60},
    {"feedback at the top, unworn: the repeats ride the tanh",
     {0.02f, 1, 0, 0},
     {0.02f, 1, 0, 0},
     0.6,
     0,
     -95},
    {"no feedback: one repeat", {0.06f, 0, 0.8f, 0}, {0.06f, 0, 0.8f, 0}, 0.2, 0, -60},
    {"time glides up and bends the repeats", {0.04f, 0.6f, 0.4f, 0}, {0.12f, 0.6f, 0.4f, 0}, 0.4, 0, -60},
    {"time glides down", {0.2f, 0.6f, 0, 0}, {0.03f, 0.6f, 0, 0}, 0.45, 0, -95},
    {"tape wears mid-render", {0.05f, 0.7f, 0, 0}, {0.05f, 0.7f, 1, 0}, 0.4, 0, -60},
    {"longest time with full wow", {2.5f, 0.5f, 1, 0}, {2.5f, 0.5f, 1, 0}, 2.25, 500, -55},
};

// Deterministic noise in [-0.5, 0.5).
struct Noise
{
    uint32_t x;
    float next()
    {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return (float)(x & 0xFFFFFF) / 16777216.0f - 0.5f;
    }
};

// Noise in the first 30 %, different in each channel, then silence for the repeats.
Stereo input(std::size_t n, double cutoff, double rate)
{
    Stereo s{std::vector<float>(n, 0.0f), std::vector<float>(n, 0.0f)};
    Noise a{0x1234u}, b{0x9876u};
    const float coef = cutoff > 0 ? (float)(1 - std::exp(-2 * 3.141592653589793 * cutoff / rate)) : 1.0f;
    float l = 0, r = 0;
    for (std::size_t i = 0; i < n * 3 / 10; ++i)
    {
        s.l[i] = l += (a.next() - l) * coef;
        s.r[i] = r += (b.next() - r) * coef;
    }
    return s;
}

const Knobs& knobsAt(const Case& c, std::size_t at, std::size_t n)
{
    return at < n / 2 ? c.first : c.then;
}

// The engine's unit, driven as the effects section drives it: set, then the time glide and
// phases, the modulation and the step, once per chunk.
Stereo renderEngine(const Case& c, double rate, int chunk, bool wide)
{
    ashfen::fx::TapeDelay d;
    d.prepare(rate);
    d.useWideLoops(wide);
    const std::size_t n = (std::size_t)(c.seconds * rate);
    const Stereo in = input(n, c.inputCutoff, rate);
    Stereo out{std::vector<float>(n), std::vector<float>(n)};
    for (std::size_t p = 0; p < n; p += (std::size_t)chunk)
    {
        const int m = (int)std::min<std::size_t>((std::size_t)chunk, n - p);
        const Knobs& k = knobsAt(c, p, n);
        d.set(k.time, k.feedback, k.wear, k.filter);
        ashfen::fx::TapeDelay::Motion motion;
        alignas(16) float modL[64], modR[64];
        d.advance(m, motion);
        d.modulate(motion, m, modL, modR);
        d.step(in.l.data() + p, in.r.data() + p, modL, modR, motion, out.l.data() + p, out.r.data() + p, m);
    }
    return out;
}

Stereo renderModel(const Case& c, double rate, int chunk)
{
    ashfen::reference::TapeDelay d;
    d.prepare(rate);
    const std::size_t n = (std::size_t)(c.seconds * rate);
    const Stereo in = input(n, c.inputCutoff, rate);
    Stereo out{std::vector<float>(n), std::vector<float>(n)};
    for (std::size_t i = 0; i < n; ++i)
    {
        if (i % (std::size_t)chunk == 0)
        {
            const Knobs& k = knobsAt(c, i, n);
            d.set(k.time, k.feedback, k.wear, k.filter);
        }
        d.process(in.l[i], in.r[i], out.l[i], out.r[i]);
    }
    return out;
}

TEST(ReferenceTapeDelay, EngineFollowsThePlainModel)
{
    for (const Case& c : kCases)
        for (double rate : {32000.0, 44100.0, 48000.0, 96000.0})
            for (int chunk : chunksAt(rate))
            {
                const Stereo model = renderModel(c, rate, chunk);
                for (bool wide : {false, true})
                {
                    const double db = differenceDb(renderEngine(c, rate, chunk, wide), model);
                    EXPECT_LT(db, c.toleranceDb) << c.name << " at " << rate << " Hz, chunks of " << chunk
                                                 << (wide ? ", AVX2" : ", portable");
                }
            }
}

// Delay time knob to seconds, free and synced, with the tempo floor; knob values sit clear of
// the boundaries between divisions.
TEST(ReferenceTapeDelay, DelayTimeFromTheKnob)
{
    struct TimeCase
    {
        float knob;
        bool sync;
        double bpm;
    };
    const TimeCase cases[] = {
        {0, false, 120},     {0.25f, false, 120}, {0.5f, false, 90},  {0.6f, false, 120}, {1, false, 120},
        {-0.5f, false, 120}, {1.5f, false, 120},  {0, true, 120},     {0.05f, true, 120}, {0.1f, true, 120},
        {0.2f, true, 120},   {0.3f, true, 120},   {0.4f, true, 120},  {0.5f, true, 120},  {0.6f, true, 120},
        {0.7f, true, 120},   {0.8f, true, 120},   {0.88f, true, 120}, {0.95f, true, 120}, {1, true, 120},
        {0.5f, true, 5},     {0.5f, true, 20},    {0.5f, true, 173},  {1, true, 30},      {-1, true, 120},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(ashfen::delaySeconds(c.knob, c.sync, c.bpm),
                    ashfen::reference::delayTimeSeconds(c.knob, c.sync, c.bpm),
                    1e-6 * ashfen::reference::delayTimeSeconds(c.knob, c.sync, c.bpm))
            << c.knob << (c.sync ? " synced at " : " free at ") << c.bpm;
}
} // namespace
