// Band coefficient computation and the feedback normaliser.
#include "engine/BandFilters.h"

#include "kit/dsp/FastMath.h"

namespace ashfen
{
void BandCoefficients::compute(float shift, float width, float resonance, double sampleRate)
{
    ratio = std::exp2(static_cast<double>(shift) / 12.0);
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
    // Each band-pass i·w·g·k / (g² - w² + i·w·g·k) is 1 / (1 - i·x) with x = (g/w - w/g) / k, so
    // its real part is 1 / (1 + x²) and its imaginary part x / (1 + x²); the resonator is the same
    // with kr. Sixty test frequencies (padded to 64 lanes) run side by side in single precision, so
    // the compiler vectorises the ten band sums; each sum still adds its bands in order.
    constexpr int kTests = 64;
    constexpr double factors[6] = {0.9, 0.97, 1.0, 1.03, 1.11, 1.37};
    constexpr double twoPi = 6.283185307179586;
    float w[kTests], iw[kTests], cosine[kTests], sine[kTests];
    for (int j = 0; j < kBands; ++j)
    {
        const double fj = c.ratio * kBandCentres[j] / sampleRate;
        for (int n = 0; n < 6; ++n)
        {
            const int t = 6 * j + n;
            const double f = fj * factors[n];
            double wt, cs, sn;
            if (n == 2)
                wt = c.g[j]; // the band's own centre: the same warp, bit for bit, so its own term is exact
            else
                wt = warp(f);
            if (f >= 0.0002 && f <= 0.47)
            {
                // The warp is tan(π f) here, so the one-sample delay follows from it.
                const double w2 = wt * wt;
                cs = (1.0 - w2) / (1.0 + w2);
                sn = 2.0 * wt / (1.0 + w2);
            }
            else
            {
                cs = std::cos(twoPi * f);
                sn = std::sin(twoPi * f);
            }
            w[t] = static_cast<float>(wt);
            iw[t] = static_cast<float>(1.0 / wt);
            cosine[t] = static_cast<float>(cs);
            sine[t] = static_cast<float>(sn);
        }
    }
    for (int t = 6 * kBands; t < kTests; ++t)
    {
        w[t] = w[0];
        iw[t] = iw[0];
        cosine[t] = cosine[0];
        sine[t] = sine[0];
    }

    const float ikw = static_cast<float>(1.0 / c.kw);
    const float ikr = static_cast<float>(1.0 / c.kr);
    const float mix = c.resonanceMix;
    float re[kTests] = {}, im[kTests] = {};
    for (int b = 0; b < kBands; ++b)
    {
        const float gb = static_cast<float>(c.g[b]);
        const float igb = static_cast<float>(1.0 / c.g[b]);
        for (int t = 0; t < kTests; ++t)
        {
            const float y = gb * iw[t] - w[t] * igb;
            const float xw = y * ikw;
            const float xr = y * ikr;
            const float pw = 1.0f / (1.0f + xw * xw);
            const float pr = mix / (1.0f + xr * xr);
            re[t] += pw + pr;
            im[t] += xw * pw + xr * pr;
        }
    }

    // One sample of delay around the loop: the feedback uses the previous sample's sum.
    float m = 0.5f;
    for (int t = 0; t < 6 * kBands; ++t)
        m = std::max(m, re[t] * cosine[t] + im[t] * sine[t]);
    return m;
}
} // namespace ashfen
