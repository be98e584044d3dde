// Stereo cloud reverb: four input allpasses into an eight-line feedback delay network with a
// Householder mix, per-line damping, a slowly modulated pair of lines, and a pitch shifter in
// the loop so the tail climbs or sinks by an interval on every pass (0 is a plain reverb).
#pragma once

#include "kit/dsp/FastMath.h"

#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

namespace ashfen::fx
{
class CloudReverb
{
public:
    static constexpr int kLines = 8;
    static constexpr int kDiffusers = 4;
    // Lengths in samples at 48 kHz, scaled by the rate. Diffusers 0 and 2 chain the left
    // input, 1 and 3 the right.
    static constexpr float kLineLengths[kLines] = {1553, 1877, 2251, 2687, 3089, 3491, 3907, 4409};
    static constexpr float kDiffuserLengths[kDiffusers] = {142, 379, 107, 277};

    // Sizes every buffer for the rate, then reset().
    void prepare(double sampleRate);

    // Zeroes all buffers and memories and lands the room size on its target.
    void reset();

    // Once per chunk before its samples. size, decay and tone 0..1; pitch in whole semitones.
    void set(float size, float decay, float tone, int pitch);

    inline void process(float inL, float inR, float& outL, float& outR)
    {
        room += (roomTarget - room) * roomCoef;
        modPhase += modStep;
        if (modPhase >= 1.0f)
            modPhase -= 1.0f;

        const float dL = allpass(2, allpass(0, inL));
        const float dR = allpass(3, allpass(1, inR));

        float shifted = 0.0f;
        if (shiftAmount > 0.0f)
        {
            // Two taps half a window apart sweep the buffer; each fades in and out with sin^2,
            // so their weights always sum to 1.
            shiftPhase += (1.0f - shiftRatio) / window;
            if (shiftPhase >= 1.0f)
                shiftPhase -= 1.0f;
            else if (shiftPhase < 0.0f)
                shiftPhase += 1.0f;
            float q1 = shiftPhase + 0.5f;
            if (q1 >= 1.0f)
                q1 -= 1.0f;
            const float s = mirva::dsp::sinTurns(0.5f * shiftPhase); // sin(pi * phase)
            const float weight0 = s * s;
            const float value0 = shiftTap(shiftPhase);
            const float value1 = shiftTap(q1);
            shifted = mirva::dsp::tanh(shiftAmount * (value0 * weight0 + value1 * (1.0f - weight0)));
        }

        // Lines 0 and 1 sway together by up to 6 samples (at 48 kHz and full room).
        const float sway = 6.0f * rateScale * room * mirva::dsp::sinTurns(modPhase);

        // The eight taps side by side, so the compiler vectorises the position and damping
        // arithmetic; only the reads themselves are one by one.
        float frac[kLines];
        int at[kLines], next[kLines];
        for (int k = 0; k < kLines; ++k)
        {
            // Held to [4, size - 4]; a non-finite length lands on the short end.
            float d = lineLength[k] * room - swayShare[k] * sway;
            d = d > 4.0f ? d : 4.0f;
            d = d < lineLimit[k] ? d : lineLimit[k];
            const float back = static_cast<float>(lineWrite[k]) - d;
            const float wrapped = back + lineSpan[k]; // both computed, one kept: no branch
            float p = back < 0.0f ? wrapped : back;
            int i = static_cast<int>(p);
            const bool past = i >= lineSize[k]; // reads entry 0
            i = past ? 0 : i;
            p = past ? 0.0f : p;
            frac[k] = p - static_cast<float>(i);
            at[k] = i;
            next[k] = i + 1 == lineSize[k] ? 0 : i + 1;
        }
        float a[kLines], b[kLines];
        for (int k = 0; k < kLines; ++k)
        {
            const float* line = lines[k].data();
            a[k] = line[at[k]];
            b[k] = line[next[k]];
        }
        float f[kLines];
        for (int k = 0; k < kLines; ++k)
        {
            const float tap = a[k] + (b[k] - a[k]) * frac[k];
            const float held = damping[k] + (tap - damping[k]) * toneCoef;
            damping[k] = held - held == 0.0f ? held : 0.0f; // a non-finite memory starts again from 0
            f[k] = lineGain[k] * damping[k];
        }
        float sum = 0.0f;
        for (int k = 0; k < kLines; ++k)
            sum += f[k];

        // Householder reflection I - (2/8) * ones: lossless, every line feeds every other.
        const float mix = sum * 0.25f;
        float w[kLines];
        for (int k = 0; k < kLines; ++k)
            w[k] = f[k] - mix + ((k & 1) == 0 ? dL : dR) + shiftShare[k] * shifted;
        for (int k = 0; k < kLines; ++k)
        {
            lines[k][static_cast<size_t>(lineWrite[k])] = w[k];
            lineWrite[k] = lineWrite[k] + 1 == lineSize[k] ? 0 : lineWrite[k] + 1;
        }

        // The shifter listens to the upper half of the tank, low-passed at 5.5 kHz so repeated
        // octave climbs do not pile up at the top of the band.
        shiftFeed += ((f[4] - f[5] + f[6] - f[7]) * 0.5f - shiftFeed) * shiftFeedCoef;
        shiftBuffer[static_cast<size_t>(shiftWrite)] = shiftFeed;
        if (++shiftWrite >= shiftSize)
            shiftWrite = 0;

        outL = (damping[0] - damping[2] + damping[4] - damping[6]) * 0.25f;
        outR = (damping[1] - damping[3] + damping[5] - damping[7]) * 0.25f;
    }

