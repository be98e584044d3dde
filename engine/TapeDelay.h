// Stereo tape delay: a gliding delay time, wow and flutter, a wear tone with saturating
// feedback, and a bipolar low-pass / high-pass filter on every repeat.
#pragma once

#include "kit/dsp/WideLoops.h"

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

    // On x86-64 processors with AVX2 and FMA the block loop runs its AVX2 build (chosen at
    // prepare; the same output to rounding, see kit/dsp/WideLoops.h). Tests switch between the two.
    void useWideLoops(bool on) { wide = on && mirva::dsp::wideLoopsAvailable(); }

    // Once per chunk before its samples. feedback and wear 0..1, filter -1 (dark) .. +1 (thin).
    void set(float timeSeconds, float feedback, float wear, float filter);

    // Whether set with these knobs would leave every setting as it is (the filter position
    // included, which glides a step per set).
    bool unchangedBy(float timeSeconds, float feedback, float wear, float filter) const
    {
        const float position = positionFor(filter);
        return delayFor(timeSeconds) == targetDelay && gainFor(feedback) == feedbackGain
               && std::clamp(wear, 0.0f, 1.0f) == designedWear && position == filterPosition
               && position == designedPosition;
    }

    // Longest block the block functions take (the engine's longest control chunk).
    static constexpr int kMaxBlock = 64;

    // The time glide and the wow and flutter phases after each sample of a block.
    struct Motion
    {
        float delay[kMaxBlock], wow[kMaxBlock], flutter[kMaxBlock];
    };

    // One sample.
    void process(float inL, float inR, float& outL, float& outR)
    {
        Motion m;
        float modL[4], modR[4];
        advance(1, m);
        modulate(m, 1, modL, modR);
        step(&inL, &inR, modL, modR, m, &outL, &outR, 1);
    }

    // A block of n ≤ kMaxBlock samples in three parts, for a caller that runs two delays in
    // lockstep (the same phases and depths) and modulates once for both.
    // 1. The time glide (120 ms, so moving the time bends the pitch of the repeats) and the wow
    // and flutter phases.
    void advance(int n, Motion& m)
    {
        // A delay whose next step rounds away to nothing has arrived: it stays for the block, and
        // only the phases move (without waiting for the glide's step on every sample).
        const bool arrived = delay + (targetDelay - delay) * delayCoef == delay;
        for (int j = 0; j < n; ++j)
        {
            if (!arrived)
                delay += (targetDelay - delay) * delayCoef;
            wowPhase += wowStep;
            if (wowPhase >= 1.0f)
                wowPhase -= 1.0f;
            flutterPhase += flutterStep;
            if (flutterPhase >= 1.0f)
                flutterPhase -= 1.0f;
            m.delay[j] = delay;
            m.wow[j] = wowPhase;
            m.flutter[j] = flutterPhase;
        }
        // The phases padded to a whole group of four with the last ones, for modulate().
        for (int j = n; j < ((n + 3) & ~3); ++j)
        {
            m.wow[j] = wowPhase;
            m.flutter[j] = flutterPhase;
        }
    }

    // 2. Wow and flutter in samples; the right channel runs them at phase offsets for a wider
    // image. Unworn tape (both depths 0) skips the sines. modL and modR take n values rounded up
    // to a whole group of four.
    void modulate(const Motion& m, int n, float* modL, float* modR) const;

    // 3. Read, filter and write both channels.
    void step(const float* inL, const float* inR, const float* modL, const float* modR, const Motion& m, float* outL,
              float* outR, int n);

    // For a delay that is silent() and gets silence, step() would read zeros, filter zeros and
    // write zeros: after advance() for n such samples, this moves only the write position.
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
    // What set makes of the knobs: the delay in samples; the loop gain, past unity at the top of
    // the knob so the repeats grow until the tanh holds them; the filter position one glide step on.
    float delayFor(float timeSeconds) const { return std::clamp(timeSeconds, 0.01f, 2.0f) * sampleRate; }
    static float gainFor(float feedback) { return std::clamp(feedback, 0.0f, 1.0f) * 1.08f; }
    float positionFor(float filter) const
    {
        return filterPosition + (std::clamp(filter, -1.0f, 1.0f) - filterPosition) * 0.2f;
    }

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

    // How far ahead of a block's reads and writes the next ones are asked for, in samples (four
    // cache lines, a few blocks).
    static constexpr int kPrefetchAhead = 64;

    // step() for a block no longer than the shortest delay read in it.
    void run(const float* inL, const float* inR, const float* d0, const float* d1, float* outL, float* outR, int n);
    void runBody(const float* inL, const float* inR, const float* d0, const float* d1, float* outL, float* outR, int n);
    void runWide(const float* inL, const float* inR, const float* d0, const float* d1, float* outL, float* outR, int n);
    void modulateBody(const Motion& m, int n, float* modL, float* modR) const;
    void modulateWide(const Motion& m, int n, float* modL, float* modR) const;
    bool wide = false;
};
} // namespace ashfen::fx
