// Output-stage units: soft clip curve, drive bypass and slope, DC blocker, limiter ceiling.
#include "engine/OutputStage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using namespace ashfen;

TEST(OutputStage, SoftClipCurve)
{
    struct Case
    {
        float in, out;
    };
    const Case cases[] = {
        {0.0f, 0.0f},
        {0.5f, 0.5f},
        {1.0f, 1.0f},
        {-1.0f, -1.0f},
        {3.0f, 1.0f + 0.5f * std::tanh(4.0f)},
        {-3.0f, -(1.0f + 0.5f * std::tanh(4.0f))},
        {1.25f, 1.0f + 0.5f * std::tanh(0.5f)},
        {1e30f, 1.5f},
        {std::numeric_limits<float>::infinity(), 1.5f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(softClip(c.in), c.out) << c.in;
    for (float x = -100.0f; x <= 100.0f; x += 0.37f)
        EXPECT_LE(std::fabs(softClip(x)), 1.5f);
}

TEST(OutputStage, DriveIsBypassedAtZeroAndUnitySlopeWhenOn)
{
    Drive d;
    for (float mix : {0.0f, 0.0005f})
    {
        d.set(mix);
        for (float y : {-2.0f, -0.3f, 0.0f, 0.7f, 3.0f})
            EXPECT_EQ(d.apply(y), y) << mix;
    }
    for (float mix : {0.1f, 0.5f, 1.0f})
    {
        d.set(mix);
        EXPECT_NEAR(d.apply(0.0f), 0.0f, 1e-7f);
        const float h = 1e-3f;
        EXPECT_NEAR((d.apply(h) - d.apply(-h)) / (2.0f * h), 1.0f, 1e-3f) << mix;
    }
    // Full drive: the curve itself, and asymmetric.
    d.set(1.0f);
    const float t = std::tanh(0.3f);
    EXPECT_FLOAT_EQ(d.apply(0.8f), (std::tanh(0.3f + 0.8f) - t) / (1.0f - t * t));
    EXPECT_NE(d.apply(0.8f), -d.apply(-0.8f));
}

TEST(OutputStage, DcBlockerRemovesOffsetAndSurvivesOverflow)
{
    DcBlocker dc;
    float y = 0.0f;
    for (int n = 0; n < 48000; ++n)
        y = dc.process(0.5f);
    EXPECT_NEAR(y, 0.0f, 1e-4f);

    // The first sample passes unchanged, then decays by 0.9995 per sample.
    dc.reset();
    EXPECT_FLOAT_EQ(dc.process(1.0f), 1.0f);
    EXPECT_FLOAT_EQ(dc.process(1.0f), 0.9995f);

    // Two opposite near-limit samples overflow the difference: that sample is 0 and the blocker
    // passes signal again afterwards instead of staying silent.
    dc.reset();
    dc.process(3e38f);
    EXPECT_EQ(dc.process(-3e38f), 0.0f);
    EXPECT_FLOAT_EQ(dc.process(0.25f), 0.25f);
}

TEST(OutputStage, LimiterHoldsPeaksAtTheCeiling)
{
    Limiter lim;
    lim.prepare(48000.0);
    float l = 2.0f, r = -1.0f;
    lim.process(l, r);
    EXPECT_FLOAT_EQ(l, 0.89f);
    EXPECT_FLOAT_EQ(r, -0.445f);

    // Below the ceiling nothing changes once the envelope has released (τ = 120 ms).
    for (int n = 0; n < 48000; ++n)
    {
        float a = 0.0f, b = 0.0f;
        lim.process(a, b);
    }
    float a = 0.5f, b = 0.5f;
    lim.process(a, b);
    EXPECT_EQ(a, 0.5f);

    // A non-finite channel counts as 0 for the envelope.
    Limiter fresh;
    fresh.prepare(48000.0);
    float nan = std::numeric_limits<float>::quiet_NaN(), ok = 0.3f;
    fresh.process(nan, ok);
    EXPECT_FLOAT_EQ(fresh.envelope, 0.3f);
}

// The engine runs the blockers and the limiter a chunk at a time; sample for sample that must be
// what the per-sample units give, an overflow in the middle of a chunk included.
TEST(OutputStage, ChunkPathsMatchTheSampleBySampleUnits)
{
    struct Case
    {
        const char* what;
        float (*signal)(int j, int c);
    };
    const Case cases[] = {
        {"loud tone with an offset", [](int j, int c) { return 0.3f + 1.7f * std::sin(0.05f * (float)j + (float)c); }},
        {"overflow in the middle", [](int j, int c) { return j == 21 ? (c == 0 ? -3e38f : 3e38f) : (j == 20 ? 3e38f : 0.5f); }},
    };
    for (const auto& k : cases)
    {
        DcBlocker chunked[2], single[2];
        Limiter chunkLimit, singleLimit;
        chunkLimit.prepare(48000.0);
        singleLimit.prepare(48000.0);
        for (int start = 0; start < 48; start += 12)
        {
            float x[2][64], y[2][64];
            for (int c = 0; c < 2; ++c)
                for (int j = 0; j < 12; ++j)
                    x[c][j] = k.signal(start + j, c);
            blockDc(chunked, x, y, 12);
            chunkLimit.processFinite(y[0], y[1], 12);
            for (int j = 0; j < 12; ++j)
            {
                float l = single[0].process(x[0][j]), r = single[1].process(x[1][j]);
                singleLimit.process(l, r);
                EXPECT_EQ(y[0][j], l) << k.what << " at " << start + j;
                EXPECT_EQ(y[1][j], r) << k.what << " at " << start + j;
                EXPECT_LE(std::fabs(y[0][j]), 0.89f);
            }
        }
    }
}
} // namespace
