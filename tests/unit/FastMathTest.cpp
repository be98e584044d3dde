// The inline tanh, sine and e^x of the audio thread against the library functions (in higher
// precision) over every float of their working ranges, and what they make of infinities and NaN.
#include "kit/dsp/FastMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>

namespace
{
// x and -x for every 331st float magnitude up to `to`, and every float within 1e-3 of each of
// the `seams` (where an approximation switches branch or saturates).
template <typename Check>
void walk(float to, std::initializer_list<float> seams, Check check)
{
    std::uint32_t last;
    std::memcpy(&last, &to, sizeof last);
    for (std::uint32_t bits = 0; bits <= last; bits += 331)
    {
        float x;
        std::memcpy(&x, &bits, sizeof x);
        check(x);
        check(-x);
    }
    for (float seam : seams)
        for (float x = seam - 1e-3f; x <= seam + 1e-3f; x = std::nextafter(x, seam + 1.0f))
        {
            check(x);
            check(-x);
        }
}

// Distance from the exact value in units of the float spacing at that value.
double ulps(float got, double exact)
{
    const float near = static_cast<float>(std::fabs(exact));
    const double spacing = static_cast<double>(std::nextafter(near, 2.0f * near + 1.0f)) - near;
    return std::fabs(static_cast<double>(got) - exact) / spacing;
}

TEST(FastMath, TanhWithinTwoAndAHalfUlpOfEveryFloat)
{
    // Both branches, their seam at 0.625 and the saturated tail.
    double worst = 0.0;
    float at = 0.0f;
    walk(16.0f, {0.625f, 9.0f, 12.0f}, [&](float x) {
        const double u = ulps(mirva::dsp::tanh(x), std::tanh(static_cast<double>(x)));
        if (u > worst)
        {
            worst = u;
            at = x;
        }
    });
    EXPECT_LE(worst, 2.5) << "at " << at;
}

TEST(FastMath, TanhSaturatesAndKeepsNan)
{
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(mirva::dsp::tanh(inf), 1.0f);
    EXPECT_EQ(mirva::dsp::tanh(-inf), -1.0f);
    EXPECT_EQ(mirva::dsp::tanh(1e30f), 1.0f);
    EXPECT_EQ(mirva::dsp::tanh(20.0f), 1.0f);
    EXPECT_EQ(mirva::dsp::tanh(0.0f), 0.0f);
    EXPECT_TRUE(std::isnan(mirva::dsp::tanh(std::numeric_limits<float>::quiet_NaN())));
}

// e^x for x ≤ 0 (the lamps' one-pole steps) against the library's double exp, lane by lane, down
// to its floor at -87, with the seams where the power of two steps (half-integer multiples of
// ln 2) walked float by float; 0 gives exactly 1, below the floor e^-87, NaN stays NaN.
TEST(FastMath, ExpOfNonPositiveWithinTwoUlp)
{
    double worst = 0.0;
    float at = 0.0f;
    alignas(16) float x[4];
    int filled = 0;
    const auto flush = [&] {
        const mirva::dsp::Vec4f e = mirva::dsp::expNonPositive(mirva::dsp::load4(x));
        for (int l = 0; l < filled; ++l)
        {
            const double u = ulps(e[l], std::exp(static_cast<double>(x[l])));
            if (u > worst)
            {
                worst = u;
                at = x[l];
            }
        }
        filled = 0;
    };
    const auto check = [&](float v) {
        if (v > 0.0f)
            v = -v;
        x[filled++] = v;
        if (filled == 4)
            flush();
    };
    walk(87.0f, {0.5f * 0.693147181f, 1.5f * 0.693147181f, 40.5f * 0.693147181f, 86.5f * 0.693147181f}, check);
    flush();
    EXPECT_LE(worst, 2.0) << "at " << at;

    const mirva::dsp::Vec4f edge = mirva::dsp::expNonPositive(
        mirva::dsp::Vec4f{0.0f, -1000.0f, -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()});
    EXPECT_EQ(edge[0], 1.0f);
    EXPECT_FLOAT_EQ(edge[1], static_cast<float>(std::exp(-87.0)));
    EXPECT_FLOAT_EQ(edge[2], static_cast<float>(std::exp(-87.0)));
    EXPECT_TRUE(std::isnan(edge[3]));
}

// The double e^x (the lamps' resistance law) against long double expl, two lanes at a time: a
// million points down to its floor at -700 and every double-spaced step of 2^-40 around the
// seams where the power of two steps; 0 gives exactly 1, below the floor e^-700, NaN stays NaN.
TEST(FastMath, DoubleExpOfNonPositiveWithinTwoUlp)
{
    double worst = 0.0, at = 0.0;
    const auto check = [&](double a, double b) {
        const mirva::dsp::Vec2d e = mirva::dsp::expNonPositive(mirva::dsp::Vec2d{a, b});
        for (int l = 0; l < 2; ++l)
        {
            const double x = l == 0 ? a : b;
            const long double exact = expl(static_cast<long double>(x));
            const double near = static_cast<double>(exact);
            const double spacing = std::nextafter(near, 2.0 * near + 1.0) - near;
            const double u = static_cast<double>(std::fabs(static_cast<long double>(e[l]) - exact)) / spacing;
            if (u > worst)
            {
                worst = u;
                at = x;
            }
        }
    };
    for (int k = 0; k < 1000000; k += 2)
        check(-700.0 * k / 1e6, -700.0 * (k + 1) / 1e6);
    for (const double seam : {0.5, 1.5, 16.5, 1009.5})
        for (int k = -2000; k < 2000; k += 2)
            check(-seam * 0.6931471805599453 + std::ldexp(k, -40), -seam * 0.6931471805599453 + std::ldexp(k + 1, -40));
    EXPECT_LE(worst, 2.0) << "at " << at;

    const double inf = std::numeric_limits<double>::infinity();
    const mirva::dsp::Vec2d zeroAndBelow = mirva::dsp::expNonPositive(mirva::dsp::Vec2d{0.0, -1000.0});
    const mirva::dsp::Vec2d infAndNan = mirva::dsp::expNonPositive(mirva::dsp::Vec2d{-inf, std::nan("")});
    EXPECT_EQ(zeroAndBelow[0], 1.0);
    EXPECT_DOUBLE_EQ(zeroAndBelow[1], std::exp(-700.0));
    EXPECT_DOUBLE_EQ(infAndNan[0], std::exp(-700.0));
    EXPECT_TRUE(std::isnan(infAndNan[1]));
}

TEST(FastMath, SineOfTurnsWithinTwoUlpOfOne)
{
    double worst = 0.0;
    float at = 0.0f;
    walk(2.0f, {0.25f, 0.5f, 0.75f, 1.0f}, [&](float turns) {
        const double exact = std::sin(2.0 * 3.141592653589793 * static_cast<double>(turns));
        const double error = std::fabs(mirva::dsp::sinTurns(turns) - exact);
        if (error > worst)
        {
            worst = error;
            at = turns;
        }
    });
    EXPECT_LE(worst, 2.4e-7) << "at " << at;
    EXPECT_EQ(mirva::dsp::sinTurns(0.0f), 0.0f);
    EXPECT_NEAR(mirva::dsp::sinTurns(0.25f), 1.0f, 6e-8f);
    EXPECT_NEAR(mirva::dsp::sinTurns(-0.25f), -1.0f, 6e-8f);
}

// The block forms must give the one-at-a-time results bit for bit (the effects switch between
// them by block length), whichever of the four places of a group a value takes.
TEST(FastMath, BlockFormsEqualOneAtATime)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct
    {
        const char* what;
        float (*one)(float);
        void (*block)(const float*, float*, int);
        float to;
        std::initializer_list<float> seams;
        std::initializer_list<float> extremes; // within each function's domain
    } cases[] = {
        {"tanh", mirva::dsp::tanh, mirva::dsp::tanhBlock, 16.0f, {0.625f, 9.0f, 12.0f}, {nan, inf, -inf, 1e30f, -1e30f}},
        {"sinTurns", mirva::dsp::sinTurns, mirva::dsp::sinTurnsBlock, 4.0f, {0.25f, 0.5f, 0.75f, 1.0f}, {1e5f, -1e5f}},
    };
    for (const auto& c : cases)
    {
        float in[8] = {0.0f, 0.3f, -0.7f, 1.5f, 0.2f, -0.1f, 0.9f, -2.0f};
        std::uint32_t slot = 0, differ = 0, checked = 0;
        // Eight values at a time (two groups), each checked once.
        const auto check = [&](float x) {
            in[slot] = x;
            slot = (slot + 1) % 8;
            if (slot != 0)
                return;
            float out[8];
            c.block(in, out, 8);
            for (int l = 0; l < 8; ++l)
            {
                const float want = c.one(in[l]);
                differ += std::memcmp(&want, &out[l], sizeof want) != 0 ? 1 : 0;
                ++checked;
            }
        };
        walk(c.to, c.seams, check);
        for (float x : c.extremes)
            check(x);
        while (slot != 0)
            check(0.5f);
        EXPECT_EQ(differ, 0u) << c.what << " (" << checked << " values)";
    }
}
} // namespace
