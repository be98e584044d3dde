// The LFO waves held to the plain model in tests/reference: every shape over a grid of phases,
// the shape knob's crossfade, the LFO advance free and synced (host stopped and playing, with
// the wrap of the synced phase), and the strikes the waves' upward jumps turn into.
#include "engine/Strike.h"
#include "modulation/Waves.h"
#include "plugin/PluginProcessor.h"
#include "reference/Waves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
namespace ref = ashfen::reference;

// Phases to try: a fine grid of exact binary fractions (every eighth, where many hits sit), each
// excite hit's own time and the float just below it, and points near the ends.
std::vector<float> phaseGrid()
{
    std::vector<float> x;
    for (int k = 0; k < 2048; ++k)
        x.push_back((float)k / 2048.0f);
    for (int k = 0; k < 997; ++k)
        x.push_back((float)k / 997.0f); // off the binary grid
    for (int shape = 18; shape < 32; ++shape)
    {
        int count;
        const ref::Hit* hits = ref::hitsOf(shape, count);
        for (int i = 0; i < count; ++i)
        {
            x.push_back(hits[i].time);
            if (hits[i].time > 0) x.push_back(std::nextafter(hits[i].time, 0.0f));
        }
    }
    for (float v : {0.1f, 0.25f, 0.5f, 1e-7f, 0.99999994f})
    {
        x.push_back(v);
        x.push_back(std::nextafter(v, 0.0f));
    }
    return x;
}

// Sines and exponentials of a float phase evaluated in float: arguments up to 8π rounded to
// float move the value by a few 1e-6 at most; a wrong constant, threshold or hit moves it by far more.
constexpr double kWaveTolerance = 1e-5;

TEST(ReferenceWaves, EveryShapeOverThePhaseGrid)
{
    const std::vector<float> grid = phaseGrid();
    for (int shape = -1; shape <= 32; ++shape)
        for (float x : grid)
            ASSERT_NEAR(ashfen::lfo::periodic(shape, x), ref::periodic(shape, x), kWaveTolerance)
                << "shape " << shape << " at phase " << x;
}

TEST(ReferenceWaves, ShapeKnobCrossfadesRowsAndRandomRecords)
{
    ref::Lfo model(0);
    model.random.previous = -0.6f;
    model.random.next = 0.8f;
    model.random.drift = 0.35f;
    model.random.noise = -0.45f;
    ashfen::lfo::Random r;
    r.previous = model.random.previous;
    r.next = model.random.next;
    r.drift = model.random.drift;
    r.noise = model.random.noise;
    const float knobs[] = {-0.2f,      0,    0.01f, 0.2f, 13.5f / 31, 14.25f / 31,  0.5f, 16.7f / 31,
                           17.5f / 31, 0.6f, 0.75f, 0.9f, 0.99f,      30.999f / 31, 1,    1.3f};
    for (float shape : knobs)
        for (int k = 0; k < 256; ++k)
        {
            const float x = (k + 0.37f) / 256.0f;
            model.phase = x;
            ASSERT_NEAR(ashfen::lfo::blend(shape, x, r), model.wave(shape), kWaveTolerance)
                << "shape knob " << shape << " at phase " << x;
        }
}

// Every sync division (the middle of each step of the rate knob, and just inside both ends) and
// the free rate over the knob.
TEST(ReferenceWaves, SyncDivisionsAndFreeRates)
{
    for (int k = 0; k < 15; ++k)
        for (float rate : {(k + 0.5f) / 15, (k + 0.02f) / 15, (k + 0.98f) / 15})
            EXPECT_DOUBLE_EQ(ashfen::lfo::divisionBeats(rate), ref::syncBeats(rate)) << "division " << k;
    for (float rate : {-0.5f, 1.5f})
        EXPECT_DOUBLE_EQ(ashfen::lfo::divisionBeats(rate), ref::syncBeats(rate)) << rate;
    for (int k = 0; k <= 40; ++k)
        EXPECT_NEAR(ashfen::lfo::freeRateHz(k / 40.0f), ref::freeHz(k / 40.0f), 1e-9 * ref::freeHz(k / 40.0f))
            << k;
}

// The bank's LFO 1 against the model LFO, chunk by chunk: phase, wave and output.
struct AdvanceCase
{
    const char* name;
    double rate;
    float shape, lfoRate;
    bool sync, uni, playing;
    double bpm, ppqStart;  // the host position at the first chunk
    double jumpAt, jumpBy; // at this chunk (−1 none) the host jumps by jumpBy quarter notes
    int chunks;
};

