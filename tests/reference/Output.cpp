/*
 * Turns one stereo sample of band sums, effect returns and dry input into finished output. The
 * chunk's settings are stored only as targets, and each sample moves the smoothed gains a step
 * towards them, so a changed setting arrives gradually. The rate must be prepared first: until
 * then the smoothing coefficients are 0 and the gains never move.
 */
#include "reference/Output.h"

#include <algorithm>
#include <cmath>

namespace ashfen::reference
{
void OutputStage::prepare(double rate)
{
    sampleRate = rate;
    c20 = static_cast<float>(1.0 - std::exp(-1.0 / (0.02 * rate)));
    c5 = static_cast<float>(1.0 - std::exp(-1.0 / (0.005 * rate)));
    volumeGain = 1.0f;
    driveMix = 0.0f;
    wetMix = 1.0f;
    soloGain = 1.0f;
    dcIn[0] = dcIn[1] = dcOut[0] = dcOut[1] = 0.0f;
    limiterEnvelope = 0.0f;
}

void OutputStage::set(float volumeDb, float dryWet, bool fxSolo, bool limit)
{
    volumeTarget = static_cast<float>(std::pow(10.0, volumeDb / 20.0));
    driveTarget = std::clamp(volumeDb / 6.0f, 0.0f, 1.0f); // from 0 dB, full at +6 dB
    wetTarget = std::clamp(dryWet, 0.0f, 1.0f);
    solo = fxSolo;
    limiting = limit;
}

float OutputStage::softClip(float y)
{
    if (std::fabs(y) <= 1.0f)
        return y;
    // At 1 the curve has value 1 and slope 1, so it joins the straight part without a corner; an
    // input of 1.5 gives about 1.38.
    return std::copysign(1.0f + 0.5f * std::tanh(2.0f * (std::fabs(y) - 1.0f)), y);
}

void OutputStage::process(const float bands[2], const float fx[2], const float dry[2], float fade, float out[2])
{
    soloGain += ((solo ? 0.0f : 1.0f) - soloGain) * c5;
    float wet[2];
    // The fade is bent into an S with flat ends: 0.25 becomes about 0.16 and 0.5 stays 0.5.
    for (int c = 0; c < 2; ++c)
        wet[c] = (bands[c] * soloGain + fx[c]) * (fade * fade * (3.0f - 2.0f * fade));

    volumeGain += (volumeTarget - volumeGain) * c20;
    driveMix += (driveTarget - driveMix) * c5;
    wetMix += (wetTarget - wetMix) * c5;

    for (int c = 0; c < 2; ++c)
    {
        float y = volumeGain * (dry[c] * (1.0f - wetMix) * soloGain + wet[c] * wetMix);
        // Zeroed before the DC blocker, whose memories would otherwise keep the bad value.
        if (!std::isfinite(y))
            y = 0.0f;
        if (driveMix > 0.0005f)
        {
            // Biased tanh: asymmetric, with slope 1 at small levels.
            const float b = 0.3f * driveMix, t = std::tanh(b), k = 1.0f / (1.0f - t * t);
            const float m = std::min(4.0f * driveMix, 1.0f);
            y = y + m * ((std::tanh(b + y) - t) * k - y);
        }
        float o = y - dcIn[c] + 0.9995f * dcOut[c];
        dcIn[c] = y;
        dcOut[c] = o;
        out[c] = std::isfinite(o) ? o : 0.0f;
    }

    if (limiting)
    {
        const float l = std::isfinite(out[0]) ? std::fabs(out[0]) : 0.0f;
        const float r = std::isfinite(out[1]) ? std::fabs(out[1]) : 0.0f;
        // The envelope jumps up to a peak at once and falls back over about 120 ms. Both channels
        // share its gain, which keeps the stereo balance.
        limiterEnvelope = std::max(std::max(l, r), limiterEnvelope * static_cast<float>(1.0 - 1.0 / (0.12 * sampleRate)));
        if (limiterEnvelope > 0.89f)
            for (int c = 0; c < 2; ++c)
                out[c] *= 0.89f / limiterEnvelope;
    }
    for (int c = 0; c < 2; ++c)
        out[c] = softClip(out[c]);
}
} // namespace ashfen::reference
