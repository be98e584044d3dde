// Band coefficient computation and the feedback normaliser.
#include "engine/BandFilters.h"

#include "kit/dsp/FastMath.h"
#include "kit/dsp/WideLoops.h"

#include <iterator>

namespace ashfen
{
namespace
{
// sin(x) for |x| ≤ π/2 by its Taylor series to the 15th power: within 1e-11, and relative to the
// value for small x, which is all a warp that ends up in single precision needs.
inline double sinHalfTurn(double x)
{
    const double x2 = x * x;
    double p = -1.0 / 1307674368000.0;
    p = p * x2 + 1.0 / 6227020800.0;
    p = p * x2 - 1.0 / 39916800.0;
    p = p * x2 + 1.0 / 362880.0;
    p = p * x2 - 1.0 / 5040.0;
    p = p * x2 + 1.0 / 120.0;
    p = p * x2 - 1.0 / 6.0;
    return x + x * x2 * p;
}
} // namespace

MIRVA_LOOP_BODY void BandCoefficients::computeBody(float shift, float width, float resonance, double sampleRate)
{
    ratio = std::exp2(static_cast<double>(shift) / 12.0);
    const double wd = std::clamp(static_cast<double>(width), 0.0, 1.0);
    const double rs = std::clamp(static_cast<double>(resonance), 0.0, 1.0);

    // Q 5 (narrow) down to 0.6 (wide) for the band-pass, 10 to 40 for the resonator.
    if (wd != dampedWidth)
    {
        kw = 1.0 / (5.0 * std::pow(0.12, wd));
        dampedWidth = wd;
    }
    kr = 1.0 / (10.0 + 30.0 * rs);
    resonanceMix = static_cast<float>(3.0 * rs * rs);
    resonanceDrive = static_cast<float>(1.0 + 2.0 * rs);

    // warp() for all ten bands side by side: tan as a ratio of two sines, to within 1e-11.
    constexpr double pi = 3.141592653589793;
    static const double low = std::tan(pi * 0.0002);
    for (int i = 0; i < kBands; ++i)
    {
        const double f = ratio * kBandCentres[i] / sampleRate;
        const double a = std::min(std::max(f, 0.0002), 0.47);
        const double tangent = sinHalfTurn(pi * a) / sinHalfTurn(pi * (0.5 - a));
        g[i] = f < 0.0002 ? low : tangent;
    }
}

void BandCoefficients::compute(float shift, float width, float resonance, double sampleRate)
{
    computeBody(shift, width, resonance, sampleRate);
}

MIRVA_WIDE void BandCoefficients::computeWide(float shift, float width, float resonance, double sampleRate)
{
    computeBody(shift, width, resonance, sampleRate);
}

namespace
{
MIRVA_LOOP_BODY double feedbackNormBody(const BandCoefficients& c, double sampleRate)
{
    // Each band-pass i·w·g·k / (g² - w² + i·w·g·k) is 1 / (1 - i·x) with x = (g/w - w/g) / k, so
    // its real part is 1 / (1 + x²) and its imaginary part x / (1 + x²); the resonator is the same
    // with kr. Sixty test frequencies (padded to 64 lanes) run side by side, so the compiler
    // vectorises them; each band sum still adds its bands in order.
    constexpr int kTests = 64;
    constexpr double factors[6] = {0.9, 0.97, 1.0, 1.03, 1.11, 1.37};
    constexpr double pi = 3.141592653589793;
    static const double low = std::tan(pi * 0.0002), high = std::tan(pi * 0.47); // the warp's ends

    double f[kTests], wd[kTests];
    for (int j = 0; j < kBands; ++j)
        for (int n = 0; n < 6; ++n)
            f[6 * j + n] = c.ratio * kBandCentres[j] / sampleRate * factors[n];
    for (int t = 6 * kBands; t < kTests; ++t)
        f[t] = f[0];
    // The warp tan(π f) as sin(π f) / sin(π (0.5 - f)), both to better than 1e-10 relative; held
    // at its ends as warp() holds it.
    for (int t = 0; t < kTests; ++t)
    {
        const double a = std::min(std::max(f[t], 0.0002), 0.47);
        const double tangent = sinHalfTurn(pi * a) / sinHalfTurn(pi * (0.5 - a));
        wd[t] = f[t] < 0.0002 ? low : (f[t] > 0.47 ? high : tangent);
    }
    for (int j = 0; j < kBands; ++j)
        wd[6 * j + 2] = c.g[j]; // the band's own centre: its own warp bit for bit, so its own term is exact

    float w[kTests], iw[kTests], cosine[kTests], sine[kTests];
    for (int t = 0; t < kTests; ++t)
    {
        // The warp is tan(π f) inside its ends, so the one-sample delay follows from it.
        const double w2 = wd[t] * wd[t];
        const double inv = 1.0 / (1.0 + w2);
        w[t] = static_cast<float>(wd[t]);
        iw[t] = static_cast<float>(1.0 / wd[t]);
        cosine[t] = static_cast<float>((1.0 - w2) * inv);
        sine[t] = static_cast<float>(2.0 * wd[t] * inv);
    }
    for (int t = 0; t < 6 * kBands; ++t)
        if (f[t] < 0.0002 || f[t] > 0.47)
        {
            cosine[t] = static_cast<float>(std::cos(2.0 * pi * f[t]));
            sine[t] = static_cast<float>(std::sin(2.0 * pi * f[t]));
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
            // 1 / (1 + xw²) and mix / (1 + xr²) from one division (at most about 1e22 here).
            const float aw = 1.0f + xw * xw;
            const float ar = 1.0f + xr * xr;
            const float inv = 1.0f / (aw * ar);
            const float pw = ar * inv;
            const float pr = mix * aw * inv;
            re[t] += pw + pr;
            im[t] += xw * pw + xr * pr;
        }
    }

