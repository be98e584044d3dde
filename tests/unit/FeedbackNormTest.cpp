// The feedback normaliser against its definition summed term by term in complex double
// precision: the largest real part of the ten band-passes plus their resonators, one sample
// late, over six test frequencies around every band centre, never below 0.5.
#include "engine/BandFilters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>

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
    for (double rate : rates)
        for (float shift : shifts)
            for (float width : values)
                for (float resonance : values)
                {
                    BandCoefficients c;
                    c.compute(shift, width, resonance, rate);
                    const double want = byDefinition(c, rate);
                    const double got = feedbackNorm(c, rate);
                    const double error = std::fabs(got - want) / want;
                    worst = std::max(worst, error);
                    EXPECT_LT(error, 2e-6) << rate << " Hz, shift " << shift << ", width " << width
                                           << ", resonance " << resonance << ": " << got << " vs " << want;
                }
    RecordProperty("worstRelativeError", std::to_string(worst));
}
} // namespace
