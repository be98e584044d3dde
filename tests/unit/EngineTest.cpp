// The engine's chunk processing on its own: output stage paths, fx solo, the wet-only switch
// fade, the effects hold, and containment of bad input at every rate and parameter extreme.
#include "engine/Engine.h"

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace
{
using namespace ashfen;
constexpr double kPi = 3.141592653589793;

struct EngineRig
{
    std::unique_ptr<Engine> engine = std::make_unique<Engine>();
    EngineParams p;
    long position = 0;

    explicit EngineRig(double rate = 48000.0) { engine->prepare(rate); }

    // Renders `samples` of a mono input into L and R, chunk by chunk.
    void render(long samples, const std::function<float(long)>& in, std::vector<float>* l = nullptr,
                std::vector<float>* r = nullptr)
    {
        const int chunk = engine->controlInterval;
        float x[Engine::kMaxChunk], outL[Engine::kMaxChunk], outR[Engine::kMaxChunk];
        for (long done = 0; done < samples;)
        {
            const int n = static_cast<int>(std::min<long>(chunk, samples - done));
            for (int j = 0; j < n; ++j)
                x[j] = in(position + j);
            engine->process(p, x, x, outL, outR, n);
            if (l)
                l->insert(l->end(), outL, outL + n);
            if (r)
                r->insert(r->end(), outR, outR + n);
            done += n;
            position += n;
        }
    }

    void settle(double seconds = 1.0)
    {
        render(static_cast<long>(seconds * engine->sampleRate), [](long) { return 0.0f; });
    }
};

float sine(long n, double hz = 220.0, double amp = 0.3, double rate = 48000.0)
{
    return static_cast<float>(amp * std::sin(2.0 * kPi * hz * static_cast<double>(n) / rate));
}

TEST(Engine, DryOnlyIsTheInputTimesVolumeThroughTheDcBlockerAndDrive)
{
    struct Case
    {
        float volume;
        bool drive; // drive engages above 0 dB and is full at +6 dB
    };
    const Case cases[] = {{-12.0f, false}, {0.0f, false}, {6.0f, true}};
    for (const Case& c : cases)
    {
        EngineRig rig;
        rig.p.dryWet = 0.0f;
        rig.p.limit = false;
        rig.p.volume = c.volume;
        rig.settle();

        std::vector<float> l, r;
        rig.render(4800, [&](long n) { return sine(n); }, &l, &r);

        DcBlocker dc;
        Drive drive;
        drive.set(c.drive ? 1.0f : 0.0f);
        const float gain = std::pow(10.0f, c.volume / 20.0f);
        for (size_t i = 0; i < l.size(); ++i)
        {
            const float expected = softClip(dc.process(drive.apply(gain * sine(static_cast<long>(i) + rig.position - 4800))));
            ASSERT_NEAR(l[i], expected, 2e-5f) << c.volume << " sample " << i;
            ASSERT_EQ(l[i], r[i]);
        }
    }
}

TEST(Engine, FxSoloWithoutSendsIsSilent)
{
    EngineRig rig;
    rig.p.fxSolo = true;
    rig.p.level = 1.0f;
    rig.p.radiate = 1.0f;
    rig.p.dryWet = 0.5f;
    rig.render(48000, [](long n) { return sine(n, 411.0, 0.5); });
    std::vector<float> l;
    rig.render(4800, [](long n) { return sine(n, 411.0, 0.5); }, &l);
    for (float y : l)
        ASSERT_LT(std::fabs(y), 1e-6f);
}

TEST(Engine, SwitchFadeSilencesTheWetPathOnly)
{
    // Gates shut (level 0): the wet path carries nothing, so a fade pair of 0 leaves the dry half alone.
    EngineRig rig;
    rig.p.dryWet = 0.5f;
    rig.p.limit = false;
    rig.p.level = 0.0f;
    rig.p.fadeFrom = rig.p.fadeTo = 0.0f;
    rig.settle();
    std::vector<float> l;
    rig.render(2400, [](long n) { return sine(n); }, &l);
    DcBlocker dc;
    for (size_t i = 0; i < l.size(); ++i)
        ASSERT_NEAR(l[i], dc.process(0.5f * sine(static_cast<long>(i) + rig.position - 2400)), 1e-5f);

}

// Recovers the DC blocker's input from its output, given its memories before the chunk.
std::vector<float> undoDcBlocker(const std::vector<float>& out, float in0, float out0)
{
    std::vector<float> y(out.size());
    float prevIn = in0, prevOut = out0;
    for (size_t i = 0; i < out.size(); ++i)
    {
        y[i] = out[i] - 0.9995f * prevOut + prevIn;
        prevIn = y[i];
        prevOut = out[i];
    }
    return y;
}

TEST(Engine, SwitchFadeIsASmoothstepOfTheChunkRamp)
{
    struct Case
    {
        float from, to;
    };
    const Case cases[] = {{1.0f, 0.25f}, {0.25f, 0.0f}, {0.0f, 0.5f}, {0.0f, 0.0f}};
    for (const Case& c : cases)
    {
        // Two identical engines, fully wet with the gates open; one chunk differs only by the fade.
        EngineRig faded, plain;
        for (EngineRig* rig : {&faded, &plain})
        {
            rig->p.level = 1.0f;
            rig->p.radiate = 1.0f;
            rig->p.limit = false;
            rig->render(24000, [](long n) { return sine(n); });
        }
        faded.p.fadeFrom = c.from;
        faded.p.fadeTo = c.to;
        const float in0 = faded.engine->dc[0].in, out0 = faded.engine->dc[0].out;
        std::vector<float> lf, lp;
        faded.render(12, [](long n) { return sine(n); }, &lf);
        plain.render(12, [](long n) { return sine(n); }, &lp);
        const auto yf = undoDcBlocker(lf, in0, out0);
        const auto yp = undoDcBlocker(lp, in0, out0);
        for (int j = 0; j < 12; ++j)
        {
            const float g = c.from + (c.to - c.from) * static_cast<float>(j + 1) / 12.0f;
            EXPECT_NEAR(yf[j], yp[j] * g * g * (3.0f - 2.0f * g), 1e-5f + 1e-4f * std::fabs(yp[j]))
                << c.from << " -> " << c.to << " sample " << j;
        }
    }
}

TEST(Engine, EffectsHoldRunsFor45SecondsAfterTheLastSend)
{
    EngineRig rig;
    rig.p.send[3] = 0.2f;
    rig.p.route[3] = 2;
    rig.render(12, [](long) { return 0.0f; });
    EXPECT_EQ(rig.engine->fxHold, 45 * 48000 - 12);

    // A send into route "none" does not hold the effects.
    rig.p.route[3] = 0;
    rig.render(45L * 48000 - 24, [](long) { return 0.0f; });
    EXPECT_EQ(rig.engine->fxHold, 12);
    rig.render(12, [](long) { return 0.0f; });
    EXPECT_EQ(rig.engine->fxHold, 0);
    rig.render(1200, [](long) { return 0.0f; });
    EXPECT_EQ(rig.engine->fxHold, 0); // stays stopped

    rig.p.route[3] = 3;
    rig.render(12, [](long) { return 0.0f; });
    EXPECT_EQ(rig.engine->fxHold, 45 * 48000 - 12);
}

// Parameter sets at the edges of every range.
EngineParams extremes(int which)
{
    EngineParams p;
    const bool high = which != 0;
    p.channel = high ? 9.0f : 0.0f;
    p.radiate = p.level = p.damp = p.response = p.width = p.resonance = p.feedback = high ? 1.0f : 0.0f;
    p.circuit = high ? 2 : 0;
    p.model = which == 2 ? 0 : (high ? 1 : 0);
    p.shift = high ? 12.0f : -12.0f;
    p.osc = high;
    p.spreadMode = high ? 2 : 0;
    p.spread = high ? 1.0f : -1.0f;
    p.dryWet = high ? 1.0f : 0.0f;
    p.volume = high ? 6.0f : -36.0f;
    p.limit = which == 2;
    for (int i = 0; i < kBands; ++i)
    {
        p.send[i] = high ? 1.0f : 0.0f;
        p.route[i] = high ? 3 : 0;
    }
    p.hit = high ? 1.0f : 0.0f;
    return p;
}

TEST(Engine, BadInputNeverLeavesAndTheEngineRecovers)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Input
    {
        const char* what;
        std::function<float(long)> in;
    };
    const Input inputs[] = {
        {"nan", [nan](long n) { return n % 7 == 0 ? nan : 0.5f; }},
        {"inf", [inf](long n) { return n % 2 ? inf : -inf; }},
        {"1e30", [](long n) { return n % 3 ? 1e30f : -1e30f; }},
        {"max", [](long n) { return n % 2 ? 3.4e38f : -3.4e38f; }},
        {"denormal", [](long n) { return (n % 2 ? 1.0f : -1.0f) * 1e-40f; }},
    };
    for (double rate : {22050.0, 44100.0, 48000.0, 96000.0, 384000.0})
        for (int set = 0; set < 4; ++set)
            for (const Input& input : inputs)
            {
                EngineRig rig(rate);
                if (set < 3)
                    rig.p = extremes(set);
                std::vector<float> l, r;
                rig.render(static_cast<long>(0.1 * rate), input.in, &l, &r);
                // Then ordinary signal: the gates must sound again, not stay poisoned. (The limiter
                // is left out: after a 1e30 peak its 120 ms release takes seconds, as it should.)
                std::vector<float> after;
                rig.p.limit = false;
                rig.p.volume = 0.0f;
                rig.p.dryWet = 1.0f;
                rig.p.level = 1.0f;
                rig.p.radiate = 1.0f;
                rig.p.fxSolo = false;
                rig.render(static_cast<long>(0.3 * rate), [rate](long n) { return sine(n, 411.0, 0.3, rate); }, &after);
                for (size_t i = 0; i < l.size(); ++i)
                {
                    ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i])) << input.what << " set " << set << " @" << rate;
                    ASSERT_LE(std::fabs(l[i]), 1.5f);
                    ASSERT_LE(std::fabs(r[i]), 1.5f);
                }
                float peak = 0.0f;
                for (size_t i = after.size() / 2; i < after.size(); ++i)
                {
                    ASSERT_TRUE(std::isfinite(after[i]));
                    ASSERT_LE(std::fabs(after[i]), 1.5f);
                    peak = std::max(peak, std::fabs(after[i]));
                }
                EXPECT_GT(peak, 0.01f) << input.what << " set " << set << " @" << rate;
            }
}
} // namespace

