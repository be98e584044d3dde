// Band filters against filter theory: unity peak gain of the band-pass, the bilinear response the
// feedback normaliser assumes, and the gate low-pass.
#include "engine/BandFilters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <vector>

namespace
{
using namespace ashfen;
constexpr double kPi = 3.141592653589793;

// Steady-state amplitude of a filter's output for a sine of f cycles per sample.
template <typename Step>
double sineGain(double f, int settle, int measure, Step step)
{
    double peak = 0.0;
    for (int n = 0; n < settle + measure; ++n)
    {
        const double y = step(static_cast<float>(std::sin(2.0 * kPi * f * n)));
        if (n >= settle)
            peak = std::max(peak, std::fabs(y));
    }
    return peak;
}

TEST(BandFilters, WidthBandPassHasUnityGainAtItsCentre)
{
    struct Case
    {
        double hz, k;
    };
    const Case cases[] = {{411.0, 0.2}, {1500.0, 1.0 / 0.6}, {11000.0, 0.2}, {61.0, 1.0}};
    for (const Case& c : cases)
    {
        Svf f;
        const double fc = c.hz / 48000.0;
        f.set(static_cast<float>(warp(fc)), static_cast<float>(c.k));
        const double centre = sineGain(fc, 48000, 4800, [&](float x) { return f.k * f.band(x); });
        EXPECT_NEAR(centre, 1.0, 2e-3) << c.hz;
        // An octave up the gain is the bilinear band-pass response at the warped frequency.
        Svf g;
        g.set(static_cast<float>(warp(fc)), static_cast<float>(c.k));
        const double w = std::tan(kPi * 2.0 * fc), gc = warp(fc);
        const std::complex<double> h = std::complex<double>(0.0, w * gc * c.k)
                                       / std::complex<double>(gc * gc - w * w, w * gc * c.k);
        const double octave = sineGain(2.0 * fc, 48000, 4800, [&](float x) { return g.k * g.band(x); });
        EXPECT_NEAR(octave, std::abs(h), 3e-3) << c.hz;
    }
}

TEST(BandFilters, TanhApproximationStaysWithinSevenUlp)
{
    // Every float from 1e-30 to 12, against tanh in double precision.
    double worst = 0.0;
    for (float x = 1e-30f; x < 12.0f; x = std::nextafter(x, 20.0f))
    {
        const double want = std::tanh(static_cast<double>(x));
        const float got = tanhApprox(x);
        worst = std::max(worst, std::fabs(got - want) / want);
        ASSERT_EQ(tanhApprox(-x), -got) << x; // odd
    }
    EXPECT_LT(worst, 5e-7);
    EXPECT_EQ(tanhApprox(0.0f), 0.0f);
    EXPECT_EQ(tanhApprox(1e30f), 1.0f);
    EXPECT_EQ(tanhApprox(-std::numeric_limits<float>::infinity()), -1.0f);
    EXPECT_TRUE(std::isnan(tanhApprox(std::numeric_limits<float>::quiet_NaN()))); // for the finite guards
}

TEST(BandFilters, WarpHoldsBothEnds)
{
    EXPECT_DOUBLE_EQ(warp(0.0), std::tan(kPi * 0.0002));
    EXPECT_DOUBLE_EQ(warp(0.0001), std::tan(kPi * 0.0002));
    EXPECT_DOUBLE_EQ(warp(0.47), std::tan(kPi * 0.47));
    EXPECT_DOUBLE_EQ(warp(0.6), std::tan(kPi * 0.47));
    EXPECT_DOUBLE_EQ(warp(0.1), std::tan(kPi * 0.1));
}

TEST(BandFilters, CoefficientsFollowWidthAndResonance)
{
    BandCoefficients c;
    c.compute(0.0f, 0.0f, 0.0f, 48000.0);
    EXPECT_NEAR(c.kw, 1.0 / 5.0, 1e-12);
    EXPECT_NEAR(c.kr, 1.0 / 10.0, 1e-12);
    EXPECT_FLOAT_EQ(c.resonanceMix, 0.0f);
    EXPECT_FLOAT_EQ(c.resonanceDrive, 1.0f);
    c.compute(0.0f, 1.0f, 1.0f, 48000.0);
    EXPECT_NEAR(c.kw, 1.0 / 0.6, 1e-12);
    EXPECT_NEAR(c.kr, 1.0 / 40.0, 1e-12);
    EXPECT_FLOAT_EQ(c.resonanceMix, 3.0f);
    EXPECT_FLOAT_EQ(c.resonanceDrive, 3.0f);
    // Out-of-range knobs are held to 0..1.
    c.compute(0.0f, 2.0f, -1.0f, 48000.0);
    EXPECT_NEAR(c.kw, 1.0 / 0.6, 1e-12);
    EXPECT_NEAR(c.kr, 1.0 / 10.0, 1e-12);
}

TEST(BandFilters, ShiftOfAnOctaveDoublesEveryCentreUpToTheWarpLimit)
{
    BandCoefficients base, up;
    base.compute(0.0f, 0.5f, 0.5f, 48000.0);
    up.compute(12.0f, 0.5f, 0.5f, 48000.0);
    for (int i = 0; i < kBands; ++i)
    {
        const double f = 2.0 * kBandCentres[i] / 48000.0;
        if (f <= 0.47)
            EXPECT_NEAR(up.g[i], std::tan(kPi * f), 1e-9) << i;
        else
            EXPECT_DOUBLE_EQ(up.g[i], std::tan(kPi * 0.47)) << i; // 22 kHz at 48 kHz: held below Nyquist
        EXPECT_NEAR(base.g[i], std::tan(kPi * kBandCentres[i] / 48000.0), 1e-9) << i;
    }
}

// The bands' gains are computed side by side without tan; they must stay the warp's, including
// where a shifted centre falls under its floor or past its ceiling.
TEST(BandFilters, BandGainsAreTheWarpOfTheShiftedCentres)
{
    double worst = 0.0;
    for (double rate : {22050.0, 44100.0, 48000.0, 96000.0, 192000.0})
        for (float shift = -12.0f; shift <= 12.0f; shift += 0.37f)
        {
            BandCoefficients c;
            c.compute(shift, 0.5f, 0.5f, rate);
            for (int i = 0; i < kBands; ++i)
            {
                const double want = warp(std::exp2(shift / 12.0) * kBandCentres[i] / rate);
                worst = std::max(worst, std::fabs(c.g[i] - want) / want);
            }
        }
    EXPECT_LT(worst, 1e-10);
}

// The normaliser must equal the largest real part of the measured loop response: the ten actual
// band-pass filters plus their resonators (small-signal, so tanh is linear), one sample late.
TEST(BandFilters, FeedbackNormMatchesTheMeasuredLoopResponse)
{
    struct Case
    {
        float shift, width, resonance;
    };
    const Case cases[] = {{0.0f, 0.5f, 0.35f}, {0.0f, 1.0f, 0.0f}, {7.0f, 0.0f, 1.0f}};
    constexpr double rate = 48000.0;
    constexpr int length = 1 << 19; // about 11 s: the 29 Hz resonator at Q 40 has died away
    for (const Case& c : cases)
    {
        BandCoefficients coef;
        coef.compute(c.shift, c.width, c.resonance, rate);

        std::vector<double> impulse(length, 0.0);
        for (int b = 0; b < kBands; ++b)
        {
            Svf wf, rf;
            wf.set(static_cast<float>(coef.g[b]), static_cast<float>(coef.kw));
            rf.set(static_cast<float>(coef.g[b]), static_cast<float>(coef.kr));
            for (int n = 0; n < length; ++n)
            {
                const float x = n == 0 ? 1.0f : 0.0f;
                impulse[n] += wf.k * wf.band(x) + coef.resonanceMix * rf.k * rf.band(x);
            }
        }

        double measured = 0.5;
        for (int j = 0; j < kBands; ++j)
            for (double q : {0.9, 0.97, 1.0, 1.03, 1.11, 1.37})
            {
                const double f = coef.ratio * kBandCentres[j] / rate * q;
                if (f >= 0.47 || f < 0.0002)
                    continue; // the formula clamps the warp there; the filters do not
                const std::complex<double> turn = std::polar(1.0, -2.0 * kPi * f);
                std::complex<double> h = 0.0, phasor = turn;
                for (int n = 0; n < length; ++n, phasor *= turn)
                    h += impulse[n] * phasor;
                measured = std::max(measured, h.real());
            }
        EXPECT_NEAR(feedbackNorm(coef, rate), measured, 2e-3 * measured)
            << c.shift << " " << c.width << " " << c.resonance;
    }
}

TEST(BandFilters, GateLowpassPassesDcAndFollowsItsCutoff)
{
    GateLowpass lp;
    lp.set(0.3f, 48000.0); // 14.4 kHz at 48 kHz
    double y = 0.0;
    for (int n = 0; n < 2000; ++n)
        y = lp.process(1.0f);
    EXPECT_NEAR(y, 1.0, 1e-5);

    // The cutoff is a fraction of 48 kHz whatever the rate: the same g at 96 kHz for twice the fraction.
    GateLowpass a, b;
    a.set(0.01f, 48000.0);
    b.set(0.02f, 96000.0);
    EXPECT_FLOAT_EQ(a.g, b.g);
    EXPECT_FLOAT_EQ(a.a1, 1.0f / (1.0f + 2.5f * a.g + a.g * a.g));

    // Held to 0.45 of the rate at the top and 0.0001 at the bottom.
    GateLowpass top, bottom;
    top.set(1.0f, 22050.0);
    bottom.set(0.0f, 48000.0);
    EXPECT_FLOAT_EQ(top.g, 3.14159265f * 0.45f + 11.583945f * 0.45f * 0.45f * 0.45f);
    EXPECT_FLOAT_EQ(bottom.g, 3.14159265f * 0.0001f + 11.583945f * 1e-12f);

    // Much lower cutoff: a 5 kHz sine is strongly cut by a ~150 Hz low-pass.
    GateLowpass dark;
    dark.set(0.003f, 48000.0);
    const double gain = sineGain(5000.0 / 48000.0, 4800, 960, [&](float x) { return dark.process(x); });
    EXPECT_LT(gain, 0.01);
}
} // namespace