const AdvanceCase kAdvance[] = {
    {"free, slowest", 48000, 0.0f, 0.0f, false, false, false, 120, 0, -1, 0, 800},
    {"free, 2 Hz sine", 48000, 0.0f, 0.5f, false, false, false, 120, 0, -1, 0, 3000},
    {"free, fastest, every shape row crossfaded", 44100, 0.37f, 1.0f, false, false, false, 120, 0, -1, 0,
     3000},
    {"free, random 1 gliding", 96000, 14.0f / 31, 0.62f, false, false, false, 120, 0, -1, 0, 3000},
    {"free, random 2 into drift", 48000, 0.5f, 0.7f, false, true, false, 120, 0, -1, 0, 3000},
    {"free, noise, uni", 44100, 17.0f / 31, 0.8f, false, true, false, 120, 0, -1, 0, 600},
    {"synced, stopped, 1/32 at 120 bpm", 48000, 4.0f / 31, 1.0f, true, false, false, 120, 0, -1, 0, 3000},
    // The same exact steps (2^-11 beats a chunk), and from 0.75 of a 1/4 cycle the host goes back
    // exactly half a cycle: not more than half, so a new cycle, and the drift does not move.
    {"synced, playing, back exactly half a cycle", 49152, 16.0f / 31, 6.5f / 15, true, false, true, 120, 0,
     1537, -0.50048828125, 1700},
    // 12 samples at 49152 Hz are 2^-12 s, so 1/32 at 120 bpm steps 2^-8 and lands exactly on 1.
    {"synced, stopped, the phase lands on 1", 49152, 15.0f / 31, 1.0f, true, false, false, 120, 0, -1, 0,
     1200},
    {"synced, stopped, 8 bars", 96000, 0.1f, 0.0f, true, false, false, 140, 0, -1, 0, 800},
    {"synced, stopped, 1/4 t at 97 bpm", 44100, 20.0f / 31, 8.5f / 15, true, true, false, 97, 0, -1, 0, 3000},
    {"synced, playing, 1/16", 48000, 2.0f / 31, 12.5f / 15, true, false, true, 128, 0, -1, 0, 3000},
    {"synced, playing from a pre-roll", 48000, 15.0f / 31, 12.5f / 15, true, false, true, 120, -3.3, -1, 0,
     3000},
    {"synced, playing, host jumps back", 44100, 19.0f / 31, 6.5f / 15, true, false, true, 120, 5.2, 1500,
     -4.1, 3000},
    {"synced, playing, host jumps ahead", 96000, 0.95f, 3.5f / 15, true, false, true, 133, 0.25, 1000, 17.45,
     3000},
    {"synced, playing, drift over the cycle ends", 48000, 16.0f / 31, 12.5f / 15, true, false, true, 120, 0,
     -1, 0, 3000},
    // From 0.8 of a 1/16 cycle back by 0.55: the phase falls by more than half, so it counts as
    // running on.
    {"synced, playing, back 0.55 cycle", 48000, 16.0f / 31, 12.5f / 15, true, false, true, 120, 0, 900,
     -0.1375, 1500},
    // From 0.8 back by 0.45: a new cycle that moved backwards.
    {"synced, playing, back 0.45 cycle", 48000, 16.0f / 31, 12.5f / 15, true, false, true, 120, 0, 900,
     -0.1125, 1500},
    {"synced, playing, 1/16 t across cycle ends", 44100, 1.0f, 13.5f / 15, true, false, true, 175, 0, -1, 0,
     3000},
};

TEST(ReferenceWaves, LfoAdvanceFreeAndSynced)
{
    for (const auto& c : kAdvance)
    {
        AshfenProcessor p;
        auto set = [&](const char* id, float v) { p.parameters.getParameter(id)->setValueNotifyingHost(v); };
        set("lfo1Shape", c.shape);
        set("lfo1Rate", c.lfoRate);
        set("lfo1Sync", c.sync ? 1.0f : 0.0f);
        set("lfo1Uni", c.uni ? 1.0f : 0.0f);
        set("lfo1Depth", 0.75f); // normalised: depth 0.5
        auto& bank = p.bank;
        bank.prepare(c.rate);
        ref::Lfo model(0);
        const int chunk = std::clamp((int)std::lround(c.rate / 4000), 4, 64);
        const double seconds = chunk / c.rate;
        double ppq = c.ppqStart;
        for (int k = 0; k < c.chunks; ++k)
        {
            if (k == (int)c.jumpAt) ppq += c.jumpBy;
            bank.advance(chunk, {ppq, seconds, c.bpm, c.playing});
            const double w = model.advance(c.shape, c.lfoRate, c.sync, {ppq, seconds, c.bpm, c.playing});
            ASSERT_NEAR(bank.phase[0], model.phase, 1e-12) << c.name << ", chunk " << k;
            ASSERT_NEAR(bank.rawOutput[0], w, kWaveTolerance) << c.name << ", chunk " << k;
            ASSERT_NEAR(bank.liveValue[0].load(), w + (c.uni ? 1 : 0), kWaveTolerance)
                << c.name << ", chunk " << k;
            ASSERT_NEAR(bank.liveDepth[0].load(), 0.5, 1e-6) << c.name;
            ppq += seconds * c.bpm / 60;
        }
    }
}

