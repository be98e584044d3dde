// Stereo cloud reverb: four input allpasses into an eight-line feedback delay network with a
// Householder mix, per-line damping, a slowly modulated pair of lines, and a pitch shifter in
// the loop so the tail climbs or sinks by an interval on every pass (0 is a plain reverb).
#pragma once

#include "kit/dsp/WideLoops.h"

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

    // On x86-64 processors with AVX2 and FMA the block loop runs its AVX2 build (chosen at
    // prepare; the same output to rounding, see kit/dsp/WideLoops.h). Tests switch between the two.
    void useWideLoops(bool on) { wide = on && mirva::dsp::wideLoopsAvailable(); }

    // Once per chunk before its samples. size, decay and tone 0..1; pitch in whole semitones.
    void set(float size, float decay, float tone, int pitch);

    // Whether set with these knobs would leave every setting as it is.
    bool unchangedBy(float size, float decay, float tone, int pitch) const
    {
        return size == designedSize && decay == designedDecay && tone == designedTone && pitch == designedPitch;
    }

    // Longest block processBlock takes (the engine's longest control chunk).
    static constexpr int kMaxBlock = 64;

    // One sample.
    void process(float inL, float inR, float& outL, float& outR) { processBlock(&inL, &inR, &outL, &outR, 1); }

    // n ≤ kMaxBlock samples, with the same result as n calls of process.
    void processBlock(const float* inL, const float* inR, float* outL, float* outR, int n);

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

    // processBlock for a block no longer than the shortest line read in it.
    void run(const float* inL, const float* inR, float* outL, float* outR, int n);
    void runBody(const float* inL, const float* inR, float* outL, float* outR, int n);
    void runWide(const float* inL, const float* inR, float* outL, float* outR, int n);
    bool wide = false;

    // Allpass m (coefficient 0.6) over n samples. A stretch that does not pass the end of the
    // buffer touches every place once, reading it before writing it, so the stretch runs side by
    // side with the same result as sample by sample.
    [[gnu::always_inline]] inline void allpass(int m, const float* __restrict x, float* __restrict y, int n)
    {
        float* const buffer = diffusers[m].data();
        const int size = diffuserSize[m];
        int index = diffuserIndex[m];
        for (int j = 0; j < n;)
        {
            const int stretch = n - j < size - index ? n - j : size - index;
            float* __restrict at = buffer + index;
            int t = 0;
            for (; t + 4 <= stretch; t += 4) // four at a time, so the compiler keeps them in one vector
                for (int l = 0; l < 4; ++l)
                {
                    const float d = at[t + l];
                    const float w = x[j + t + l] + 0.6f * d;
                    at[t + l] = w;
                    y[j + t + l] = d - 0.6f * w;
                }
            for (; t < stretch; ++t)
            {
                const float d = at[t];
                const float w = x[j + t] + 0.6f * d;
                at[t] = w;
                y[j + t] = d - 0.6f * w;
            }
            index = index + stretch == size ? 0 : index + stretch;
            j += stretch;
        }
        diffuserIndex[m] = index;
    }
};
} // namespace ashfen::fx
