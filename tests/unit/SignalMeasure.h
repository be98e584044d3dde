// Small measurements on rendered signals, shared by the effect and engine tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

namespace ashfen::testing
{
constexpr double kPi = 3.141592653589793;

// Amplitude of the component at freq in x[begin, end), by a Goertzel filter over a Hann window
// (the window's coherent gain 0.5 is divided out).
inline double amplitudeAt(const std::vector<float>& x, std::size_t begin, std::size_t end, double freq, double rate)
{
    const std::size_t n = end - begin;
    const double w = 2.0 * kPi * freq / rate;
    const double c = 2.0 * std::cos(w);
    double s1 = 0.0, s2 = 0.0;
    for (std::size_t i = 0; i < n; ++i)
    {
        const double hann = 0.5 - 0.5 * std::cos(2.0 * kPi * static_cast<double>(i) / static_cast<double>(n));
        const double s0 = x[begin + i] * hann + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double re = s1 - s2 * std::cos(w);
    const double im = s2 * std::sin(w);
    return 2.0 * std::sqrt(re * re + im * im) / (0.5 * static_cast<double>(n));
}

// Power of x[begin, begin + n) between lo and hi Hz, from a Hann-windowed FFT (n a power of
// two); the value is the mean square a signal confined to that band would have.
inline double bandPower(const std::vector<float>& x, std::size_t begin, std::size_t n, double lo, double hi, double rate)
{
    std::vector<std::complex<double>> a(n);
    for (std::size_t i = 0; i < n; ++i)
        a[i] = x[begin + i] * (0.5 - 0.5 * std::cos(2.0 * kPi * static_cast<double>(i) / static_cast<double>(n)));
    for (std::size_t i = 1, j = 0; i < n; ++i)
    {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1)
    {
        const std::complex<double> step = std::polar(1.0, -2.0 * kPi / static_cast<double>(len));
        for (std::size_t i = 0; i < n; i += len)
        {
            std::complex<double> w = 1.0;
            for (std::size_t k = 0; k < len / 2; ++k, w *= step)
            {
                const auto u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
    double sum = 0.0;
    for (std::size_t k = 1; k < n / 2; ++k)
    {
        const double f = static_cast<double>(k) * rate / static_cast<double>(n);
        if (f >= lo && f < hi)
            sum += std::norm(a[k]);
    }
    // Parseval with the Hann window's power gain 3/8, both sides of the spectrum.
    return 2.0 * sum / (static_cast<double>(n) * static_cast<double>(n) * 0.375);
}

// An octave-wide band-pass (RBJ constant-peak biquad, Q = sqrt 2) around centre Hz.
inline std::vector<float> octaveBand(const std::vector<float>& x, double centre, double rate)
{
    const double w = 2.0 * kPi * centre / rate, alpha = std::sin(w) / (2.0 * std::sqrt(2.0)), a0 = 1.0 + alpha;
    const double b0 = alpha / a0, b2 = -alpha / a0, a1 = -2.0 * std::cos(w) / a0, a2 = (1.0 - alpha) / a0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    std::vector<float> y(x.size());
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        const double v = b0 * x[i] + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x[i];
        y2 = y1;
        y1 = v;
        y[i] = static_cast<float>(v);
    }
    return y;
}

// Index of the largest magnitude in x[begin, end).
inline std::size_t peakIndex(const std::vector<float>& x, std::size_t begin, std::size_t end)
{
    std::size_t best = begin;
    for (std::size_t i = begin; i < end; ++i)
        if (std::fabs(x[i]) > std::fabs(x[best]))
            best = i;
    return best;
}

// Reverberation time from the Schroeder backward integral of the energy, by a least-squares
// line through the decay between -5 dB and (-5 - span) dB, extrapolated to 60 dB.
inline double rt60(const std::vector<double>& energy, double rate, double span = 30.0)
{
    std::vector<double> tail(energy.size());
    double sum = 0.0;
    for (std::size_t i = energy.size(); i-- > 0;)
        tail[i] = (sum += energy[i]);
    const double total = tail.front();
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    int count = 0;
    for (std::size_t i = 0; i < tail.size(); ++i)
    {
        const double db = 10.0 * std::log10(tail[i] / total);
        if (db > -5.0 || db < -5.0 - span)
            continue;
        const double t = static_cast<double>(i) / rate;
        sx += t;
        sy += db;
        sxx += t * t;
        sxy += t * db;
        ++count;
    }
    const double slope = (count * sxy - sx * sy) / (count * sxx - sx * sx);
    return -60.0 / slope;
}
} // namespace ashfen::testing
