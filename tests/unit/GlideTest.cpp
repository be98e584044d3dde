// The parameter glide: the 20 ms one-pole, its exact settle, the 3 ms switch fade and the rate snap.
#include "kit/dsp/Glide.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>

namespace
{
using mirva::dsp::Glide;

TEST(Glide, ReachesTwoThirdsAfterTwentyMilliseconds)
{
    for (const int chunk : {12, 11, 64})
    {
        std::atomic<float> level{0.0f};
        Glide glide;
        glide.addGlide(&level);
        glide.prepare(48000.0);
        glide.advance(chunk);

        level = 100.0f;
        for (int done = 0; done < 960; done += chunk) // 20 ms of chunks, the last one cut short
            glide.advance(std::min(chunk, 960 - done));
        EXPECT_NEAR(glide.current(&level), 100.0f * (1.0f - std::exp(-1.0f)), 1e-3f) << chunk;
    }
}

// A reader's slot follows its parameter into the switch list when addSwitch moves it there,
// and a parameter in neither list reads its raw value.
TEST(Glide, SlotFindsTheItemAgainAfterTheListsChange)
{
    std::atomic<float> level{10.0f}, other{3.0f};
    Glide glide;
    glide.addGlide(&level);
    glide.prepare(48000.0);
    glide.advance(12);
    Glide::Slot slot{&level}, loose{&other};
    EXPECT_EQ(glide.current(slot), 10.0f);
    EXPECT_EQ(glide.current(loose), 3.0f);

    glide.addSwitch(&level);
    level = 20.0f;
    glide.advance(12); // the switch keeps its latched value and the fade starts
    EXPECT_EQ(glide.current(slot), glide.current(&level));
    EXPECT_EQ(glide.current(slot), 10.0f);
    other = 4.0f;
    EXPECT_EQ(glide.current(loose), 4.0f);
}

struct SettleCase
{
    int chunk;
    int earliest, latest; // chunk after the jump at which the value first equals the target
};

// The gap shrinks by e^(−chunk / 960) per chunk at 48 kHz and lands once below 100 × 1e-6 + 1e-7.
// With 64-sample chunks that is 15 × ln(100 / 1.001e-4) = 207.2 steps, so the 209th lands. With 12-sample chunks the
// float step rounds to nothing first, about 3e-4 short (80 × ln(100 / 3.07e-4) = 1015 chunks),
// and must land then rather than stall below the target for ever.
TEST(Glide, SettlesExactlyOnTheTarget)
{
    for (const auto c : {SettleCase{64, 208, 209}, SettleCase{12, 1005, 1025}})
    {
        std::atomic<float> level{0.0f};
        Glide glide;
        glide.addGlide(&level);
        glide.prepare(48000.0);
        glide.advance(c.chunk);
        level = 100.0f;
        int settled = -1;
        float previous = 0.0f;
        for (int k = 1; k <= 2000 && settled < 0; ++k)
        {
            glide.advance(c.chunk);
            const float v = glide.current(&level);
            ASSERT_GT(v, previous) << "stalled at chunk " << k << " with " << v;
            ASSERT_LE(v, 100.0f);
            previous = v;
            if (v == 100.0f)
                settled = k;
        }
        EXPECT_GE(settled, c.earliest) << c.chunk;
        EXPECT_LE(settled, c.latest) << c.chunk;
        glide.advance(c.chunk);
        EXPECT_EQ(glide.current(&level), 100.0f);
    }
}

TEST(Glide, CurrentFindsEverySourceAndPassesUnknownOnesThrough)
{
    // Registered in shuffled address order, so the sorted binary search is exercised.
    auto sources = std::make_unique<std::atomic<float>[]>(40);
    std::vector<int> order(40);
    for (int i = 0; i < 40; ++i)
    {
        order[(size_t)i] = i;
        sources[(size_t)i] = (float)i;
    }
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    Glide glide;
    for (int i : order)
        if (i % 4 == 0)
            glide.addSwitch(&sources[(size_t)i]);
        else if (i % 4 != 3)
            glide.addGlide(&sources[(size_t)i]);
    EXPECT_EQ(glide.current(nullptr), 0.0f);
    glide.addGlide(&sources[1]); // duplicate, ignored
    glide.addGlide(nullptr);
    glide.addSwitch(nullptr);
    EXPECT_EQ(glide.glideItems().size(), 20u);
    EXPECT_EQ(glide.switchItems().size(), 10u);

    glide.prepare(48000.0);
    glide.advance(12);
    for (int i = 0; i < 40; ++i)
        sources[(size_t)i] = (float)i + 1000.0f;
    glide.advance(12);
    const float c = 1.0f - std::exp(-12.0f / 960.0f);
    for (int i = 0; i < 40; ++i)
    {
        const float v = glide.current(&sources[(size_t)i]);
        if (i % 4 == 0)
            EXPECT_EQ(v, (float)i) << "switch " << i << " stays latched while fading out";
        else if (i % 4 == 3)
            EXPECT_EQ(v, (float)i + 1000.0f) << "unregistered " << i << " reads through";
        else
            EXPECT_NEAR(v, (float)i + 1000.0f * c, 1e-3f) << "glide " << i;
    }
}

TEST(Glide, AddSwitchMovesAGlidingParameterToTheSwitches)
{
    std::atomic<float> a{1.0f}, b{2.0f};
    Glide glide;
    glide.addGlide(&a);
    glide.addGlide(&b);
    glide.addSwitch(&a);
    glide.addSwitch(&a);
    ASSERT_EQ(glide.glideItems().size(), 1u);
    EXPECT_EQ(glide.glideItems()[0].source, &b);
    ASSERT_EQ(glide.switchItems().size(), 1u);
    EXPECT_EQ(glide.switchItems()[0].source, &a);
    glide.addGlide(&a); // a switch is never put back into the glide list
    EXPECT_EQ(glide.glideItems().size(), 1u);

    glide.prepare(48000.0);
    glide.advance(12);
    a = 0.0f;
    glide.advance(12);
    EXPECT_EQ(glide.current(&a), 1.0f);
    EXPECT_EQ(glide.fadeState(), Glide::State::fadingOut);
}

struct FadeCase
{
    double rate;
    int chunk;
    int chunksToSilence; // ceil(0.003 × rate / chunk)
};

class GlideFade : public ::testing::TestWithParam<FadeCase>
{
};

// A switch change fades out over 3 ms, lands while silent (together with any change made during the
// fade), and fades back in over 3 ms.
TEST_P(GlideFade, SwitchChangesLandTogetherWhileSilent)
{
    const auto c = GetParam();
    std::atomic<float> model{0.0f}, osc{0.0f}, level{50.0f};
    Glide glide;
    glide.addGlide(&level);
    glide.addSwitch(&model);
    glide.addSwitch(&osc);
    glide.prepare(c.rate);
    glide.advance(c.chunk);
    EXPECT_EQ(glide.fadeFrom(), 1.0f);
    EXPECT_EQ(glide.fadeTo(), 1.0f);

    model = 1.0f;
    float previous = 1.0f;
    for (int k = 1; k <= c.chunksToSilence; ++k)
    {
        if (k == 2)
            osc = 1.0f; // a second change in the middle of the fade-out
        glide.advance(c.chunk);
        EXPECT_EQ(glide.fadeFrom(), previous);
        EXPECT_LT(glide.fadeTo(), previous);
        previous = glide.fadeTo();
        EXPECT_EQ(glide.current(&model), 0.0f) << "chunk " << k;
        EXPECT_EQ(glide.current(&osc), 0.0f) << "chunk " << k;
    }
    EXPECT_EQ(glide.fadeTo(), 0.0f);

    glide.advance(c.chunk); // the silent moment: both land at the start of this chunk
    EXPECT_EQ(glide.current(&model), 1.0f);
    EXPECT_EQ(glide.current(&osc), 1.0f);
    EXPECT_EQ(glide.fadeFrom(), 0.0f);
    EXPECT_GT(glide.fadeTo(), 0.0f);
    EXPECT_EQ(glide.fadeState(), Glide::State::fadingIn);

    int chunksToFull = 1;
    while (glide.fadeTo() < 1.0f && chunksToFull < 100)
    {
        glide.advance(c.chunk);
        ++chunksToFull;
    }
    EXPECT_EQ(chunksToFull, c.chunksToSilence);
    EXPECT_EQ(glide.fadeState(), Glide::State::idle);
    glide.advance(c.chunk);
    EXPECT_EQ(glide.fadeFrom(), 1.0f);
    EXPECT_EQ(glide.fadeTo(), 1.0f);
}

INSTANTIATE_TEST_SUITE_P(Rates, GlideFade,
                         ::testing::Values(FadeCase{48000.0, 12, 12}, FadeCase{44100.0, 11, 13},
                                           FadeCase{96000.0, 24, 12}, FadeCase{48000.0, 7, 21}));

TEST(Glide, ASampleRateChangeSnapsEverythingAndEndsTheFade)
{
    std::atomic<float> level{0.0f}, route{0.0f};
    Glide glide;
    glide.addGlide(&level);
    glide.addSwitch(&route);
    glide.prepare(48000.0);
    glide.advance(12);
    level = 80.0f;
    route = 2.0f;
    for (int k = 0; k < 4; ++k)
        glide.advance(12);
    ASSERT_LT(glide.current(&level), 80.0f);
    ASSERT_EQ(glide.fadeState(), Glide::State::fadingOut);

    glide.prepare(96000.0);
    glide.advance(24);
    EXPECT_EQ(glide.current(&level), 80.0f);
    EXPECT_EQ(glide.current(&route), 2.0f);
    EXPECT_EQ(glide.fadeState(), Glide::State::idle);
    EXPECT_EQ(glide.fadeFrom(), 1.0f);
    EXPECT_EQ(glide.fadeTo(), 1.0f);
}
// A glide watching a write flag skips reading its sources while the flag is down and nothing
// glides or fades. Fed the same writes (each raising the flag), it must give every chunk what a
// glide that reads all sources every chunk gives: glides started, retargeted mid-way and
// settled, and switches changed while idle, mid fade-out and mid fade-in.
TEST(Glide, AWatchedGlideSeesEveryWriteAsOneThatReadsEveryChunk)
{
    std::atomic<float> level{0.0f}, tone{5.0f}, mode{0.0f}, route{0.0f};
    std::atomic<bool> written{false};
    Glide watched, plain;
    for (Glide* g : {&watched, &plain})
    {
        g->addGlide(&level);
        g->addGlide(&tone);
        g->addSwitch(&mode);
        g->addSwitch(&route);
        g->prepare(48000.0);
    }
    watched.watch(&written);

    struct Write
    {
        int chunk;
        std::atomic<float>* source;
        float value;
    };
    const Write writes[] = {
        {10, &level, 100.0f}, {14, &level, 30.0f},  // a glide retargeted mid-way
        {1500, &mode, 1.0f},                        // a switch while idle, everything settled
        {1501, &route, 2.0f},                       // another one during the fade-out
        {1800, &tone, -5.0f}, {1800, &route, 3.0f}, // a glide and a switch in one chunk
        {3200, &level, 30.0f},                      // a write of the value it has
    };
    int failures = 0;
    bool wroteInFadeIn = false;
    for (int chunk = 0; chunk < 3300 && failures == 0; ++chunk)
    {
        if (!wroteInFadeIn && chunk > 1500 && plain.fadeState() == Glide::State::fadingIn) // and one in the fade-in
        {
            mode.store(0.0f);
            written.store(true);
            wroteInFadeIn = true;
        }
        for (const auto& w : writes)
            if (w.chunk == chunk)
            {
                w.source->store(w.value);
                written.store(true);
            }
        watched.advance(12);
        plain.advance(12);
        for (const std::atomic<float>* source : {&level, &tone, &mode, &route})
            if (watched.current(source) != plain.current(source))
                ++failures;
        if (watched.fadeFrom() != plain.fadeFrom() || watched.fadeTo() != plain.fadeTo())
            ++failures;
        EXPECT_EQ(failures, 0) << "chunk " << chunk;
    }
    EXPECT_TRUE(wroteInFadeIn);
    EXPECT_EQ(watched.current(&level), 30.0f);
    EXPECT_EQ(watched.current(&tone), -5.0f);
    EXPECT_EQ(watched.current(&mode), 0.0f);
    EXPECT_EQ(watched.current(&route), 3.0f);
}
} // namespace
