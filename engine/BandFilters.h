// The filters of the ten band gates: the trapezoidal state-variable band-pass / resonator, the
// gate's darkening low-pass, the frequency warp, and the coefficient set shared by all bands.
#pragma once

#include "kit/dsp/WideLoops.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>

namespace ashfen
{
constexpr int kBands = 10;

// Fixed band centres in Hz, band 0 to 9.
constexpr float kBandCentres[kBands] = {29.0f, 61.0f, 115.0f, 218.0f, 411.0f,
                                        777.0f, 1500.0f, 2800.0f, 5200.0f, 11000.0f};

// Pre-warped integrator gain for a frequency f in cycles per sample. Held at 0.47 so a centre
// shifted past Nyquist stays just below it, and at 0.0002 at the bottom so g never reaches 0.
inline double warp(double f)
{
    constexpr double pi = 3.141592653589793;
    if (f < 0.0002)
        return std::tan(pi * 0.0002);
    return std::tan(pi * std::min(f, 0.47));
}

// tanh for the bands' saturation and feedback: an odd rational minimax fit (degree 13 over 6),
// within 5e-7 of tanh below ±7.905 and exactly ±1 from there on, where single-precision tanh is
// 1; NaN stays NaN for the guards. For a float or four or eight lanes (Wide: in the AVX2 build),
// with no library calls. The polynomials are taken in pairs of terms and powers of x² (Estrin),
// and the limit is applied to the result rather than the input, so the steps of each level run
// side by side: in the bands' feedback loop the tanh's chain of dependent steps is what it costs.
template <bool Wide = false, typename T>
[[gnu::always_inline]] inline T tanhBounded(T c)
{
    constexpr float limit = 7.90531110763549805f;
    const T x2 = c * c;
    const T x4 = x2 * x2;
    const T x8 = x4 * x4;
    const T p01 = x2 * 6.37261928875436e-04f + 4.89352455891786e-03f;
    const T p23 = x2 * 5.12229709037114e-08f + 1.48572235717979e-05f;
    const T p45 = x2 * 2.00018790482477e-13f - 8.60467152213735e-11f;
    const T p = (p01 + x4 * p23) + x8 * (p45 + x4 * -2.76076847742355e-16f);
    const T q01 = x2 * 2.26843463243900e-03f + 4.89352518554385e-03f;
    const T q23 = x2 * 1.19825839466702e-06f + 1.18534705686654e-04f;
    const T q = q01 + x4 * q23;
    if constexpr (std::is_same_v<T, float>)
    {
        const T t = c * p / q; // beyond the limit (and for infinities) not used
        return c >= limit ? 1.0f : (c <= -limit ? -1.0f : t);
    }
    else
    {
        // The division starts as soon as q is there; c × p is ready by then.
        const T t = c * p * (1.0f / q); // q ≥ 0.0049
        const T one = T{} + 1.0f, top = T{} + limit;
        return mirva::dsp::select(mirva::dsp::lessEqual<Wide>(top, c), one,
                                  mirva::dsp::select(mirva::dsp::lessEqual<Wide>(c, -top), -one, t));
    }
}

inline float tanhApprox(float x)
{
    return tanhBounded(x);
}

// Trapezoidal (topology-preserving) state-variable filter, single precision.
struct Svf
{
    float g = 0.0f, k = 0.0f, a1 = 0.0f, a2 = 0.0f, a3 = 0.0f;
    float ic1 = 0.0f, ic2 = 0.0f;
    // Last band and low outputs of the osc resonator: its energy sets the damping.
    float lastBand = 0.0f, lastLow = 0.0f;

    void set(float gain, float damping)
    {
        g = gain;
        k = damping;
        a1 = 1.0f / (1.0f + g * (g + k));
        a2 = g * a1;
        a3 = g * a2;
    }

    void reset() { ic1 = ic2 = lastBand = lastLow = 0.0f; }

    bool finite() const
    {
        return std::isfinite(ic1) && std::isfinite(ic2) && std::isfinite(lastBand) && std::isfinite(lastLow);
    }

    // One step with the given coefficients; returns the band output and the low output in `low`.
    inline float step(float x, float c1, float c2, float c3, float& low)
    {
        const float d = x - ic2;
        const float b = c1 * ic1 + c2 * d;
        const float l = ic2 + c2 * ic1 + c3 * d;
        ic1 = 2.0f * b - ic1;
        ic2 = 2.0f * l - ic2;
        low = l;
        return b;
    }

    // Band output with the stored coefficients (peak gain 1 / k; multiply by k for unity).
    inline float band(float x)
    {
        float low;
        return step(x, a1, a2, a3, low);
    }

