// The vactrol model against its circuit: the lamp law's end points, the network's DC gains
// (which follow from the node equations), the runaway guard and the lamp envelope's asymmetry.
#include "engine/Vactrol.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using namespace ashfen::vactrol;

TEST(Vactrol, ResistanceLawEndPoints)
{
    for (int variant = 0; variant < 3; ++variant)
    {
        EXPECT_NEAR(resistance(1.0f, variant), Ron, 1e-6) << variant;
        EXPECT_NEAR(resistance(0.0f, variant), 3.42e7, 0.01e7) << variant;
        // Out-of-range light is held to 0..1.
        EXPECT_DOUBLE_EQ(resistance(1.5f, variant), resistance(1.0f, variant));
        EXPECT_DOUBLE_EQ(resistance(-0.5f, variant), resistance(0.0f, variant));
    }
    // Variant 0 takes light^0.4: at half light its resistance is lower than the others'.
    EXPECT_NEAR(resistance(0.5f, 0), resistance(static_cast<float>(std::pow(0.5, 0.4)), 1), 1e-6 * resistance(0.5f, 0));
    EXPECT_LT(resistance(0.5f, 0), resistance(0.5f, 1));
    // Monotonic: more light, less resistance.
    double last = resistance(0.0f, 1);
    for (int i = 1; i <= 20; ++i)
    {
        const double r = resistance(static_cast<float>(i) / 20.0f, 1);
        EXPECT_LT(r, last);
        last = r;
    }
}

double dcGain(int variant, double r, double rate)
{
    Circuit c;
    c.step = 1.0 / rate;
    c.build(r, variant);
    float y = 0.0f;
    for (int n = 0; n < static_cast<int>(rate); ++n) // one second: every variant has settled
        y = c.process(1.0f);
    return y;
}

TEST(Vactrol, NetworkDcGains)
{
    struct Case
    {
        int variant;
        double r, gain, tolerance;
    };
    // Fully open "vca" is slightly hot; at 100 kΩ it has turned down to ~5 % while "both" and
    // "filter" mainly darken.
    const Case cases[] = {
        {0, Ron, 1.09, 0.005}, {1, Ron, 1.00, 0.005}, {2, Ron, 1.00, 0.005},
        {0, 1e5, 0.049, 0.001}, {1, 1e5, 0.962, 0.001}, {2, 1e5, 0.962, 0.001},
    };
    for (double rate : {44100.0, 48000.0, 192000.0})
        for (const Case& c : cases)
            EXPECT_NEAR(dcGain(c.variant, c.r, rate), c.gain, c.tolerance)
                << "variant " << c.variant << " R " << c.r << " rate " << rate;
}

TEST(Vactrol, DarkensAsItCloses)
{
    // At 100 kΩ a 5 kHz tone through "both" is far below its DC level; fully open it passes.
    for (double r : {Ron, 1e5})
    {
        Circuit c;
        c.step = 1.0 / 48000.0;
        c.build(r, 1);
        double peak = 0.0;
        for (int n = 0; n < 9600; ++n)
        {
            const float y = c.process(static_cast<float>(std::sin(2.0 * 3.141592653589793 * 5000.0 * n / 48000.0)));
            if (n > 4800)
                peak = std::max(peak, std::fabs(static_cast<double>(y)));
        }
        if (r == Ron)
            EXPECT_GT(peak, 0.9);
        else
            EXPECT_LT(peak, 0.2);
    }
}

TEST(Vactrol, RunawayAndNonFiniteStatesAreDropped)
{
    Circuit c;
    c.step = 1.0 / 48000.0;
    c.build(Ron, 1);
    c.stateA = 2e6;
    c.stateB = -3e6;
    c.process(0.0f);
    EXPECT_LT(std::fabs(c.stateA), 1e6);
    EXPECT_LT(std::fabs(c.stateB), 1e6);

    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1e30f};
    for (float x : bad)
    {
        c.clear();
        const float y = c.process(x);
        EXPECT_TRUE(std::isfinite(c.stateA)) << x;
        EXPECT_TRUE(std::isfinite(c.stateB)) << x;
        EXPECT_TRUE(std::isfinite(y)) << x;
        c.lastInput = 0.0; // a non-finite input is carried one sample in the trapezoid
        for (int n = 0; n < 4; ++n)
            EXPECT_TRUE(std::isfinite(c.process(0.0f))) << x;
    }
}

TEST(Vactrol, LampBrightensFastAndDimsSlowly)
{
    // At response 0 and damp 0 the rise takes about a millisecond and the fall seconds.
    const float rise = 0.0006f, fall = 2.2f * 0.5f;
    const float chunk = 12.0f / 48000.0f;
    float up = 0.0f;
    for (int i = 0; i < 8; ++i) // 2 ms
        up = lampStep(up, 1.0f, rise, fall, 1.0f, chunk);
    EXPECT_GT(up, 0.9f);

    float down = 1.0f;
    for (int i = 0; i < 4000; ++i) // 1 s
        down = lampStep(down, 0.0f, rise, fall, 1.0f, chunk);
    EXPECT_GT(down, 0.2f);
    EXPECT_LT(down, 1.0f);

    // One step from s: exactly the one-pole law with τ from the fall branch, scaled by the speed.
    const float s = 0.5f, speed = 1.1f;
    const float tau = (0.004f + fall * (1.0f - 0.88f * s)) / speed;
    EXPECT_FLOAT_EQ(lampStep(s, 0.0f, rise, fall, speed, chunk), s - s * (1.0f - std::exp(-chunk / tau)));
}
} // namespace
