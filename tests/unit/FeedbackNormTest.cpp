// The feedback normaliser against its definition summed term by term in complex double
// precision: the largest real part of the ten band-passes plus their resonators, one sample
// late, over six test frequencies around every band centre, never below 0.5.
#include "engine/BandFilters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>

namespace
{
using namespace ashfen;

double byDefinition(const BandCoefficients& c, double rate)
{
    constexpr double kPi = 3.141592653589793;
    const std::complex<double> i(0.0, 1.0);
    double m = 0.5;
    for (int j = 0; j < kBands; ++j)
        for (double q : {0.9, 0.97, 1.0, 1.03, 1.11, 1.37})
        {
            const double f = c.ratio * kBandCentres[j] / rate * q;
            const double w = f < 0.0002 ? std::tan(kPi * 0.0002) : std::tan(kPi * std::min(f, 0.47));
            std::complex<double> h = 0.0;
            for (int b = 0; b < kBands; ++b)
            {
                const double g = c.g[b];
                h += i * w * g * c.kw / (g * g - w * w + i * w * g * c.kw)
                     + static_cast<double>(c.resonanceMix) * i * w * g * c.kr / (g * g - w * w + i * w * g * c.kr);
            }
            m = std::max(m, (h * std::exp(-i * 2.0 * kPi * f)).real());
        }
    return m;
}

TEST(FeedbackNorm, AgreesWithItsDefinitionToSinglePrecision)
{
    const double rates[] = {22050.0, 44100.0, 48000.0, 96000.0, 192000.0};
    // Shifts down to where the lowest tests fall under the warp's floor and up to where the top
    // ones pass its ceiling; every width and resonance corner.
    const float shifts[] = {-12.0f, -7.3f, 0.0f, 0.0004f, 3.1f, 12.0f};
    const float values[] = {0.0f, 0.35f, 1.0f};
    double worst = 0.0;
    // Both builds: the portable one and, where this processor has it, the AVX2 and FMA one.
    for (bool wide : {false, true})
        for (double rate : rates)
            for (float shift : shifts)
                for (float width : values)
                    for (float resonance : values)
                    {
                        BandCoefficients c;
                        if (wide)
                            c.computeWide(shift, width, resonance, rate);
                        else
                            c.compute(shift, width, resonance, rate);
                        const double want = byDefinition(c, rate);
                        const double got = feedbackNorm(c, rate, wide);
                        const double error = std::fabs(got - want) / want;
                        worst = std::max(worst, error);
                        EXPECT_LT(error, 2e-6) << (wide ? "wide, " : "portable, ") << rate << " Hz, shift "
                                               << shift << ", width " << width << ", resonance " << resonance
                                               << ": " << got << " vs " << want;
                    }
    RecordProperty("worstRelativeError", std::to_string(worst));
}

// In the build the table takes by default.
double exactAt(float shift, float width, float resonance, double rate)
{
    const bool wide = mirva::dsp::wideLoopsAvailable();
    BandCoefficients c;
    if (wide)
        c.computeWide(shift, width, resonance, rate);
    else
        c.compute(shift, width, resonance, rate);
    return feedbackNorm(c, rate, wide);
}

// The table read between its points against the normaliser computed at the very shift, swept
// across the whole knob with a step that lands between points.
TEST(FeedbackNormTable, ReadsWithinItsBoundAcrossTheShiftRange)
{
    struct Case
    {
        double rate;
        double bound; // relative
    } cases[] = {{44100.0, 1e-5}, {48000.0, 1e-5}, {96000.0, 4e-5}, {192000.0, 7e-4}};
    const float widths[] = {0.0f, 0.5f, 1.0f};
    const float resonances[] = {0.0f, 0.196f, 1.0f};
    for (const Case& k : cases)
        for (float width : widths)
            for (float resonance : resonances)
            {
                auto table = std::make_unique<FeedbackNormTable>();
                table->prepare(k.rate);
                ASSERT_FALSE(table->serves(0.0f, width, resonance));
                table->retarget(width, resonance);
                double worst = 0.0;
                for (float shift = -12.0f; shift <= 12.0f; shift += 0.0193f)
                {
                    ASSERT_TRUE(table->serves(shift, width, resonance));
                    const double want = exactAt(shift, width, resonance, k.rate);
                    worst = std::max(worst, std::fabs(table->read(shift) - want) / want);
                }
                EXPECT_LT(worst, k.bound) << k.rate << " Hz, width " << width << ", resonance " << resonance;
            }
}

// A table filled for one width and resonance must not answer for another: after a retarget the
// points already read are computed again; on a point the value is the exact normaliser's.
TEST(FeedbackNormTable, RetargetForgetsTheValuesOfThePreviousPair)
{
    auto table = std::make_unique<FeedbackNormTable>();
    table->prepare(48000.0);
    table->retarget(0.2f, 0.9f);
    const float shifts[] = {-12.0f, -3.0f, 0.0f, 5.25f, 12.0f};
    for (float shift : shifts)
        EXPECT_EQ(table->read(shift), static_cast<float>(exactAt(shift, 0.2f, 0.9f, 48000.0)));
    table->retarget(0.9f, 0.1f);
    EXPECT_FALSE(table->serves(0.0f, 0.2f, 0.9f));
    for (float shift : shifts)
        EXPECT_EQ(table->read(shift), static_cast<float>(exactAt(shift, 0.9f, 0.1f, 48000.0)));
    // Another rate empties it too.
    table->prepare(96000.0);
    EXPECT_FALSE(table->serves(0.0f, 0.9f, 0.1f));
    table->retarget(0.9f, 0.1f);
    EXPECT_EQ(table->read(0.0f), static_cast<float>(exactAt(0.0f, 0.9f, 0.1f, 96000.0)));
    // Shifts past the knob's range are not served.
    EXPECT_FALSE(table->serves(12.01f, 0.9f, 0.1f));
    EXPECT_FALSE(table->serves(-12.01f, 0.9f, 0.1f));
}
} // namespace
