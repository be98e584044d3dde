// The LFO wave table, the crossfade between neighbouring shapes and the rate and sync tables.
#include "modulation/Waves.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace ashfen::lfo;

// Scales shape 9's expected value: e^(4x) − 1 grows from 0 to this as x goes from 0 to 1. At x =
// 0.5 the case expects 6.389 × 2 / 53.598 − 1, about −0.76.
const float kE4 = 53.598148f; // e^4 − 1

struct WaveCase
{
    int shape;
    // In cycles. 1.0 is not folded back to 0: shape 9 is −1 at 0 and 1 at 1.0.
    float phase;
    float expected;
};

float hit(float accent, float since) { return 2.0f * (0.6f + 0.4f * accent) * std::exp(-18.0f * since) - 1.0f; }

TEST(Waves, PeriodicMatchesTheShapeTable)
{
    // Pairs such as 0.49 and 0.5 stand on both sides of a jump and show which side owns the edge.
    // Shapes −1 and 32 lie outside 0..31 and must still give a plain value. For excite shapes,
    // hit() takes the phase minus that of the latest hit: shape 21 at 0.8 was last hit at 0.75,
    // hence 0.05.
    const WaveCase cases[] = {
        {0, 0.25f, 1.0f},
        {0, 0.75f, -1.0f},
        {1, 0.0f, -1.0f},
        {1, 0.5f, 1.0f},
        {1, 0.75f, 0.0f},
        {2, 0.75f, 0.5f},
        {3, 0.75f, -0.5f},
        {4, 0.49f, 1.0f},
        {4, 0.5f, -1.0f},
        {5, 0.24f, 1.0f},
        {5, 0.25f, -1.0f},
        {6, 0.09f, 1.0f},
        {6, 0.1f, -1.0f},
        {7, 0.1f, -1.0f},
        {7, 0.5f, 1.0f / 3.0f},
        {7, 0.99f, 1.0f},
        {8, 0.99f, 1.0f},
        {8, 0.3f, 2.0f / 3.5f - 1.0f},
        {9, 0.0f, -1.0f},
        {9, 1.0f, 1.0f},
        {9, 0.5f, (std::exp(2.0f) - 1.0f) * 2.0f / kE4 - 1.0f},
        {10, 0.0f, 1.0f},
        {10, 1.0f, -1.0f},
        {11, 0.5f, 1.0f},
        {11, 0.0f, -1.0f},
        {12, 0.25f, (1.0f - 0.5f + 0.25f) / 1.25f},
        {13, 0.5f, 0.0f},  // sin(2π)
        {13, 0.25f, 1.0f}, // sin(π/2)
        {14, 0.3f, 0.0f},  // the random shapes live in the LFO's record
        {15, 0.3f, 0.0f},
        {16, 0.3f, 0.0f},
        {17, 0.3f, 0.0f},
        {-1, 0.3f, 0.0f},
        {32, 0.3f, -1.0f},
        {18, 0.0f, 1.0f}, // 0.2 + 0.8 × 1
        {18, 0.6f, hit(1.0f, 0.6f)},
        {19, 0.49f, hit(1.0f, 0.49f)},
        {19, 0.5f, 0.6f}, // 0.2 + 0.8 × 0.5
        {20, 0.34f, hit(0.5f, 0.34f - 1.0f / 3.0f)},
        {21, 0.8f, hit(0.4f, 0.05f)},
        {22, 0.7f, hit(0.4f, 0.7f - 2.0f / 3.0f)},
        {23, 0.75f, 0.2f + 0.8f * 0.75f},
        {24, 0.2f, hit(0.4f, 0.02f)},
        {25, 0.94f, 0.2f},
        {25, 0.9f, hit(0.18f, 0.02f)},
        {26, 0.96f, hit(0.1f, 0.005f)},
        {27, 0.92f, hit(0.1f, 0.01f)},
        {28, 0.5f, 1.0f},
        {28, 0.8f, hit(0.15f, 0.05f)},
        {29, 0.0f, 0.88f},
        {29, 0.13f, hit(0.45f, 0.005f)},
        {30, 0.65f, hit(0.4f, 0.05f)},
        {31, 0.9f, hit(1.0f, 0.9f - 5.0f / 6.0f)},
        {31, 0.2f, hit(0.35f, 0.2f - 1.0f / 6.0f)},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(periodic(c.shape, c.phase), c.expected, 2e-6f) << "shape " << c.shape << " at " << c.phase;
}

TEST(Waves, EveryExciteHitIsAnUpwardJump)
{
    // Hits per cycle of "single" … "6 stroke"; every hit after the first is a jump inside the cycle.
    const int hits[] = {1, 2, 3, 3, 2, 3, 4, 6, 2, 3, 8, 8, 5, 6};
    // The table above is indexed from kFirstExciteShape, so it needs one entry for each shape up
    // to kNumShapes, in the same order.
    for (int shape = kFirstExciteShape; shape < kNumShapes; ++shape)
    {
        int jumps = 0;
        // Starts at 1 because each step looks back at k − 1. The hit at phase 0 has nothing before
        // it and is not counted, hence the − 1 in the final comparison: 8 hits give 7 jumps.
        for (int k = 1; k < 4000; ++k)
        {
            const float x = (float)k / 4000.0f;
            const float rise = periodic(shape, x) - periodic(shape, (float)(k - 1) / 4000.0f);
            if (rise > 0.05f)
                ++jumps;
            else
                EXPECT_LE(rise, 1e-6f) << kShapeNames[shape] << " at " << x << ": only decays between hits";
        }
        EXPECT_EQ(jumps, hits[shape - kFirstExciteShape] - 1) << kShapeNames[shape];
    }
}

TEST(Waves, ShapeKnobCrossfadesNeighbours)
{
    Random r;
    r.previous = -0.8f;
    r.next = 0.6f;
    r.drift = -0.2f;
    r.noise = 0.9f;

    EXPECT_NEAR(blend(0.0f, 0.25f, r), 1.0f, 1e-6f);                // sine
    EXPECT_NEAR(blend(0.5f, 0.3f, r), 0.5f * 0.6f + 0.5f * -0.2f, 1e-6f); // s = 15.5: random 2 and drift
    EXPECT_NEAR(blend(17.0f / 31.0f, 0.3f, r), 0.9f, 1e-6f);        // noise alone
    const float x = 0.91f;
    // 0.99 × 31 = 30.69: shape 30 plus 0.69 of the way to shape 31.
    EXPECT_NEAR(blend(0.99f, x, r), periodic(30, x) + (periodic(31, x) - periodic(30, x)) * 0.69f, 1e-5f);
    EXPECT_NEAR(blend(1.0f, x, r), periodic(31, x), 1e-6f);
    EXPECT_NEAR(blend(1.5f, x, r), periodic(31, x), 1e-6f);
    EXPECT_NEAR(blend(-0.5f, 0.25f, r), 1.0f, 1e-6f);

    // "random 1" glides from the previous to the next value along a half cosine.
    EXPECT_NEAR(wave(14, 0.0f, r), -0.8f, 1e-6f);
    // Halfway, both ends weigh the same: (−0.8 + 0.6) / 2 = −0.1.
    EXPECT_NEAR(wave(14, 0.5f, r), -0.1f, 1e-6f);
    EXPECT_NEAR(wave(14, 1.0f, r), 0.6f, 1e-6f);
    EXPECT_EQ(wave(15, 0.1f, r), wave(15, 0.9f, r));
}

TEST(Waves, RatesAndSyncDivisions)
{
    // The three points fit 0.02 × 10^(4 × rate): each half of the knob multiplies the rate by 100.
    EXPECT_NEAR(freeRateHz(0.0f), 0.02, 1e-12); // a 50 s cycle
    EXPECT_NEAR(freeRateHz(0.5f), 2.0, 1e-9);
    EXPECT_NEAR(freeRateHz(1.0f), 200.0, 1e-9);

    struct DivisionCase
    {
        float rate;
        const char* name;
        double beats;
    };
    // A bar counts as 4 beats, so 8 bars are 32, and a triplet lasts 2/3 of its plain note: 1/16 t
    // is 0.25 × 2/3 = 1/6. Rates below 0 or above 1 take the end entries.
    const DivisionCase cases[] = {{0.0f, "8 bars", 32.0},  {-1.0f, "8 bars", 32.0},      {0.06f, "8 bars", 32.0},
                                  {0.2f, "1 bar", 4.0},    {0.4f, "1/4", 1.0},          {0.56f, "1/4 t", 2.0 / 3.0},
                                  {0.8f, "1/16", 0.25},    {0.9f, "1/16 t", 1.0 / 6.0}, {1.0f, "1/32", 0.125},
                                  {2.0f, "1/32", 0.125}};
    for (const auto& c : cases)
    {
        EXPECT_STREQ(kDivisionNames[divisionIndex(c.rate)], c.name) << c.rate;
        EXPECT_DOUBLE_EQ(divisionBeats(c.rate), c.beats) << c.rate;
    }
    EXPECT_STREQ(kShapeNames[0], "sine");
    EXPECT_STREQ(kShapeNames[17], "noise");
    EXPECT_STREQ(kShapeNames[19], "pair");
    EXPECT_STREQ(kShapeNames[31], "6 stroke");
}

TEST(Waves, RandomDrawsAreTheSharedXorshift)
{
    Random r = Random::seeded(1);
    EXPECT_EQ(r.state, 0x1234567u + 0x9E3779B9u); // wraps around 32 bits
    uint32_t x = 0x1234567u + 0x9E3779B9u;
    for (int k = 0; k < 1000; ++k)
    {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // The low 24 bits run from 0 to 16777215; divided by 8388607.5 they span 0..2, so −1 and 1
        // are both exact end points.
        const float expected = (float)(x & 0xFFFFFF) / 8388607.5f - 1.0f;
        const float v = r.draw();
        ASSERT_EQ(v, expected);
        ASSERT_GE(v, -1.0f);
        ASSERT_LE(v, 1.0f);
    }
}
} // namespace
