// Strikes from an LFO wave: once per upward turn, with the height a jump lands on, no closer
// than 4 ms, scaled by the excite knob and the LFO's depth.
#include "engine/Strike.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace
{
using ashfen::StrikeTracker;

struct Hit
{
    int chunk;
    float strength;
};

// Runs a wave of phase (0..1) at `hz` through the tracker in 12-sample chunks at 48 kHz.
std::vector<Hit> strikes(const std::function<float(double)>& wave, double hz, double seconds, float strike = 1.0f,
                         float depth = 0.5f)
{
    StrikeTracker t;
    const double chunkSec = 12.0 / 48000.0;
    std::vector<Hit> hits;
    double phase = 0.0;
    const int chunks = static_cast<int>(seconds / chunkSec);
    for (int k = 0; k < chunks; ++k)
    {
        phase += hz * chunkSec;
        phase -= std::floor(phase);
        const float h = t.detect(0, wave(phase), depth, strike, static_cast<float>(chunkSec));
        if (h > 0.0f)
            hits.push_back({k, h});
    }
    return hits;
}

float square(double x)
{
    return x < 0.5 ? 1.0f : -1.0f;
}
float triangle(double x)
{
    return static_cast<float>(1.0 - 4.0 * std::fabs(x - 0.5));
}

TEST(Strike, SquareHitsOncePerCycleOnItsRisingEdge)
{
    const auto hits = strikes(square, 2.0, 5.0); // 10 cycles
    // The first chunk only records the wave; every later rising edge hits at full height.
    ASSERT_GE(hits.size(), 9u);
    ASSERT_LE(hits.size(), 10u);
    for (size_t i = 1; i < hits.size(); ++i)
    {
        EXPECT_NEAR((hits[i].chunk - hits[i - 1].chunk) * 12.0 / 48000.0, 0.5, 0.001);
        EXPECT_FLOAT_EQ(hits[i].strength, 1.0f); // (1 + 1) / 2 × strike 1 × min(2 × 0.5, 1)
    }
}

TEST(Strike, SlowTriangleHitsOncePerCycleAtFullStrength)
{
    // 0.1 Hz: each chunk rises by far less than 0.05, so the rise lands with amplitude 1.
    const auto hits = strikes(triangle, 0.1, 25.0, 0.7f, 1.0f);
    ASSERT_EQ(hits.size(), 3u);
    for (const Hit& h : hits)
        EXPECT_FLOAT_EQ(h.strength, 0.7f);
    EXPECT_NEAR((hits[1].chunk - hits[0].chunk) * 12.0 / 48000.0, 10.0, 0.001);
}

TEST(Strike, JumpsLandWithTheirHeightAndDepthScales)
{
    // A wave jumping from -1 to 0.2: amplitude (0.2 + 1) / 2 = 0.6.
    auto jump = [](double x) { return x < 0.5 ? -1.0f : 0.2f; };
    struct Case
    {
        float depth, strike, expected;
    };
    const Case cases[] = {{0.5f, 1.0f, 0.6f}, {-0.5f, 1.0f, 0.6f}, {0.25f, 0.5f, 0.15f}, {0.004f, 1.0f, 0.0f}};
    for (const Case& c : cases)
    {
        const auto hits = strikes(jump, 1.0, 3.5, c.strike, c.depth);
        if (c.expected == 0.0f)
        {
            EXPECT_TRUE(hits.empty()) << c.depth; // below 0.01: no hit
            continue;
        }
        ASSERT_EQ(hits.size(), 3u) << c.depth;
        for (const Hit& h : hits)
            EXPECT_NEAR(h.strength, c.expected, 1e-6f) << c.depth;
    }
}

TEST(Strike, HitsAreAtLeastFourMillisecondsApart)
{
    // A 400 Hz square would rise every 2.5 ms; hits land no closer than 4 ms apart.
    const auto hits = strikes(square, 400.0, 0.1);
    ASSERT_GE(hits.size(), 2u);
    for (size_t i = 1; i < hits.size(); ++i)
        EXPECT_GE((hits[i].chunk - hits[i - 1].chunk) * 12.0 / 48000.0, 0.004 - 1e-9);
}

TEST(Strike, ChangingTheLinkedLfoStartsOver)
{
    StrikeTracker t;
    const float chunk = 12.0f / 48000.0f;
    EXPECT_EQ(t.detect(-1, 0.0f, 0.5f, 1.0f, chunk), 0.0f);
    EXPECT_EQ(t.detect(2, -1.0f, 0.5f, 1.0f, chunk), 0.0f); // newly linked: remember, no hit
    EXPECT_EQ(t.strikeLfo, 2);
    EXPECT_GT(t.detect(2, 1.0f, 0.5f, 1.0f, chunk), 0.0f); // rises: hit
    EXPECT_EQ(t.detect(3, -1.0f, 0.5f, 1.0f, chunk), 0.0f); // another LFO: remember again
    EXPECT_FALSE(t.strikeRising);
    EXPECT_EQ(t.detect(-1, 1.0f, 0.5f, 1.0f, chunk), 0.0f); // unlinked: never hits
    EXPECT_EQ(t.detect(-1, -1.0f, 0.5f, 1.0f, chunk), 0.0f);
    EXPECT_EQ(t.strikeWave, 0.0f);
}
} // namespace
