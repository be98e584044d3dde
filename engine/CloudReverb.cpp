// Cloud reverb sizing and the per-chunk settings; the per-sample step is inline in the header.
#include "engine/CloudReverb.h"

#include <algorithm>
#include <limits>

namespace ashfen::fx
{
void CloudReverb::prepare(double rate)
{
    sampleRate = static_cast<float>(rate);
    rateScale = static_cast<float>(rate / 48000.0);
    for (int k = 0; k < kLines; ++k)
    {
        lineLength[k] = kLineLengths[k] * rateScale;
        // Room for the line's sway and the interpolation on top of the nominal length.
        lines[k].assign(static_cast<size_t>(lineLength[k] + 64.0f), 0.0f);
        lineSize[k] = static_cast<int>(lines[k].size());
        lineSpan[k] = static_cast<float>(lineSize[k]);
        lineLimit[k] = static_cast<float>(lineSize[k] - 4);
    }
    for (int m = 0; m < kDiffusers; ++m)
    {
        diffusers[m].assign(static_cast<size_t>(std::max(kDiffuserLengths[m] * rateScale, 8.0f)), 0.0f);
        diffuserSize[m] = static_cast<int>(diffusers[m].size());
    }
    window = static_cast<float>(std::max(0.085 * rate, 64.0));
    shiftBuffer.assign(static_cast<size_t>(window + 16.0f), 0.0f);
    shiftSize = static_cast<int>(shiftBuffer.size());
    roomCoef = static_cast<float>(1.0 - std::exp(-1.0 / (0.25 * rate)));
    shiftFeedCoef = static_cast<float>(1.0 - std::exp(-2.0 * 3.141592653589793 * 5500.0 / rate));
    modStep = static_cast<float>(0.37 / rate);
    // A new rate changes every coefficient: the next set computes them all.
    designedSize = designedDecay = designedTone = std::numeric_limits<float>::quiet_NaN();
    reset();
}

void CloudReverb::reset()
{
    for (auto& line : lines)
        std::fill(line.begin(), line.end(), 0.0f);
    for (auto& diffuser : diffusers)
        std::fill(diffuser.begin(), diffuser.end(), 0.0f);
    std::fill(shiftBuffer.begin(), shiftBuffer.end(), 0.0f);
    std::fill(std::begin(damping), std::end(damping), 0.0f);
    std::fill(std::begin(lineWrite), std::end(lineWrite), 0);
    std::fill(std::begin(diffuserIndex), std::end(diffuserIndex), 0);
    shiftPhase = 0.0f;
    shiftFeed = 0.0f;
    modPhase = 0.0f;
    shiftWrite = 0;
    room = roomTarget;
}

void CloudReverb::set(float size, float decay, float tone, int pitch)
{
    // Each group of coefficients (pow and exp calls) only when its knobs moved.
    const bool roomMoved = !(size == designedSize && decay == designedDecay);
    if (roomMoved)
    {
        designedSize = size;
        designedDecay = decay;
        const double s = std::clamp(size, 0.0f, 1.0f);
        roomTarget = static_cast<float>(0.07 + 0.93 * s * std::sqrt(s));

        // 0.12 s to 30 s; each line loses 60 dB over rt60 at the length it is played at.
        const double rt60 = 0.12 * std::pow(250.0, std::clamp(decay, 0.0f, 1.0f));
        double sum = 0.0;
        for (int k = 0; k < kLines; ++k)
        {
            const double g = std::pow(10.0, -3.0 * lineLength[k] * roomTarget / (rt60 * sampleRate));
            lineGain[k] = static_cast<float>(g);
            sum += g * g;
        }
        energy = sum;
    }

    if (!(tone == designedTone))
    {
        designedTone = tone;
        // 1.2 kHz dark to 16 kHz bright.
        toneCoef = static_cast<float>(1.0
                                      - std::exp(-2.0 * 3.141592653589793 * 1200.0
                                                 * std::pow(13.333333, std::clamp(tone, 0.0f, 1.0f)) / sampleRate));
    }

    if (roomMoved || pitch != designedPitch)
    {
        designedPitch = pitch;
        // The shifted share shrinks as the decay grows, so a long tail does not run away upwards.
        const int p = std::clamp(pitch, -12, 12);
        shiftRatio = static_cast<float>(std::pow(2.0, p / 12.0));
        const double amount = std::min(std::min(std::abs(pitch), 12), 1);
        shiftAmount = static_cast<float>(amount * 0.65 * std::sqrt(std::max(1.0 - energy / kLines, 0.0)));
    }
}
} // namespace ashfen::fx
