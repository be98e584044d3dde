// Tape delay sizing and the per-chunk coefficients; the per-sample step is inline in the header.
#include "engine/TapeDelay.h"

#include <algorithm>
#include <limits>

namespace ashfen::fx
{
namespace
{
constexpr double pi = 3.141592653589793;

// Prewarped integrator gain of the state-variable filter; cutoffs below 0.0004 of the rate are
// held there and the top is kept under 0.45 of the rate, where tan() runs away.
double warp(double cutoff, double rate)
{
    const double x = cutoff / rate;
    if (x < 0.0004)
        return std::tan(pi * 0.0004);
    return std::tan(pi * std::min(x, 0.45));
}

void design(TapeDelay::Filter& f, double g)
{
    const double a1 = 1.0 / (1.0 + g * (g + std::sqrt(2.0)));
    f.g = static_cast<float>(g);
    f.a1 = static_cast<float>(a1);
    f.a2 = static_cast<float>(g * a1);
    f.a3 = static_cast<float>(g * g * a1);
}
} // namespace

void TapeDelay::prepare(double rate)
{
    sampleRate = static_cast<float>(rate);
    length = static_cast<int>(2.1 * rate) + 16;
    bufferL.assign(static_cast<size_t>(length), 0.0f);
    bufferR.assign(static_cast<size_t>(length), 0.0f);
    delayCoef = static_cast<float>(1.0 - std::exp(-1.0 / (0.12 * rate)));
    wowStep = static_cast<float>(0.61 / rate);
    flutterStep = static_cast<float>(6.7 / rate);
    // A new rate changes every coefficient: the next set computes them all.
    designedWear = designedPosition = std::numeric_limits<float>::quiet_NaN();
    reset();
}

void TapeDelay::reset()
{
    std::fill(bufferL.begin(), bufferL.end(), 0.0f);
    std::fill(bufferR.begin(), bufferR.end(), 0.0f);
    for (auto* f : {&lowpass[0], &lowpass[1], &highpass[0], &highpass[1]})
        f->ic1 = f->ic2 = 0.0f;
    filterPosition = 0.0f;
    tone[0] = tone[1] = 0.0f;
    writeIndex = 0;
    silentRun = length;
    delay = targetDelay;
}

void TapeDelay::set(float timeSeconds, float feedback, float wear, float filter)
{
    const double rate = sampleRate;
    targetDelay = std::clamp(timeSeconds, 0.01f, 2.0f) * sampleRate;

    // Past unity at the top of the knob, so the repeats grow until the tanh holds them.
    feedbackGain = std::clamp(feedback, 0.0f, 1.0f) * 1.08f;

    // The wear's depths, tone and drive (a pow and an exp) only when the knob moved.
    const float worn = std::clamp(wear, 0.0f, 1.0f);
    if (!(worn == designedWear))
    {
        designedWear = worn;
        const double w = worn;
        wowDepth = static_cast<float>(0.0016 * w * w * rate);
        flutterDepth = static_cast<float>(0.00022 * w * w * rate);
        // 16 kHz unworn down to 3040 Hz fully worn.
        toneCoef = static_cast<float>(1.0 - std::exp(-2.0 * pi * 16000.0 * std::pow(0.19, w) / rate));
        drive = static_cast<float>(1.0 + 2.5 * w);
    }
    feedbackShare = feedbackGain / drive;

    filterPosition += (std::clamp(filter, -1.0f, 1.0f) - filterPosition) * 0.2f;
    // The repeat filters (two pow and two tan) only while the position still moves.
    if (filterPosition == designedPosition)
        return;
    designedPosition = filterPosition;
    const double dark = std::max(-filterPosition, 0.0f);
    const double thin = std::max(filterPosition, 0.0f);

    // Low-pass 18 kHz at the centre down to 150 Hz fully left; high-pass 16 Hz up to 4 kHz fully right.
    const double lowCut = 18000.0 * std::pow(1.0 / 120.0, dark);
    const double highCut = 16.0 * std::pow(250.0, thin);
    const double lowG = warp(lowCut, rate), highG = warp(highCut, rate);
    for (int c = 0; c < 2; ++c)
    {
        design(lowpass[c], lowG);
        design(highpass[c], highG);
    }
}
} // namespace ashfen::fx