namespace
{
// Once the bank rests with the effects off and the DC blockers' tails have ended (at exactly 0,
// denormals flushed as in the processor's block), nothing is left to hear: the output is exactly
// 0 while the limiter's envelope releases as it would over zeros.
TEST(Engine, RestingEngineIsSilentAndItsLimiterKeepsReleasing)
{
    juce::ScopedNoDenormals flush;
    EngineRig rig;
    rig.p.limit = true;
    rig.p.level = 1.0f;
    rig.p.radiate = 1.0f;
    rig.p.volume = 6.0f;
    rig.render(24000, [](long n) { return sine(n, 115.0, 0.9); });
    ASSERT_GT(rig.engine->limiter.envelope, 0.89f);

    const Engine& e = *rig.engine;
    const auto atRest = [&e] {
        return e.gates.resting() && e.dc[0].in == 0.0f && e.dc[0].out == 0.0f && e.dc[1].in == 0.0f
               && e.dc[1].out == 0.0f;
    };
    for (int k = 0; k < 60 * 4000 && !atRest(); ++k)
        rig.render(e.controlInterval, [](long) { return 0.0f; });
    ASSERT_TRUE(atRest());
    const float released = e.limiter.envelope;
    ASSERT_GT(released, 0.0f);

    std::vector<float> l, r;
    rig.render(4800, [](long) { return 0.0f; }, &l, &r);
    for (size_t i = 0; i < l.size(); ++i)
        ASSERT_TRUE(l[i] == 0.0f && r[i] == 0.0f) << i;
    Limiter expect;
    expect.prepare(48000.0);
    expect.envelope = released;
    std::vector<float> zeros(4800, 0.0f), more(4800, 0.0f);
    expect.processFinite(zeros.data(), more.data(), 4800);
    EXPECT_EQ(e.limiter.envelope, expect.envelope);
    EXPECT_LT(e.limiter.envelope, released);
}

TEST(EngineParams, DelayTimeFreeAndSynced)
{
    struct Case
    {
        float dlTime;
        bool sync;
        double bpm;
        float seconds;
    };
    const Case cases[] = {
        {0.0f, false, 120.0, 0.02f},     {1.0f, false, 120.0, 2.0f},   {0.6f, false, 120.0, 0.31697864f},
        {0.0f, true, 120.0, 0.0625f},    // "1/32" at 120 bpm
        {0.75f, true, 120.0, 0.5f},      // floor(8.25) = 8: "1/4", one beat
        {1.0f, true, 120.0, 1.0f},       // "1/2": 2 beats
        {0.8f, true, 5.0, 3.0f},         // 5 bpm is held to 20: 1 beat = 3 s
        {0.8f, true, 60.0, 1.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(ashfen::delaySeconds(c.dlTime, c.sync, c.bpm), c.seconds, 1e-6f) << c.dlTime << " " << c.bpm;
}
} // namespace

namespace
{
// Switches and the reverb pitch round half away from zero, as the library's round does: on a
// fine sweep from -40 to 40, at every half and its two float neighbours, and at the ends of the
// int range.
TEST(EngineParams, RoundAwayMatchesTheLibrarysRound)
{
    for (float v = -40.0f; v <= 40.0f; v += 0.0009765625f)
        ASSERT_EQ(ashfen::roundAway(v), static_cast<int>(std::round(v))) << v;
    for (int half = -80; half <= 80; ++half)
    {
        const float h = 0.5f * static_cast<float>(half);
        for (float v : {std::nextafter(h, -100.0f), h, std::nextafter(h, 100.0f)})
            ASSERT_EQ(ashfen::roundAway(v), static_cast<int>(std::round(v))) << v;
    }
    for (float v : {0.49999997f, -0.49999997f, 0.5f, -0.5f, 2.5f, -2.5f, 8388607.5f, -8388607.5f, 2147483520.0f,
                    -2147483520.0f})
        EXPECT_EQ(ashfen::roundAway(v), static_cast<int>(std::round(v))) << v;
}
} // namespace
