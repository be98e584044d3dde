/*
 * Feeds diffused input into eight delay lines whose damped outputs are mixed and written back,
 * with a pitch-shifted copy added to two of them. prepare() must run before set(), which derives
 * the line gains from the scaled lengths and the rate, and set() before process(). Within a sample
 * the lines are read first and written last, so each tap hears only earlier samples.
 */
#include "CloudReverb.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace ashfen::reference
{
namespace
{
constexpr double kPi = 3.141592653589793;

float allpass(std::vector<float>& buffer, int& index, float x)
{
    // The old entry is read before being overwritten, so the delay equals the buffer's length.
    const float d = buffer[(size_t)index];
    const float w = x + 0.6f * d;
    buffer[(size_t)index] = w;
    index = (index + 1) % (int)buffer.size();
    return d - 0.6f * w;
}

// Linear interpolation at a read position; a position at or past the end reads entry 0.
float tapAt(const std::vector<float>& buffer, double position)
{
    const int size = (int)buffer.size();
    while (position < 0)
        position += size;
    int i = (int)position;
    // Adding size to a tiny negative position can round to size itself, which would index past the
    // end.
    if (i >= size) i = 0, position = 0;
    const float frac = (float)(position - i);
    const float a = buffer[(size_t)i], b = buffer[(size_t)((i + 1) % size)];
    return a + (b - a) * frac;
}
} // namespace

void CloudReverb::prepare(double rate)
{
    sampleRate = (float)rate;
    rateScale = (float)(rate / 48000);
    for (int k = 0; k < 8; ++k)
    {
        lineLength[k] = kLineLengths[k] * rateScale;
        // The spare 64 entries leave room for the sway and the interpolation beyond the full line
        // length.
        lines[k].assign((size_t)(lineLength[k] + 64), 0.0f);
    }
    for (int m = 0; m < 4; ++m)
        diffusers[m].assign((size_t)std::max(kDiffuserLengths[m] * rateScale, 8.0f), 0.0f);
    window = (float)std::max(0.085 * rate, 64.0);
    shiftBuffer.assign((size_t)(window + 16), 0.0f);
    roomCoef = (float)(1 - std::exp(-1 / (0.25 * rate)));
    shiftFeedCoef = (float)(1 - std::exp(-2 * kPi * 5500 / rate));
    reset();
}

void CloudReverb::reset()
{
    for (auto& b : lines)
        std::fill(b.begin(), b.end(), 0.0f);
    for (auto& b : diffusers)
        std::fill(b.begin(), b.end(), 0.0f);
    std::fill(shiftBuffer.begin(), shiftBuffer.end(), 0.0f);
    for (int k = 0; k < 8; ++k)
        damping[k] = 0, lineWrite[k] = 0;
    for (int m = 0; m < 4; ++m)
        diffuserIndex[m] = 0;
    shiftPhase = shiftFeed = modPhase = 0;
    shiftWrite = 0;
    room = roomTarget;
}

void CloudReverb::set(float size, float decay, float tone, int pitch)
{
    const double s = std::clamp(size, 0.0f, 1.0f);
    // The curve is size to the power 1.5: size 0.6 gives 0.07 + 0.93 * 0.465, about 0.502, and
    // size 1 gives the full lengths.
    roomTarget = (float)(0.07 + 0.93 * s * std::sqrt(s));
    const double rt60 = 0.12 * std::pow(250.0, std::clamp(decay, 0.0f, 1.0f));
    double energy = 0;
    for (int k = 0; k < 8; ++k)
    {
        // Each pass loses 60 dB times its share of rt60, so long and short lines die away
        // together. Decay 0 to 1 spans 0.12 to 30 s.
        lineGain[k] = (float)std::pow(10.0, -3 * lineLength[k] * roomTarget / (rt60 * sampleRate));
        energy += (double)lineGain[k] * lineGain[k];
    }
    toneCoef = (float)(1 - std::exp(-2 * kPi * 1200 * std::pow(13.333333, std::clamp(tone, 0.0f, 1.0f)) /
                                    sampleRate));
    shiftRatio = (float)std::pow(2.0, std::clamp(pitch, -12, 12) / 12.0);
    // Any nonzero pitch turns the shifter on at the same strength. The root shrinks it as the line
    // gains near 1, since long decays leave less room for extra energy in the loop.
    shiftAmount =
        (float)(std::min(std::min(std::abs(pitch), 12), 1) * 0.65 * std::sqrt(std::max(1 - energy / 8, 0.0)));
}

void CloudReverb::process(float inL, float inR, float& outL, float& outR)
{
    room += (roomTarget - room) * roomCoef;
    modPhase += 0.37f / sampleRate;
    if (modPhase >= 1) modPhase -= 1;

    const float dL = allpass(diffusers[2], diffuserIndex[2], allpass(diffusers[0], diffuserIndex[0], inL));
    const float dR = allpass(diffusers[3], diffuserIndex[3], allpass(diffusers[1], diffuserIndex[1], inR));

    // Two taps half a window apart sweep the buffer, each faded in and out with sin².
    float shifted = 0;
    if (shiftAmount > 0)
    {
        // At ratio 2 the delay shrinks by one sample per sample, so the tap reads at double speed;
        // at 0.5 it grows by half a sample.
        shiftPhase += (1 - shiftRatio) / window;
        if (shiftPhase >= 1)
            shiftPhase -= 1;
        else if (shiftPhase < 0)
            shiftPhase += 1;
        float sum = 0;
        for (int t = 0; t < 2; ++t)
        {
            float q = shiftPhase + 0.5f * t;
            if (q >= 1) q -= 1;
            const float value = tapAt(shiftBuffer, (shiftWrite - 1) - (double)q * window);
            // The weights of the two taps add up to 1, and each tap jumps back across the window
            // while its own weight is zero.
            const double weight = std::sin(kPi * q);
            sum += value * (float)(weight * weight);
        }
        shifted = std::tanh(shiftAmount * sum);
    }

    float f[8];
    const double sway = std::sin(2 * kPi * modPhase);
    for (int k = 0; k < 8; ++k)
    {
        const int size = (int)lines[k].size();
        float d = lineLength[k] * room;
        if (k < 2) d -= (float)(6 * rateScale * room * sway);
        d = std::clamp(d, 4.0f, (float)(size - 4));
        const float tap = tapAt(lines[k], lineWrite[k] - (double)d);
        damping[k] += (tap - damping[k]) * toneCoef;
        // A non-finite value would circulate in the loop for good, so the memory is cleared before
        // it is mixed.
        if (!std::isfinite(damping[k])) damping[k] = 0;
        f[k] = lineGain[k] * damping[k];
    }

    // Householder mix I − (2/8)·ones.
    float sum = 0;
    for (int k = 0; k < 8; ++k)
        sum += f[k];
    // This mix preserves energy, so decay comes from lineGain and the damping alone.
    const float mix = sum * 0.25f;
    for (int k = 0; k < 8; ++k)
    {
        float w = f[k] - mix + (k % 2 == 0 ? dL : dR);
        // Opposite signs make the shifted signal cancel in the sum of the two lines.
        if (k == 0) w += shifted;
        if (k == 1) w -= shifted;
        lines[k][(size_t)lineWrite[k]] = w;
        lineWrite[k] = (lineWrite[k] + 1) % (int)lines[k].size();
    }

    // Filtering at 5.5 kHz before the shifter limits the aliasing that faster reading would cause.
    shiftFeed += ((f[4] - f[5] + f[6] - f[7]) * 0.5f - shiftFeed) * shiftFeedCoef;
    shiftBuffer[(size_t)shiftWrite] = shiftFeed;
    shiftWrite = (shiftWrite + 1) % (int)shiftBuffer.size();

    outL = (damping[0] - damping[2] + damping[4] - damping[6]) * 0.25f;
    outR = (damping[1] - damping[3] + damping[5] - damping[7]) * 0.25f;
}
} // namespace ashfen::reference