    std::vector<float> lines[kLines];
    std::vector<float> diffusers[kDiffusers];
    std::vector<float> shiftBuffer;
    float lineLength[kLines] = {}; // samples at the current rate
    float lineGain[kLines] = {};
    float damping[kLines] = {};
    int lineWrite[kLines] = {};
    int diffuserIndex[kDiffusers] = {};
    float sampleRate = 48000.0f;
    float rateScale = 1.0f;
    float window = 4080.0f; // pitch-shifter window, samples
    // Until the first set: the room of the default size (60), so a first send after prepare
    // does not sweep the room from elsewhere.
    float roomTarget = 0.50222f, room = 0.50222f;
    float roomCoef = 0.0f;
    float toneCoef = 1.0f;
    float shiftFeedCoef = 1.0f;
    float shiftRatio = 1.0f;
    float shiftAmount = 0.0f;
    float shiftPhase = 0.0f;
    float shiftFeed = 0.0f;
    float modPhase = 0.0f;
    float modStep = 0.37f / 48000.0f; // 0.37 Hz sway of lines 0 and 1
    int shiftWrite = 0;
    // Buffer sizes, fixed at prepare.
    int lineSize[kLines] = {};
    float lineSpan[kLines] = {};  // the size as a float
    float lineLimit[kLines] = {}; // size - 4, the longest read
    int diffuserSize[kDiffusers] = {};
    int shiftSize = 0;
    // The knobs the coefficients were last computed for (NaN: none yet), and the lines' summed
    // squared gains that the shifter's level follows.
    float designedSize = std::numeric_limits<float>::quiet_NaN();
    float designedDecay = std::numeric_limits<float>::quiet_NaN();
    float designedTone = std::numeric_limits<float>::quiet_NaN();
    int designedPitch = 0;
    double energy = 0.0;

private:
    // Lines 0 and 1 sway, and the shifted signal goes into line 0 and out of line 1 inverted.
    static constexpr float swayShare[kLines] = {1, 1, 0, 0, 0, 0, 0, 0};
    static constexpr float shiftShare[kLines] = {1, -1, 0, 0, 0, 0, 0, 0};

    // Linear interpolation at position p (0 ≤ p, in samples) of a circular buffer; a position
    // past the end reads entry 0.
    static inline float read(const float* buffer, int size, float p)
    {
        int i = static_cast<int>(p);
        if (i >= size)
        {
            i = 0;
            p = 0.0f;
        }
        const int next = (i + 1 == size) ? 0 : i + 1;
        const float a = buffer[i];
        return a + (buffer[next] - a) * (p - static_cast<float>(i));
    }

    inline float allpass(int m, float x)
    {
        float* buffer = diffusers[m].data();
        int& index = diffuserIndex[m];
        const float d = buffer[index];
        const float w = x + 0.6f * d;
        buffer[index] = w;
        if (++index >= diffuserSize[m])
            index = 0;
        return d - 0.6f * w;
    }

    inline float shiftTap(float q) const
    {
        float p = static_cast<float>(shiftWrite - 1) - q * window;
        while (p < 0.0f)
            p += static_cast<float>(shiftSize);
        return read(shiftBuffer.data(), shiftSize, p);
    }
};
} // namespace ashfen::fx
