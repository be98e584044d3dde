// The LFO bank: link text, the staged link table and its hand-over, modulation in the knob's own
// normalised space, the LFO advance (rates, sync, host jumps, random shapes) and the audio-thread rules.
#include "plugin/PluginProcessor.h"
#include "support/AllocCounter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using ashfen::lfo::Bank;
using ashfen::lfo::ChunkClock;

constexpr double kRate = 48000.0;
constexpr int kChunk = 12;
constexpr double kChunkSeconds = kChunk / kRate;

class BankTest : public ::testing::Test
{
protected:
    void setNorm(const juce::String& id, float v) { p.parameters.getParameter(id)->setValueNotifyingHost(v); }
    const std::atomic<float>* raw(const juce::String& id) { return p.parameters.getRawParameterValue(id); }
    // The first chunk at a new rate snaps the glide, so values set before it count at once.
    void start() { bank.prepare(kRate); }
    void run(int chunks, ChunkClock clock = {0.0, kChunkSeconds, 120.0, false})
    {
        for (int k = 0; k < chunks; ++k)
            bank.advance(kChunk, clock);
    }
    // Shape knob value that selects exactly one row of the shape table.
    static float shapeRow(int row) { return (float)row / 31.0f; }

    AshfenProcessor p;
    Bank& bank = p.bank;
};

TEST_F(BankTest, LinkTextKeepsOnlyKnownIdsAndValidNumbers)
{
    struct Case
    {
        const char* text;
        const char* kept;
    };
    const Case cases[] = {
        {"channel:3 damp:4 bogus:1 strike:0 level:7 radiate", "channel:3 damp:4"},
        {"shift:2 shift:1", "shift:1"},
        {"", ""},
        {"  damp:2   level:1 ", "damp:2 level:1"},
        {"send10:2x lfo1Shape:4 a:b:2 :3", "lfo1Shape:4 send10:2"},
        {"route2:3 route10:2 route1:1", "route1:1 route10:2 route2:3"},
        {"damp:99999999999 level:-1 width:+2", "width:2"},
    };
    for (const auto& c : cases)
    {
        bank.assignmentsFromString(c.text);
        EXPECT_EQ(bank.assignmentsToString(), juce::String(c.kept)) << c.text;
        bank.refreshLinks();
        for (const auto& [id, n] : bank.links)
            EXPECT_EQ(bank.linkedLfo(raw(id)), n - 1) << c.text << " " << id;
        EXPECT_EQ(bank.activeLinkCount(), (int)bank.links.size()) << c.text;
    }
    EXPECT_EQ(bank.linkedLfo(raw("channel")), -1);
}

TEST_F(BankTest, OnlyTheFirst64LinksInIdOrderReachTheAudioThread)
{
    juce::StringArray ids;
    for (auto* param : p.getParameters())
        ids.add(dynamic_cast<juce::RangedAudioParameter*>(param)->getParameterID());
    ASSERT_EQ(ids.size(), 70);
    juce::String text;
    for (int i = 0; i < ids.size(); ++i)
        text << ids[i] << ":" << (i % 4 + 1) << " ";
    bank.assignmentsFromString(text);
    bank.refreshLinks();

    EXPECT_EQ(juce::StringArray::fromTokens(bank.assignmentsToString(), " ", "").size(), 70);
    EXPECT_EQ(bank.activeLinkCount(), 64);
    int position = 0;
    for (const auto& [id, n] : bank.links)
    {
        EXPECT_EQ(bank.linkedLfo(raw(id)), position < 64 ? n - 1 : -1) << id << " at " << position;
        ++position;
    }
}