    // One sample of delay around the loop: the feedback uses the previous sample's sum.
    float v[kTests];
    for (int t = 0; t < kTests; ++t)
        v[t] = re[t] * cosine[t] + im[t] * sine[t];
    float m = 0.5f;
    for (int t = 0; t < 6 * kBands; ++t)
        m = v[t] > m ? v[t] : m;
    return m;
}

double feedbackNormPortable(const BandCoefficients& c, double sampleRate)
{
    return feedbackNormBody(c, sampleRate);
}

MIRVA_WIDE double feedbackNormWide(const BandCoefficients& c, double sampleRate)
{
    return feedbackNormBody(c, sampleRate);
}
} // namespace

double feedbackNorm(const BandCoefficients& c, double sampleRate, bool wide)
{
    return wide && mirva::dsp::wideLoopsAvailable() ? feedbackNormWide(c, sampleRate)
                                                    : feedbackNormPortable(c, sampleRate);
}

void FeedbackNormTable::prepare(double sampleRate, bool wide)
{
    rate = sampleRate;
    wideBuild = wide && mirva::dsp::wideLoopsAvailable();
    retarget(-1.0f, -1.0f);
}

void FeedbackNormTable::retarget(float width, float resonance)
{
    keyWidth = width;
    keyResonance = resonance;
    if (++generation == 0)
    {
        std::fill(std::begin(stamps), std::end(stamps), 0u);
        generation = 1;
    }
}

float FeedbackNormTable::at(int point)
{
    if (stamps[point] != generation)
    {
        BandCoefficients c;
        const float shift = kLowest + static_cast<float>(point) / kPerSemitone;
        if (wideBuild)
            c.computeWide(shift, keyWidth, keyResonance, rate);
        else
            c.compute(shift, keyWidth, keyResonance, rate);
        values[point] = static_cast<float>(feedbackNorm(c, rate, wideBuild));
        stamps[point] = generation;
    }
    return values[point];
}

float FeedbackNormTable::read(float shift)
{
    const float position = (shift - kLowest) * kPerSemitone;
    const int point = std::min(static_cast<int>(position), kPoints - 1);
    const float t = position - static_cast<float>(point);
    const float a = at(point);
    return t > 0.0f ? a + (at(point + 1) - a) * t : a;
}
} // namespace ashfen
