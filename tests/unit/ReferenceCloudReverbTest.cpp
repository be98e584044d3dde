// The cloud reverb held to the plain model in tests/reference: room size and its glide, decay,
// tone and the pitch shifter (its feed filter, window and level), at 44.1, 48 and 96 kHz, in the
// chunks the engine runs it in (and in odd ones at 48 kHz), in both builds of its loops; and the effects
// section (both delays, the second feeding the reverb, the returns and the runaway guard) held to
// the model units chained sample by sample.
#include "engine/CloudReverb.h"
#include "engine/EffectSection.h"
#include "engine/EngineParams.h"
#include "reference/CloudReverb.h"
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
    float size, decay, tone;
    int pitch;
};

// One line per case: the knobs for the first half and for the rest of the render, its length,
// and the largest difference from the model allowed, as its RMS relative to the model's in dB.
struct Case
{
    const char* name;
    Knobs first, then;
    double seconds;
    double toleranceDb;
};

// The engine differs from the model in rounding only (fused steps in the AVX2 build, sines and
// tanh within 2 ulp), and most in the lines' read positions: the float product of a line's
// length and the room, less the sway, taken in another order. At 2000 to 4400 samples its last
// place is 2.4e-4 to 4.9e-4 samples, which on the white-noise burst is −80 to −90 dB of the
// signal (twice the lengths at 96 kHz); −75 dB leaves room for that and for a shifted tail read
// through moving taps, while a wrong constant in the room, decay, tone or shifter moves the
// tail by far more.
const Case kCases[] = {
    {"default room, plain reverb", {0.6f, 0.5f, 0.5f, 0}, {0.6f, 0.5f, 0.5f, 0}, 0.2, -75},
    {"smallest room, shortest decay", {0, 0, 0.5f, 0}, {0, 0, 0.5f, 0}, 0.15, -75},
    {"largest room, 30 s decay", {1, 1, 0.5f, 0}, {1, 1, 0.5f, 0}, 0.25, -75},
    {"part-way size and decay", {0.3f, 0.7f, 0.5f, 0}, {0.3f, 0.7f, 0.5f, 0}, 0.2, -75},
    {"dark tone", {0.6f, 0.8f, 0, 0}, {0.6f, 0.8f, 0, 0}, 0.2, -75},
    {"bright tone", {0.6f, 0.8f, 1, 0}, {0.6f, 0.8f, 1, 0}, 0.2, -75},
    {"room grows mid-render and glides", {0.1f, 0.7f, 0.5f, 0}, {1, 0.7f, 0.5f, 0}, 0.25, -75},
    {"room shrinks mid-render", {1, 0.7f, 0.5f, 0}, {0.05f, 0.7f, 0.5f, 0}, 0.25, -75},
    {"octave up every pass", {0.6f, 0.8f, 0.6f, 12}, {0.6f, 0.8f, 0.6f, 12}, 0.25, -75},
    {"octave down every pass", {0.6f, 0.8f, 0.6f, -12}, {0.6f, 0.8f, 0.6f, -12}, 0.25, -75},
    {"a fifth up, long decay", {0.8f, 1, 0.7f, 7}, {0.8f, 1, 0.7f, 7}, 0.25, -75},
    {"a fourth down, short decay", {0.4f, 0.2f, 0.3f, -5}, {0.4f, 0.2f, 0.3f, -5}, 0.2, -75},
    {"a semitone, small room", {0.15f, 0.6f, 0.5f, 1}, {0.15f, 0.6f, 0.5f, 1}, 0.2, -75},
    {"pitch beyond the octave is held to it", {0.6f, 0.8f, 0.6f, 24}, {0.6f, 0.8f, 0.6f, -30}, 0.25, -75},
    {"shifter switched on mid-render", {0.6f, 0.9f, 0.6f, 0}, {0.6f, 0.9f, 0.6f, 3}, 0.25, -75},
    {"shifter switched off mid-render", {0.6f, 0.9f, 0.6f, -7}, {0.6f, 0.9f, 0.6f, 0}, 0.25, -75},
};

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

// A 40 ms noise burst, different in each channel, then the tail.
Stereo input(std::size_t n, double rate)
{
    Stereo s{std::vector<float>(n, 0.0f), std::vector<float>(n, 0.0f)};
    Noise a{0x4321u}, b{0x5678u};
    for (std::size_t i = 0; i < std::min(n, (std::size_t)(0.04 * rate)); ++i)
    {
        s.l[i] = a.next();
        s.r[i] = b.next();
    }
    return s;
}