TEST_F(BankTest, ModulationWorksInTheKnobsOwnNormalisedSpace)
{
    struct Case
    {
        const char* id;
        float base;      // the knob's own value
        float depthNorm; // depth knob, normalised (0.5 = depth 0)
        bool uni;
        float expected;
    };
    // volume: −36 … 6 dB, skew 1.6, so t = ((v + 36) / 42)^1.6 and v = −36 + 42 × t^(1/1.6).
    const float halfUp = -36.0f + 42.0f * std::pow(0.5f, 1.0f / 1.6f);
    const Case cases[] = {
        {"volume", -36.0f, 1.0f, false, halfUp}, // bipolar +1 at depth 1: half the travel
        {"volume", 0.0f, 1.0f, false, 6.0f},     // clipped at the top
        {"volume", -20.0f, 0.0f, false, -36.0f}, // depth −1 pushes down, clipped at the bottom
        {"volume", -36.0f, 0.75f, true, halfUp}, // uni +2 at depth 0.5
        {"volume", -12.0f, 0.5f, false, -12.0f}, // depth 0 leaves it
        {"channel", 5.0f, 1.0f, false, 1.0f + 9.0f * (4.0f / 9.0f + 0.5f)},
    };
    for (const auto& c : cases)
    {
        AshfenProcessor fresh;
        auto& b = fresh.bank;
        auto set = [&fresh](const char* id, float norm) { fresh.parameters.getParameter(id)->setValueNotifyingHost(norm); };
        auto* param = fresh.parameters.getParameter(c.id);
        param->setValueNotifyingHost(param->convertTo0to1(c.base));
        set("lfo1Shape", shapeRow(4)); // square: +1 for the first half cycle
        set("lfo1Rate", 0.0f);         // 50 s cycle
        set("lfo1Depth", c.depthNorm);
        set("lfo1Uni", c.uni ? 1.0f : 0.0f);
        b.assignmentsFromString(juce::String(c.id) + ":1");
        b.refreshLinks();
        b.prepare(kRate);
        b.advance(kChunk, {0.0, kChunkSeconds, 120.0, false});
        ASSERT_FLOAT_EQ(b.rawOutput[0], 1.0f);
        const auto* source = fresh.parameters.getRawParameterValue(c.id);
        const ashfen::lfo::Param held(source); // the engine's way: places looked up once
        EXPECT_NEAR(b.value(source), c.expected, 1e-4f) << c.id << " at " << c.base;
        EXPECT_EQ(b.value(held), b.value(source)) << c.id;
        // Without the link the same read is the glided value alone, also through the held places.
        b.assignmentsFromString("");
        b.refreshLinks();
        EXPECT_NEAR(b.value(source), c.base, 1e-4f);
        EXPECT_EQ(b.value(held), b.value(source)) << c.id;
    }
}

TEST_F(BankTest, AudioSideKeepsTheOldTableWhileTheLockIsHeld)
{
    bank.assignmentsFromString("damp:1");
    bank.refreshLinks();
    ASSERT_EQ(bank.linkedLfo(raw("damp")), 0);

    bank.assignmentsFromString("level:2"); // staged, version bumped
    bank.linkLock.enter();                 // the message thread is in the middle of another rebuild
    {
        ashfen::testing::AllocationScope scope;
        bank.refreshLinks();
        EXPECT_EQ(scope.allocations(), 0u);
    }
    EXPECT_EQ(bank.linkedLfo(raw("damp")), 0);
    EXPECT_EQ(bank.linkedLfo(raw("level")), -1);
    bank.linkLock.exit();

    bank.refreshLinks();
    EXPECT_EQ(bank.linkedLfo(raw("damp")), -1);
    EXPECT_EQ(bank.linkedLfo(raw("level")), 1);

    // The editor's way: edit the map, then rebuild.
    const int version = bank.linksVersion.load();
    bank.links["width"] = 3;
    bank.rebuild();
    EXPECT_EQ(bank.linksVersion.load(), version + 1);
    bank.refreshLinks();
    EXPECT_EQ(bank.linkedLfo(raw("width")), 2);
}

