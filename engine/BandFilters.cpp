// Band coefficient computation and the feedback normaliser.
#include "engine/BandFilters.h"

namespace ashfen
{
void BandCoefficients::compute(float shift, float width, float resonance, double sampleRate)
{
    ratio = std::pow(2.0, static_cast<double>(shift) / 12.0);
    const double wd = std::clamp(static_cast<double>(width), 0.0, 1.0);
    const double rs = std::clamp(static_cast<double>(resonance), 0.0, 1.0);

    // Q 5 (narrow) down to 0.6 (wide) for the band-pass, 10 to 40 for the resonator.
    kw = 1.0 / (5.0 * std::pow(0.12, wd));
    kr = 1.0 / (10.0 + 30.0 * rs);
    resonanceMix = static_cast<float>(3.0 * rs * rs);
    resonanceDrive = static_cast<float>(1.0 + 2.0 * rs);

    for (int i = 0; i < kBands; ++i)
        g[i] = warp(ratio * kBandCentres[i] / sampleRate);
}

double feedbackNorm(const BandCoefficients& c, double sampleRate)
{
    constexpr double twoPi = 6.283185307179586;
    constexpr double factors[6] = {0.9, 0.97, 1.0, 1.03, 1.11, 1.37};
    const double mix = c.resonanceMix;

    double m = 0.5;
    for (int j = 0; j < kBands; ++j)
    {
        for (double q : factors)
        {
            const double f = c.ratio * kBandCentres[j] / sampleRate * q;
            const double w = warp(f);
            // Each band-pass is i*b / (re + i*b) = (b^2 + i*b*re) / (re^2 + b^2), written out in
            // real arithmetic (the library's general complex division is most of this function's cost).
            double hr = 0.0, hi = 0.0;
            for (int b = 0; b < kBands; ++b)
            {
                const double gb = c.g[b];
                const double re = gb * gb - w * w;
                const double bw = w * gb * c.kw;
                const double br = w * gb * c.kr;
                const double dw = re * re + bw * bw;
                const double dr = re * re + br * br;
                hr += bw * bw / dw + mix * (br * br / dr);
                hi += bw * re / dw + mix * (br * re / dr);
            }
            // One sample of delay around the loop: the feedback uses the previous sample's sum.
            const double v = hr * std::cos(twoPi * f) + hi * std::sin(twoPi * f);
            m = std::max(m, v);
        }
    }
    return m;
}
} // namespace ashfen