// The strike tracker against the model's, fed the model LFO's wave: which chunks hit, and how hard.
TEST(ReferenceWaves, StrikesFromUpwardJumps)
{
    struct StrikeCase
    {
        const char* name;
        float shape, lfoRate;
        double depth, strike;
    };
    const StrikeCase cases[] = {
        {"square", 4.0f / 31, 0.45f, 0.5, 1},
        {"slow triangle", 1.0f / 31, 0.3f, 1, 0.8},
        {"saw", 2.0f / 31, 0.5f, -0.3, 1},
        {"8 steps", 8.0f / 31, 0.55f, 0.5, 0.6},
        {"random 2", 15.0f / 31, 0.6f, 0.5, 1},
        {"noise", 17.0f / 31, 0.2f, 0.5, 1},
        {"drift", 16.0f / 31, 0.9f, 0.5, 1},
        {"fast sine", 0, 0.93f, 0.5, 1},
        {"weak strike", 19.0f / 31, 0.5f, 0.02, 0.3},
    };
    for (const auto& c : cases)
        for (double rate : {44100.0, 48000.0, 96000.0})
        {
            const int chunk = std::clamp((int)std::lround(rate / 4000), 4, 64);
            const double seconds = chunk / rate;
            ref::Lfo lfo(2);
            ashfen::StrikeTracker engine;
            ref::Strike model;
            int hits = 0;
            for (int k = 0; k < 4000; ++k)
            {
                // The engine keeps the wave as a float: the model gets the same value.
                const double w = (float)lfo.advance(c.shape, c.lfoRate, false, {0, seconds, 120, false});
                const int linked = k < 3 ? -1 : 0; // linked from the fourth chunk on
                const double want = model.detect(linked, w, c.depth, c.strike, seconds);
                const float got =
                    engine.detect(linked, (float)w, (float)c.depth, (float)c.strike, (float)seconds);
                ASSERT_NEAR(got, want, 1e-6) << c.name << " at " << rate << " Hz, chunk " << k;
                hits += want > 0;
            }
            EXPECT_GT(hits, 0) << c.name << " at " << rate << " Hz";
        }
}

// Every excite wave, slowly: each hit of its table strikes once, at its time, with 0.6 + 0.4 × accent.
TEST(ReferenceWaves, ExciteWavesStrikeTheirHits)
{
    const double rate = 48000, seconds = 12 / rate;
    const float lfoRate = (float)(std::log10(0.4 / 0.02) / 4); // 0.4 Hz: a 2.5 s cycle
    for (int shape = 18; shape < 32; ++shape)
    {
        int count;
        const ref::Hit* hits = ref::hitsOf(shape, count);
        ashfen::lfo::Random r = ashfen::lfo::Random::seeded(0);
        ashfen::StrikeTracker strike;
        strike.detect(0, ashfen::lfo::periodic(shape, 0.999f), 0.5f, 1, (float)seconds);
        double phase = 0.999;
        std::vector<std::pair<double, double>> got; // phase, strength
        for (int k = 0; k < 10400; ++k)             // a little more than one cycle from just before its start
        {
            phase += seconds * ashfen::lfo::freeRateHz(lfoRate);
            phase -= std::floor(phase);
            const float w = ashfen::lfo::blend(shape / 31.0f, (float)phase, r);
            const float s = strike.detect(0, w, 0.5f, 1, (float)seconds);
            if (s > 0 && got.size() < (size_t)count) got.push_back({phase, s});
        }
        ASSERT_EQ(got.size(), (size_t)count) << ashfen::lfo::kShapeNames[shape];
        const double step = seconds * ashfen::lfo::freeRateHz(lfoRate);
        for (int i = 0; i < count; ++i)
        {
            EXPECT_NEAR(got[(size_t)i].first, hits[i].time, step + 1e-6)
                << ashfen::lfo::kShapeNames[shape] << " hit " << i;
            // At most one chunk of decay after the jump: e^(−18 × step).
            EXPECT_NEAR(got[(size_t)i].second, 0.6 + 0.4 * hits[i].accent, 0.003)
                << ashfen::lfo::kShapeNames[shape] << " hit " << i;
        }
    }
}
} // namespace