TEST_F(BankTest, ModulatedNormFollowsTheLiveOutput)
{
    EXPECT_EQ(bank.modulatedNorm("bogus"), 0.0f);
    setNorm("damp", 0.3f);
    EXPECT_FLOAT_EQ(bank.modulatedNorm("damp"), 0.3f);

    setNorm("lfo2Shape", shapeRow(4));
    setNorm("lfo2Rate", 0.0f);
    setNorm("lfo2Depth", 0.9f); // depth 0.8
    bank.assignmentsFromString("damp:2 level:2");
    start();
    run(1);
    EXPECT_FLOAT_EQ(bank.liveValue[1].load(), 1.0f);
    EXPECT_FLOAT_EQ(bank.liveDepth[1].load(), 0.8f);
    EXPECT_NEAR(bank.modulatedNorm("damp"), 0.3f + 0.4f, 1e-6f);
    setNorm("level", 0.9f);
    EXPECT_FLOAT_EQ(bank.modulatedNorm("level"), 1.0f); // clipped
}

TEST_F(BankTest, ShapesFromFramesKeepsTheShapeIndexOfOlderLists)
{
    struct Case
    {
        int frames;
        float saved, expected;
    };
    const Case cases[] = {{26, 1.0f, 25.0f / 31.0f}, {26, 0.5f, 0.5f * 25.0f / 31.0f}, {2, 1.0f, 1.0f / 31.0f},
                          {31, 1.0f, 30.0f / 31.0f}, {32, 0.5f, 0.5f},                  {40, 0.5f, 0.5f},
                          {1, 0.5f, 0.5f},           {0, 0.5f, 0.5f}};
    for (const auto& c : cases)
    {
        for (int n = 1; n <= 4; ++n)
            setNorm(Bank::pid(n, "Shape"), c.saved);
        bank.shapesFromFrames(c.frames);
        for (int n = 1; n <= 4; ++n)
            EXPECT_NEAR(p.parameters.getParameter(Bank::pid(n, "Shape"))->getValue(), c.expected, 1e-6f)
                << c.frames << " frames, LFO " << n;
    }
    EXPECT_EQ(Bank::pid(3, "Uni"), "lfo3Uni");
}

TEST_F(BankTest, RatesFreeAndSynced)
{
    struct Case
    {
        const char* what;
        float rate;
        bool sync;
        double bpm;
        int chunks;
        double phase;
    };
    const Case cases[] = {
        {"rate 0.5 is 2 Hz", 0.5f, false, 120.0, 1000, 0.5},
        {"rate 0 is 0.02 Hz", 0.0f, false, 120.0, 4000, 0.02},
        {"rate 1 is 200 Hz", 1.0f, false, 120.0, 1, 0.05},
        {"1/32 at 120 bpm is 16 Hz", 1.0f, true, 120.0, 100, 0.4},
        {"1/4 at 60 bpm is 1 Hz", 0.4f, true, 60.0, 1000, 0.25},
        {"8 bars at 120 bpm is a 16 s cycle", 0.0f, true, 120.0, 4000, 1.0 / 16.0},
    };
    for (const auto& c : cases)
    {
        AshfenProcessor fresh;
        auto& b = fresh.bank;
        fresh.parameters.getParameter("lfo1Rate")->setValueNotifyingHost(c.rate);
        fresh.parameters.getParameter("lfo1Sync")->setValueNotifyingHost(c.sync ? 1.0f : 0.0f);
        b.prepare(kRate);
        for (int k = 0; k < c.chunks; ++k)
            b.advance(kChunk, {0.0, kChunkSeconds, c.bpm, false});
        EXPECT_NEAR(b.livePhase[0].load(), c.phase, 2e-5) << c.what;
    }
}