const Knobs& knobsAt(const Case& c, std::size_t at, std::size_t n)
{
    return at < n / 2 ? c.first : c.then;
}

Stereo renderEngine(const Case& c, double rate, int chunk, bool wide)
{
    ashfen::fx::CloudReverb r;
    r.prepare(rate);
    r.useWideLoops(wide);
    const std::size_t n = (std::size_t)(c.seconds * rate);
    const Stereo in = input(n, rate);
    Stereo out{std::vector<float>(n), std::vector<float>(n)};
    for (std::size_t p = 0; p < n; p += (std::size_t)chunk)
    {
        const int m = (int)std::min<std::size_t>((std::size_t)chunk, n - p);
        const Knobs& k = knobsAt(c, p, n);
        r.set(k.size, k.decay, k.tone, k.pitch);
        r.processBlock(in.l.data() + p, in.r.data() + p, out.l.data() + p, out.r.data() + p, m);
    }
    return out;
}

Stereo renderModel(const Case& c, double rate, int chunk)
{
    ashfen::reference::CloudReverb r;
    r.prepare(rate);
    const std::size_t n = (std::size_t)(c.seconds * rate);
    const Stereo in = input(n, rate);
    Stereo out{std::vector<float>(n), std::vector<float>(n)};
    for (std::size_t i = 0; i < n; ++i)
    {
        if (i % (std::size_t)chunk == 0)
        {
            const Knobs& k = knobsAt(c, i, n);
            r.set(k.size, k.decay, k.tone, k.pitch);
        }
        r.process(in.l[i], in.r[i], out.l[i], out.r[i]);
    }
    return out;
}