    // Osc mode: negative damping below unit energy and positive above it make the filter a
    // self-sustaining oscillator of amplitude about 1. Coefficients per sample: the only
    // per-sample division of the bank.
    inline float sing(float x)
    {
        const float e = lastBand * lastBand + lastLow * lastLow;
        const float kd = std::clamp(0.6f * (e - 1.0f), -0.35f, 1.5f);
        const float c1 = 1.0f / (1.0f + g * (g + kd));
        const float c2 = g * c1;
        const float c3 = g * c2;
        float low;
        const float b = step(x, c1, c2, c3, low);
        lastBand = b;
        lastLow = low;
        return b;
    }
};

// The model a low-pass that darkens a closing gate: a state-variable low-pass with a fixed
// damping of 2.5 (no resonance) and a cheap tan approximation for its cutoff.
struct GateLowpass
{
    float g = 0.0f, k = 2.5f, a1 = 0.0f;
    float ic1 = 0.0f, ic2 = 0.0f;

    // cutoff as a fraction of 48 kHz, so the same envelope sounds alike at every rate.
    void set(float cutoff, double sampleRate)
    {
        const float x = std::clamp(static_cast<float>(cutoff * 48000.0 / sampleRate), 0.0001f, 0.45f);
        const float G = 3.14159265f * x + 11.583945f * x * x * x;
        g = G;
        k = 2.5f;
        a1 = 1.0f / (1.0f + 2.5f * G + G * G);
    }

    void reset() { ic1 = ic2 = 0.0f; }
    bool finite() const { return std::isfinite(ic1) && std::isfinite(ic2); }

    inline float process(float y)
    {
        const float hp = (y - (g + k) * ic1 - ic2) * a1;
        const float v = g * hp + ic1;
        ic1 = g * hp + v;
        const float lp = g * v + ic2;
        ic2 = g * v + lp;
        return lp;
    }
};

// The coefficients every band derives from shift, width and resonance.
struct BandCoefficients
{
    double g[kBands] = {};
    double kw = 0.2, kr = 0.1; // damping of the width band-pass and of the resonator
    double ratio = 1.0;        // 2^(shift / 12)
    float resonanceMix = 0.0f;   // 3 × resonance²
    float resonanceDrive = 1.0f; // 1 + 2 × resonance
    double dampedWidth = -1.0;   // the width kw was computed for (none yet)

    // width and resonance 0..1, shift in semitones.
    void compute(float shift, float width, float resonance, double sampleRate);
    // The same, built for AVX2 and FMA (kit/dsp/WideLoops.h; the same values to rounding): for
    // processors that have them.
    void computeWide(float shift, float width, float resonance, double sampleRate);

private:
    void computeBody(float shift, float width, float resonance, double sampleRate);
};

// Loop-gain normaliser of the band feedback: the largest real part of the ten bands' summed
// response (band-passes plus resonators), delayed by one sample, over six test frequencies
// around every band centre; never below 0.5. wide picks the AVX2 and FMA build (the same value to
// rounding) on processors that have it.
double feedbackNorm(const BandCoefficients& c, double sampleRate, bool wide = mirva::dsp::wideLoopsAvailable());

// The normaliser over shift for one width, resonance and rate. An LFO on shift would otherwise
// cost a full normaliser (sixty test frequencies of twenty responses) in every chunk: here exact
// values at every 1/64 semitone are computed the first time the shift comes near them and read
// between by straight lines (within 1e-5 of the exact value at 44.1 and 48 kHz, 4e-5 at 96 kHz
// and 7e-4 at 192 kHz, where the low band meets the warp's lower end). Another width, resonance or
// rate empties it at once. No memory is taken after construction.
class FeedbackNormTable
{
public:
    static constexpr int kPerSemitone = 64;
    static constexpr float kLowest = -12.0f, kHighest = 12.0f; // the shift knob's range
    static constexpr int kPoints = static_cast<int>(kHighest - kLowest) * kPerSemitone + 1;

    // Forgets every value; the next read is for this rate, in the build wide picks (as
    // feedbackNorm's).
    void prepare(double sampleRate, bool wide = mirva::dsp::wideLoopsAvailable());

    // True when the table holds values for this width and resonance and the shift lies on it.
    bool serves(float shift, float width, float resonance) const
    {
        return width == keyWidth && resonance == keyResonance && shift >= kLowest && shift <= kHighest;
    }

    // Empties the table for another width and resonance (constant time).
    void retarget(float width, float resonance);

    // The normaliser at a shift the table serves.
    float read(float shift);

private:
    float at(int point);

    double rate = 48000.0;
    bool wideBuild = false;
    float keyWidth = -1.0f, keyResonance = -1.0f;
    std::uint32_t generation = 1;
    float values[kPoints] = {};
    std::uint32_t stamps[kPoints] = {}; // a value counts when its stamp is the generation
};
} // namespace ashfen