// The LFOs keep their own knobs' values while the glide stands still; a knob turned after a long
// still spell must reach its LFO all the same, each knob at its own LFO only.
TEST_F(BankTest, KnobsTurnedAfterTheGlideStoodStillReachTheirLfo)
{
    setNorm("lfo1Rate", 0.5f);  // 2 Hz
    setNorm("lfo3Depth", 0.25f); // depth -0.5
    start();
    run(2000); // half a second: every glide long settled
    const float before[3] = {bank.liveDepth[0].load(), bank.liveDepth[1].load(), bank.liveDepth[2].load()};
    setNorm("lfo2Depth", 1.0f);  // depth 1
    setNorm("lfo1Rate", 0.75f); // 20 Hz
    run(2000);
    EXPECT_FLOAT_EQ(before[1], 0.5f); // the default
    EXPECT_FLOAT_EQ(before[2], -0.5f);
    EXPECT_FLOAT_EQ(bank.liveDepth[1].load(), 1.0f);
    EXPECT_FLOAT_EQ(bank.liveDepth[0].load(), before[0]);
    EXPECT_FLOAT_EQ(bank.liveDepth[2].load(), before[2]);
    const double phase = bank.livePhase[0].load();
    run(1);
    EXPECT_NEAR(std::fmod(bank.livePhase[0].load() - phase + 1.0, 1.0), 20.0 * kChunkSeconds, 1e-6);
}

TEST_F(BankTest, ChunksOfAnyLengthAdvanceByTheirOwnDuration)
{
    setNorm("lfo1Rate", 0.5f); // 2 Hz
    start();
    double seconds = 0.0;
    for (const int n : {12, 12, 8, 64, 1, 12, 33, 4})
    {
        bank.advance(n, {0.0, n / kRate, 120.0, false});
        seconds += n / kRate;
        EXPECT_NEAR(bank.phase[0], 2.0 * seconds, 1e-12);
    }
}

// An independent xorshift stream for one LFO, to check the draw order.
struct Stream
{
    uint32_t x;
    float draw()
    {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return (float)(x & 0xFFFFFF) / 8388607.5f - 1.0f;
    }
};

TEST_F(BankTest, RandomShapesDrawNewCycleThenDriftThenNoise)
{
    setNorm("lfo2Rate", 0.5f); // 2 Hz: a new cycle every 2000 chunks
    setNorm("lfo2Shape", shapeRow(15)); // random 2
    start();
    Stream s{0x1234567u + 0x9E3779B9u};
    float drift = 0.0f;
    float next = 0.0f;
    const double delta = 2.0 * kChunkSeconds;
    double lastPhase = 0.0;
    int cycles = 0;
    for (int k = 1; k <= 4500; ++k)
    {
        run(1);
        const auto& r = bank.random[1];
        if (bank.phase[1] < lastPhase) // wrapped: a new cycle, which draws first
        {
            ++cycles;
            const float previous = next;
            next = s.draw();
            ASSERT_EQ(r.previous, previous) << k;
        }
        drift = juce::jlimit(-1.0f, 1.0f, (drift + 0.9f * (float)std::sqrt(delta) * s.draw()) * 0.9995f);
        const float noise = s.draw();
        ASSERT_EQ(r.next, next) << k;
        ASSERT_NEAR(r.drift, drift, 1e-6f) << k;
        ASSERT_EQ(r.noise, noise) << k;
        // "random 2" holds its value for the whole cycle.
        ASSERT_EQ(bank.rawOutput[1], next) << k;
        lastPhase = bank.phase[1];
    }
    EXPECT_EQ(cycles, 2);

    // "random 1" glides from the previous value to the next over a cycle, along a half cosine.
    setNorm("lfo2Shape", shapeRow(14));
    start();
    bank.prepare(kRate + 1.0);
    run(1);
    const auto& r = bank.random[1];
    const float x = (float)bank.phase[1];
    EXPECT_NEAR(bank.rawOutput[1], r.previous + (r.next - r.previous) * (0.5f - 0.5f * std::cos(3.14159265f * x)),
                1e-6f);
}