TEST(ReferenceCloudReverb, EngineFollowsThePlainModel)
{
    for (const Case& c : kCases)
        for (double rate : {44100.0, 48000.0, 96000.0})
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

// The section's lanes: which get signal and when, the knobs, the return gains.
struct SectionCase
{
    const char* name;
    bool delayLane, bothLane, reverbLane;
    float amplitude;   // of the lanes' noise
    double soundUntil; // the lanes carry noise up to this share of the render …
    double soundAgain; // … and again from this share (1: not again)
    ashfen::fx::EffectSection::Knobs knobs;
    float delayGain, reverbGain;
    double seconds;
    double toleranceDb;
    double onlyRate = 0; // a long render runs at this rate only (0: at every rate)
};

// As the units' own tables (the delays' read positions with wow set the floor, about −70 dB):
// rounding only. A runaway clears both sides on the same sample, so it leaves no difference of
// its own.
const SectionCase kSection[] = {
    {"delay lane only",
     true,
     false,
     false,
     0.5f,
     0.3,
     1,
     {0.03f, 0.6f, 0.5f, 0, 0.6f, 0.5f, 0.5f, 0},
     0.8f,
     0.5f,
     0.2,
     -60},
    {"both lane: the second delay into the reverb",
     false,
     true,
     false,
     0.5f,
     0.3,
     1,
     {0.04f, 0.5f, 0.3f, -0.4f, 0.7f, 0.7f, 0.4f, 5},
     0.6f,
     0.7f,
     0.35,
     -60},
    {"reverb lane only",
     false,
     false,
     true,
     0.5f,
     0.2,
     1,
     {0.05f, 0.5f, 0.3f, 0, 0.5f, 0.6f, 0.5f, -12},
     0.6f,
     0.7f,
     0.2,
     -60},
    {"every lane, worn tape, octave up",
     true,
     true,
     true,
     0.4f,
     0.25,
     1,
     {0.07f, 0.8f, 1, 0.3f, 0.8f, 0.9f, 0.6f, 12},
     0.7f,
     0.6f,
     0.35,
     -60},
    {"delays run dry, then sound again",
     true,
     true,
     false,
     0.5f,
     0.02,
     0.94,
     {0.02f, 0, 0.2f, 0, 0.2f, 0, 0.5f, 0},
     0.9f,
     0.3f,
     2.4,
     -60,
     44100},
    {"a runaway return clears the section",
     true,
     true,
     true,
     90,
     0.5,
     1,
     {0.02f, 1, 0.6f, 0, 0.6f, 0.5f, 0.5f, 4},
     1,
     1,
     0.15,
     -60},
};

using SectionLanes = float[2][64];

void lanesFor(const SectionCase& c, std::size_t at, std::size_t n, int m, Noise& noise, SectionLanes& delay,
              SectionLanes& both, SectionLanes& reverb)
{
    for (int j = 0; j < m; ++j)
    {
        const double t = (double)(at + (std::size_t)j) / (double)n;
        const bool sound = t < c.soundUntil || t >= c.soundAgain;
        for (int ch = 0; ch < 2; ++ch)
        {
            const float v = sound ? c.amplitude * noise.next() : 0.0f;
            delay[ch][j] = c.delayLane ? v : 0.0f;
            both[ch][j] = c.bothLane ? 0.8f * v : 0.0f;
            reverb[ch][j] = c.reverbLane ? -0.6f * v : 0.0f;
        }
    }
}

Stereo renderSection(const SectionCase& c, double rate, int chunk, bool wide)
{
    ashfen::fx::EffectSection fx;
    fx.prepare(rate);
    for (auto& d : fx.delays)
        d.useWideLoops(wide);
    fx.reverb.useWideLoops(wide);
    const std::size_t n = (std::size_t)(c.seconds * rate);
    Stereo out{std::vector<float>(n), std::vector<float>(n)};
    Noise noise{0x2468u};
    float delayGain[64], reverbGain[64];
    std::fill(delayGain, delayGain + 64, c.delayGain);
    std::fill(reverbGain, reverbGain + 64, c.reverbGain);
    for (std::size_t p = 0; p < n; p += (std::size_t)chunk)
    {
        const int m = (int)std::min<std::size_t>((std::size_t)chunk, n - p);
        alignas(16) SectionLanes delay, both, reverb;
        lanesFor(c, p, n, m, noise, delay, both, reverb);
        fx.set(c.knobs);
        alignas(16) float result[2][64];
        fx.process(delay, both, reverb, delayGain, reverbGain, m, result);
        std::copy(result[0], result[0] + m, out.l.begin() + (long)p);
        std::copy(result[1], result[1] + m, out.r.begin() + (long)p);
    }
    return out;
}

Stereo renderSectionModel(const SectionCase& c, double rate, int chunk)
{
    ashfen::reference::TapeDelay delays[2];
    ashfen::reference::CloudReverb reverb;
    for (auto& d : delays)
        d.prepare(rate);
    reverb.prepare(rate);
    const std::size_t n = (std::size_t)(c.seconds * rate);
    Stereo out{std::vector<float>(n), std::vector<float>(n)};
    Noise noise{0x2468u};
    const auto& k = c.knobs;
    for (std::size_t p = 0; p < n; p += (std::size_t)chunk)
    {
        const int m = (int)std::min<std::size_t>((std::size_t)chunk, n - p);
        SectionLanes delay, both, lane;
        lanesFor(c, p, n, m, noise, delay, both, lane);
        for (auto& d : delays)
            d.set(k.delayTime, k.delayFeedback, k.delayWear, k.delayFilter);
        reverb.set(k.reverbSize, k.reverbDecay, k.reverbTone, k.reverbPitch);
        for (int j = 0; j < m; ++j)
        {
            float a[2], b[2], r[2];
            delays[0].process(delay[0][j], delay[1][j], a[0], a[1]);
            delays[1].process(both[0][j], both[1][j], b[0], b[1]);
            reverb.process(lane[0][j] + b[0], lane[1][j] + b[1], r[0], r[1]);
            float fx[2];
            for (int ch = 0; ch < 2; ++ch)
                fx[ch] = c.reverbGain * r[ch] + c.delayGain * (a[ch] + b[ch]);
            if (!(std::fabs(fx[0]) <= 64) || !(std::fabs(fx[1]) <= 64))
            {
                fx[0] = fx[1] = 0;
                for (auto& d : delays)
                    d.reset();
                reverb.reset();
            }
            out.l[p + (std::size_t)j] = fx[0];
            out.r[p + (std::size_t)j] = fx[1];
        }
    }
    return out;
}

TEST(ReferenceCloudReverb, EffectSectionFollowsTheChainedModel)
{
    for (const SectionCase& c : kSection)
        for (double rate : {44100.0, 48000.0, 96000.0})
            if (c.onlyRate == 0 || c.onlyRate == rate)
                for (int chunk : chunksAt(rate))
                {
                    const Stereo model = renderSectionModel(c, rate, chunk);
                    for (bool wide : {false, true})
                    {
                        const double db = differenceDb(renderSection(c, rate, chunk, wide), model);
                        EXPECT_LT(db, c.toleranceDb) << c.name << " at " << rate << " Hz, chunks of " << chunk
                                                     << (wide ? ", AVX2" : ", portable");
                    }
                }
}
} // namespace
