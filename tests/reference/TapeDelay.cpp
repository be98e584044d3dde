/*
 * Each channel reads its circular buffer at a fractional, wobbling distance behind a shared write
 * index, filters what it finds, and writes the input plus the saturated repeat back. The delay
 * glide and the phases move once per stereo sample before the channels run, and the write index
 * moves after both, so the two sides stay aligned. The buffers must be prepared before any sample,
 * since their length starts at 0.
 */
#include "TapeDelay.h"

#include <algorithm>
#include <cmath>

namespace ashfen::reference
{
namespace
{
constexpr double kPi = 3.141592653589793;
constexpr double kSqrt2 = 1.4142135623730951;

// Only the coefficients change; the memories ic1 and ic2 stay, so the filter can be retuned while
// it sounds.
void design(TapeDelay::Filter& f, double cutoff, double rate)
{
    // Prewarp, held between 0.0004 and 0.45 of the rate.
    const double x = cutoff / rate;
    const double g = x < 0.0004 ? std::tan(kPi * 0.0004) : std::tan(kPi * std::min(x, 0.45));
    const double a1 = 1.0 / (1.0 + g * (g + kSqrt2));
    f.a1 = (float)a1;
    f.a2 = (float)(g * a1);
    f.a3 = (float)(g * g * a1);
}

// One step of the filter; returns the low output, band in b.
float svf(TapeDelay::Filter& f, float x, float& b)
{
    const float d = x - f.ic2;
    b = f.a1 * f.ic1 + f.a2 * d;
    const float l = f.ic2 + f.a2 * f.ic1 + f.a3 * d;
    f.ic1 = 2 * b - f.ic1;
    f.ic2 = 2 * l - f.ic2;
    return l;
}
} // namespace

void TapeDelay::prepare(double rate)
{
    sampleRate = (float)rate;
    // Room for the longest delay of 2 s plus the wow and flutter swing, under 2 ms together.
    length = (int)(2.1 * rate) + 16;
    buffer[0].assign((size_t)length, 0.0f);
    buffer[1].assign((size_t)length, 0.0f);
    delayCoef = (float)(1 - std::exp(-1 / (0.12 * rate)));
    wowStep = (float)(0.61 / rate);
    flutterStep = (float)(6.7 / rate);
    reset();
}

void TapeDelay::reset()
{
    std::fill(buffer[0].begin(), buffer[0].end(), 0.0f);
    std::fill(buffer[1].begin(), buffer[1].end(), 0.0f);
    for (int c = 0; c < 2; ++c)
    {
        lowpass[c].ic1 = lowpass[c].ic2 = highpass[c].ic1 = highpass[c].ic2 = 0;
        tone[c] = 0;
    }
    filterPosition = 0;
    writeIndex = 0;
    delay = targetDelay;
}

void TapeDelay::set(float timeSeconds, float feedback, float wear, float filter)
{
    const double rate = sampleRate;
    targetDelay = std::clamp(timeSeconds, 0.01f, 2.0f) * sampleRate;
    // Small signals grow from repeat to repeat once feedback passes about 0.93 (1 / 1.08); the
    // tanh in channel() then bounds them.
    feedbackGain = std::clamp(feedback, 0.0f, 1.0f) * 1.08f;
    const double w = std::clamp(wear, 0.0f, 1.0f);
    wowDepth = (float)(0.0016 * w * w * rate);
    flutterDepth = (float)(0.00022 * w * w * rate);
    // The tone cutoff falls from 16 kHz without wear to 3040 Hz at full wear.
    toneCoef = (float)(1 - std::exp(-2 * kPi * 16000 * std::pow(0.19, w) / rate));
    drive = (float)(1 + 2.5 * w);

    // A fifth of the remaining way per call, so the filter's glide speed depends on how often
    // set() runs.
    filterPosition += (std::clamp(filter, -1.0f, 1.0f) - filterPosition) * 0.2f;
    // At most one of the two is above 0. At −1 the low-pass closes to 150 Hz, at +1 the high-pass
    // opens to 4 kHz, and at 0 they rest at 18 kHz and 16 Hz.
    const double dark = std::max(-filterPosition, 0.0f), thin = std::max(filterPosition, 0.0f);
    for (int c = 0; c < 2; ++c)
    {
        design(lowpass[c], 18000 * std::pow(1.0 / 120, dark), rate);
        design(highpass[c], 16 * std::pow(250.0, thin), rate);
    }
}

float TapeDelay::channel(int c, float in, float wow, float flutter)
{
    std::vector<float>& b = buffer[c];
    float d =
        delay + wowDepth * (float)std::sin(2 * kPi * wow) + flutterDepth * (float)std::sin(2 * kPi * flutter);
    // At least 2 samples back, so both interpolation points are already written when the tap is
    // read.
    d = std::clamp(d, 2.0f, (float)(length - 4));
    double p = writeIndex - (double)d;
    if (p < 0) p += length;
    int i = (int)p;
    if (i >= length) i = 0, p = 0;
    const float frac = (float)(p - i);
    const float tap = b[(size_t)i] + (b[(size_t)((i + 1) % length)] - b[(size_t)i]) * frac;

    tone[c] += (tap - tone[c]) * toneCoef;
    float band;
    const float lp = svf(lowpass[c], tone[c], band);
    const float l = svf(highpass[c], lp, band);
    // The high output is the input less √2 times band less low; band here is the second filter's,
    // which overwrote the first's.
    float y = lp - (float)kSqrt2 * band - l;
    if (!std::isfinite(y))
    {
        tone[c] = 0;
        lowpass[c].ic1 = lowpass[c].ic2 = highpass[c].ic1 = highpass[c].ic2 = 0;
        y = 0;
    }
    b[(size_t)writeIndex] = in + feedbackGain * std::tanh(y * drive) / drive;
    return y;
}

void TapeDelay::process(float inL, float inR, float& outL, float& outR)
{
    delay += (targetDelay - delay) * delayCoef;
    wowPhase += wowStep;
    if (wowPhase >= 1) wowPhase -= 1;
    flutterPhase += flutterStep;
    if (flutterPhase >= 1) flutterPhase -= 1;
    outL = channel(0, inL, wowPhase, flutterPhase);
    // The offsets make the right side wobble apart from the left. They may push a phase past 1,
    // which the sine accepts.
    outR = channel(1, inR, wowPhase + 0.07f, flutterPhase + 0.31f);
    writeIndex = (writeIndex + 1) % length;
}
} // namespace ashfen::reference

namespace ashfen::reference
{
// Unsynced, a knob at 0.5 gives 0.2 s. Synced, 0.6 picks entry 6, two thirds of a beat, or 0.333 s
// at 120 bpm; a knob at 1 would index 11 and is held to 10.
double delayTimeSeconds(float dlTime, bool sync, double bpm)
{
    if (!sync) return 0.02 * std::pow(100.0, std::clamp((double)dlTime, 0.0, 1.0));
    const double beats[11] = {0.125, 1.0 / 6, 0.25, 1.0 / 3, 0.375, 0.5, 2.0 / 3, 0.75, 1, 1.5, 2};
    return beats[std::clamp((int)std::floor(11 * (double)dlTime), 0, 10)] * 60 / std::max(bpm, 20.0);
}
} // namespace ashfen::reference
