// Stereo tape delay: a gliding delay time, wow and flutter, a wear tone with saturating
// feedback, and a bipolar low-pass / high-pass filter on every repeat.
#pragma once

#include "kit/dsp/FastMath.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace ashfen::fx
{
class TapeDelay
{
public:
    // Trapezoidal state-variable filter with k = sqrt(2) (Butterworth).
    struct Filter
    {
        float g = 0.0f, a1 = 0.0f, a2 = 0.0f, a3 = 0.0f, ic1 = 0.0f, ic2 = 0.0f;
    };

    // Sizes the buffers (2.1 s plus a margin) and clears everything.
    void prepare(double sampleRate);

    // Zeroes buffers, filter memories, the tone memories and the filter position, and lands
    // the delay on its target. Wow and flutter phases keep running.
    void reset();

    // Once per chunk before its samples. feedback and wear 0..1, filter -1 (dark) .. +1 (thin).
    void set(float timeSeconds, float feedback, float wear, float filter);

    inline void process(float inL, float inR, float& outL, float& outR)
    {
        advance();
        float modL = 0.0f, modR = 0.0f;
        modulation(modL, modR);
        step(inL, inR, modL, modR, outL, outR);
    }

    // The three parts of one sample, for a caller that runs two delays in lockstep (the same
    // phases and depths) and computes the modulation once for both.
    // 1. The time glide and the wow and flutter phases.
    inline void advance()
    {
        // 120 ms glide, so moving the time bends the pitch of the repeats.
        delay += (targetDelay - delay) * delayCoef;
        wowPhase += wowStep;
        if (wowPhase >= 1.0f)
            wowPhase -= 1.0f;
        flutterPhase += flutterStep;
        if (flutterPhase >= 1.0f)
            flutterPhase -= 1.0f;
    }

    // 2. Wow and flutter in samples; the right channel runs them at phase offsets for a wider
    // image. Unworn tape (both depths 0) skips the sines.
    inline void modulation(float& modL, float& modR) const
    {
        if (!(wowDepth > 0.0f || flutterDepth > 0.0f))
        {
            modL = modR = 0.0f;
            return;
        }
        modL = wowDepth * mirva::dsp::sinTurns(wowPhase) + flutterDepth * mirva::dsp::sinTurns(flutterPhase);
        modR = wowDepth * mirva::dsp::sinTurns(wowPhase + 0.07f)
               + flutterDepth * mirva::dsp::sinTurns(flutterPhase + 0.31f);
    }

    // 3. Read, filter and write both channels.
    inline void step(float inL, float inR, float modL, float modR, float& outL, float& outR)
    {
        float writtenL, writtenR;
        outL = channel(bufferL.data(), tone[0], lowpass[0], highpass[0], inL, delay + modL, writtenL);
        outR = channel(bufferR.data(), tone[1], lowpass[1], highpass[1], inR, delay + modR, writtenR);
        silentRun = (writtenL == 0.0f && writtenR == 0.0f) ? std::min(silentRun + 1, length) : 0;
        if (++writeIndex >= length)
            writeIndex = 0;
    }

    // For a delay that is silent() and gets silence, step() would read zeros, filter zeros and
    // write zeros: after advance() for each of n such samples, this moves only the write position.
    void skipWrites(int n) { writeIndex = (writeIndex + n) % length; }

    // Whole buffers of zeros and every memory at rest: with no input the output stays exactly 0.
    bool silent() const
    {
        return length > 0 && silentRun >= length && tone[0] == 0.0f && tone[1] == 0.0f && lowpass[0].ic1 == 0.0f
               && lowpass[0].ic2 == 0.0f && lowpass[1].ic1 == 0.0f && lowpass[1].ic2 == 0.0f
               && highpass[0].ic1 == 0.0f && highpass[0].ic2 == 0.0f && highpass[1].ic1 == 0.0f
               && highpass[1].ic2 == 0.0f;
    }

    std::vector<float> bufferL, bufferR;
    Filter lowpass[2];
    Filter highpass[2];
    float filterPosition = 0.0f;
    float sampleRate = 48000.0f;
    float targetDelay = 14400.0f; // samples; 0.3 s at 48 kHz until the first set
    float delay = 14400.0f;
    float delayCoef = 0.0f;
    float feedbackGain = 0.0f;
    float wowDepth = 0.0f, flutterDepth = 0.0f; // samples
    float toneCoef = 1.0f;
    float drive = 1.0f;
    float feedbackShare = 0.0f; // feedbackGain / drive: the loop gain after the saturation
    float wowPhase = 0.0f, flutterPhase = 0.0f;
    float wowStep = 0.0f, flutterStep = 0.0f;
    float tone[2] = {0.0f, 0.0f};
    int length = 0;
    int writeIndex = 0;
    int silentRun = 0; // samples in a row both channels wrote exactly 0, up to length
    // The wear and filter position the coefficients were last computed for (NaN: none yet).
    float designedWear = std::numeric_limits<float>::quiet_NaN();
    float designedPosition = std::numeric_limits<float>::quiet_NaN();

private:
    static inline float svf(Filter& f, float x, float& band)
    {
        const float v3 = x - f.ic2;
        const float v1 = f.a1 * f.ic1 + f.a2 * v3;
        const float v2 = f.ic2 + f.a2 * f.ic1 + f.a3 * v3;
        f.ic1 = 2.0f * v1 - f.ic1;
        f.ic2 = 2.0f * v2 - f.ic2;
        band = v1;
        return v2;
    }

    inline float channel(float* buffer, float& toneState, Filter& lp, Filter& hp, float in, float d, float& written)
    {
        constexpr float sqrt2 = 1.4142135623730951f;

        // Held to [2, length - 4]; a non-finite time lands on the short end.
        d = d > 2.0f ? d : 2.0f;
        d = d < static_cast<float>(length - 4) ? d : static_cast<float>(length - 4);
        // Read position in double: a float near 100000 resolves only 1/128 of a sample.
        double p = static_cast<double>(writeIndex) - static_cast<double>(d);
        if (p < 0.0)
            p += static_cast<double>(length);
        int i = static_cast<int>(p);
        if (i >= length)
        {
            i = 0;
            p = 0.0;
        }
        const float frac = static_cast<float>(p - static_cast<double>(i));
        const int next = (i + 1 == length) ? 0 : i + 1;
        const float tap = buffer[i] + (buffer[next] - buffer[i]) * frac;

        toneState += (tap - toneState) * toneCoef;

        float band = 0.0f;
        const float lowOut = svf(lp, toneState, band);
        const float highLow = svf(hp, lowOut, band);
        float y = lowOut - sqrt2 * band - highLow;

        if (!std::isfinite(y))
        {
            toneState = 0.0f;
            lp.ic1 = lp.ic2 = hp.ic1 = hp.ic2 = 0.0f;
            y = 0.0f;
        }

        written = in + feedbackShare * mirva::dsp::tanh(y * drive);
        buffer[writeIndex] = written;
        return y;
    }
};
} // namespace ashfen::fx
