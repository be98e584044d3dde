// The AVX2 builds of the effects' block loops, and of the whole engine, against their portable
// builds: the same output to rounding (the wide builds fuse multiply-adds), through settings that
// take every path (pitch shifter on and off, both directions, small and large rooms, short and
// long delays, worn tape, both filter directions, knobs moving between chunks; in the engine the
// output stage's drive, limiter, clipper, fades and moving mix as well).
#include "engine/CloudReverb.h"
#include "engine/Engine.h"
#include "engine/TapeDelay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

namespace
{
using namespace ashfen::fx;

struct Noise
{
    std::uint32_t state = 0x1234567u;
    float operator()()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<float>(state & 0xFFFFFFu) / 8388607.5f - 1.0f;
    }
};

constexpr int kChunk = 12;
constexpr int kChunks = 8000; // 2 s at 48 kHz

// One chunk through an effect's block functions, as the engine runs them.
void block(CloudReverb& r, const float* inL, const float* inR, float* outL, float* outR)
{
    r.processBlock(inL, inR, outL, outR, kChunk);
}

void block(TapeDelay& d, const float* inL, const float* inR, float* outL, float* outR)
{
    TapeDelay::Motion m;
    float modL[kChunk], modR[kChunk];
    d.advance(kChunk, m);
    d.modulate(m, kChunk, modL, modR);
    d.step(inL, inR, modL, modR, m, outL, outR, kChunk);
}

// The engine takes its settings for the chunk from what set() put in the rig.
struct EngineRig
{
    ashfen::Engine engine;
    ashfen::EngineParams p;
    void prepare(double rate) { engine.prepare(rate); }
    void useWideLoops(bool on) { engine.useWideLoops(on); }
};

void block(EngineRig& r, const float* inL, const float* inR, float* outL, float* outR)
{
    r.engine.process(r.p, inL, inR, outL, outR, kChunk);
}

// Every output sample of the wide build within 2e-3 of the portable one's, where the outputs peak
// near 1. The differences are roundings, but the delays' read positions (up to 96000 samples back)
// are floats, whose last place there is 1/128 of a sample: a position rounded the other way reads
// white noise that much off, and the repeats and the rooms carry it on (largest seen: 7e-4 in
// the delay, 2.4e-4 in the reverb). A lane taken from the wrong place, a step left out or a state
// not carried between chunks gives differences of the signal's own size.
template <typename Effect, typename Set>
void expectSameToRounding(Set set, const char* what, float tolerance = 2e-3f)
{
    if (!mirva::dsp::wideLoopsAvailable())
        GTEST_SKIP() << "this processor has no AVX2 and FMA";

    float peak = 0.0f;
    auto portable = std::make_unique<Effect>();
    auto wide = std::make_unique<Effect>();
    portable->prepare(48000.0);
    wide->prepare(48000.0);
    portable->useWideLoops(false);
    wide->useWideLoops(true);
    Noise noise;
    for (int k = 0; k < kChunks; ++k)
    {
        float in[2][kChunk], out[2][2][kChunk];
        for (int j = 0; j < kChunk; ++j)
        {
            // Bursts with silence between, so tails and silent stretches are both taken.
            const float gate = (k / 400) % 3 == 2 ? 0.0f : 0.5f;
            in[0][j] = gate * noise();
            in[1][j] = gate * noise();
        }
        set(*portable, k);
        set(*wide, k);
        block(*portable, in[0], in[1], out[0][0], out[0][1]);
        block(*wide, in[0], in[1], out[1][0], out[1][1]);
        for (int c = 0; c < 2; ++c)
            for (int j = 0; j < kChunk; ++j)
            {
                const float difference = std::fabs(out[0][c][j] - out[1][c][j]);
                ASSERT_LE(difference, tolerance) << what << ", chunk " << k << ", channel " << c;
                peak = std::max(peak, std::fabs(out[0][c][j]));
            }
    }
    // The signal went through: a silent effect would agree with itself.
    EXPECT_GT(peak, 0.05f) << what;
}

TEST(WideLoops, ReverbGivesThePortableOutputToRounding)
{
    struct Case
    {
        float size, decay, tone;
        int pitch;
    } cases[] = {{0.6f, 0.5f, 0.4f, 0}, {1.0f, 1.0f, 0.0f, 12}, {0.0f, 0.2f, 1.0f, -12}, {0.8f, 0.9f, 0.6f, 7}};
    for (const Case& c : cases)
        expectSameToRounding<CloudReverb>(
            [c](CloudReverb& r, int k) {
                // The room moves now and then, so its glide runs too.
                const float size = (k / 1000) % 2 == 0 ? c.size : 1.0f - c.size;
                r.set(size, c.decay, c.tone, c.pitch);
            },
            "reverb");
}

TEST(WideLoops, TapeDelayGivesThePortableOutputToRounding)
{
    struct Case
    {
        float time, feedback, wear, filter;
    } cases[] = {{0.317f, 0.45f, 0.3f, 0.0f}, {0.02f, 0.9f, 1.0f, -1.0f}, {1.9f, 0.7f, 0.0f, 1.0f}, {0.5f, 0.95f, 0.6f, 0.4f}};
    for (const Case& c : cases)
        expectSameToRounding<TapeDelay>(
            [c](TapeDelay& d, int k) {
                // The time moves now and then, so the glide bends the repeats.
                const float time = (k / 1500) % 2 == 0 ? c.time : 0.5f * c.time + 0.05f;
                d.set(time, c.feedback, c.wear, c.filter);
            },
            "delay");
}

TEST(WideLoops, EngineGivesThePortableOutputToRounding)
{
    struct Case
    {
        int model;
        bool osc, limit;
        float feedback, tolerance;
    } cases[] = {{0, false, true, 0.3f, 2e-3f}, {1, false, false, 0.0f, 2e-3f}, {1, false, true, 0.6f, 2e-3f},
                 // The resonators sing on their own: a rounding moves their phase a little, and a
                 // strike lands on it a little differently (largest seen: 4.3e-3).
                 {1, true, true, 0.6f, 1e-2f}};
    for (const Case& c : cases)
        expectSameToRounding<EngineRig>(
            [c](EngineRig& r, int k) {
                auto& p = r.p;
                p.model = c.model;
                p.osc = c.osc;
                p.limit = c.limit;
                p.feedback = c.feedback;
                p.channel = static_cast<float>((k / 700) % 10);
                p.hit = k % 211 == 0 ? 0.8f : 0.0f;
                for (int band = 0; band < ashfen::kBands; ++band)
                {
                    p.send[band] = 0.6f;
                    p.route[band] = 1 + (band + k / 1300) % 3;
                }
                // Drive above 0 dB, the mix and fx solo moving, and a switch fade now and then.
                p.volume = (k / 900) % 2 == 0 ? -6.0f : 4.0f;
                p.dryWet = (k / 500) % 2 == 0 ? 1.0f : 0.6f;
                p.fxSolo = (k / 1700) % 3 == 2;
                const int f = k % 1000;
                p.fadeFrom = f < 50 ? 1.0f - f / 50.0f : 1.0f;
                p.fadeTo = f < 50 ? 1.0f - (f + 1) / 50.0f : 1.0f;
            },
            "engine", c.tolerance);
}
} // namespace
