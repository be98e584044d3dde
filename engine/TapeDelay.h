// Stereo tape delay: a gliding delay time, wow and flutter, a wear tone with saturating
// feedback, and a bipolar low-pass / high-pass filter on every repeat.
#pragma once

#include <cmath>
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
        constexpr float twoPi = 6.283185307179586f;

        // 120 ms glide, so moving the time bends the pitch of the repeats.
        delay += (targetDelay - delay) * delayCoef;

        wowPhase += wowStep;
        if (wowPhase >= 1.0f)
            wowPhase -= 1.0f;
        flutterPhase += flutterStep;
        if (flutterPhase >= 1.0f)
            flutterPhase -= 1.0f;

        // The right channel runs the same wow and flutter at phase offsets, for a wider image.
        // Unworn tape (both depths 0) skips the sines.
        float modL = 0.0f, modR = 0.0f;
        if (wowDepth > 0.0f || flutterDepth > 0.0f)
        {
            modL = wowDepth * std::sin(twoPi * wowPhase) + flutterDepth * std::sin(twoPi * flutterPhase);
            modR = wowDepth * std::sin(twoPi * (wowPhase + 0.07f)) + flutterDepth * std::sin(twoPi * (flutterPhase + 0.31f));
        }

        outL = channel(bufferL, tone[0], lowpass[0], highpass[0], inL, delay + modL);
        outR = channel(bufferR, tone[1], lowpass[1], highpass[1], inR, delay + modR);

        if (++writeIndex >= length)
            writeIndex = 0;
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
    float wowPhase = 0.0f, flutterPhase = 0.0f;
    float wowStep = 0.0f, flutterStep = 0.0f;
    float tone[2] = {0.0f, 0.0f};
    int length = 0;
    int writeIndex = 0;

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

    inline float channel(std::vector<float>& buffer, float& toneState, Filter& lp, Filter& hp, float in, float d)
    {
        constexpr float sqrt2 = 1.4142135623730951f;

        d = std::fmin(std::fmax(d, 2.0f), static_cast<float>(length - 4));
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
        const float tap = buffer[static_cast<size_t>(i)]
                          + (buffer[static_cast<size_t>(next)] - buffer[static_cast<size_t>(i)]) * frac;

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

        buffer[static_cast<size_t>(writeIndex)] = in + feedbackGain * std::tanh(y * drive) / drive;
        return y;
    }
};
} // namespace ashfen::fx