TEST_F(BankTest, SyncedToAPlayingHostFollowsThePositionAndABackwardJumpStartsACycle)
{
    setNorm("lfo1Sync", 1.0f);
    setNorm("lfo1Rate", 0.4f); // 1/4: one beat per cycle
    setNorm("lfo1Shape", shapeRow(15));
    start();
    struct Step
    {
        double ppq;
        double phase;
        bool newCycle;
    };
    const Step steps[] = {{0.3, 0.3, false}, {0.6, 0.6, false}, {0.2, 0.2, true},  // backwards: new target
                          {0.25, 0.25, false}, {1.1, 0.1, true}, {7.75, 0.75, false}, // forward leap inside a cycle
                          {-0.25, 0.75, false}};
    float held = bank.random[0].next;
    for (const auto& step : steps)
    {
        run(1, {step.ppq, kChunkSeconds, 120.0, true});
        EXPECT_NEAR(bank.phase[0], step.phase, 1e-9) << step.ppq;
        EXPECT_EQ(bank.random[0].next != held, step.newCycle) << step.ppq;
        held = bank.random[0].next;
        EXPECT_EQ(bank.rawOutput[0], held);
    }
}

TEST_F(BankTest, UniOffsetsTheOutputButNotTheRawWave)
{
    setNorm("lfo4Shape", shapeRow(2)); // saw
    setNorm("lfo4Rate", 0.5f);
    setNorm("lfo4Uni", 1.0f);
    start();
    run(500); // 0.125 s at 2 Hz: phase 0.25
    EXPECT_NEAR(bank.rawOutput[3], -0.5f, 1e-5f);
    EXPECT_NEAR(bank.liveValue[3].load(), 0.5f, 1e-5f);
    EXPECT_NEAR(bank.modOut[3], 0.5f, 1e-5f);
    EXPECT_NEAR(bank.livePhase[3].load(), 0.25f, 1e-5f);
    EXPECT_FLOAT_EQ(bank.liveDepth[3].load(), 0.5f);
}

TEST_F(BankTest, AnLfoModulatesAnotherLfosKnobsFromTheLastChunk)
{
    // LFO 1 (square, +1) drives LFO 2's depth: 0 → 0.5 in normalised space, so depth −1 → 0.
    setNorm("lfo1Shape", shapeRow(4));
    setNorm("lfo1Rate", 0.0f);
    setNorm("lfo1Depth", 1.0f);
    setNorm("lfo2Depth", 0.0f);
    bank.assignmentsFromString("lfo2Depth:1");
    bank.refreshLinks();
    start();
    run(1);
    EXPECT_FLOAT_EQ(bank.modDepth[1], -1.0f); // the first chunk still saw no modulation
    run(1);
    EXPECT_NEAR(bank.modDepth[1], 0.0f, 1e-6f);
}

TEST_F(BankTest, AudioThreadCallsAllocateNothing)
{
    bank.assignmentsFromString("channel:1 volume:2 lfo3Shape:4 damp:3 route3:1");
    setNorm("lfo1Sync", 1.0f);
    setNorm("lfo2Shape", 0.47f);
    setNorm("lfo3Shape", 0.99f);
    start();
    std::vector<const std::atomic<float>*> sources;
    for (auto* param : p.getParameters())
        sources.push_back(raw(dynamic_cast<juce::RangedAudioParameter*>(param)->getParameterID()));

    ashfen::testing::AllocationScope scope;
    float sum = 0.0f;
    for (int block = 0; block < 50; ++block)
    {
        bank.refreshLinks();
        for (int chunk = 0; chunk < 43; ++chunk)
        {
            bank.advance(kChunk, {block * 2.0 + chunk * 0.01, kChunkSeconds, 120.0, block % 2 == 0});
            for (auto* source : sources)
                sum += bank.value(source);
            sum += (float)bank.linkedLfo(sources[3]);
        }
    }
    EXPECT_EQ(scope.allocations(), 0u);
    EXPECT_TRUE(std::isfinite(sum));
}
} // namespace
