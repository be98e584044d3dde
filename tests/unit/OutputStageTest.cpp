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
} // namespace
