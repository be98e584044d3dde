// Plain cloud reverb, one sample at a time: four input allpasses, an eight-line feedback delay
// network with a Householder mix, per-line damping, a swaying pair of lines, and a pitch shifter
// inside the loop. The same interface as ashfen::fx::CloudReverb, so it can stand in for it.
#pragma once

#include <vector>

namespace ashfen::reference
{
class CloudReverb
{
  public:
    void prepare(double sampleRate); // sizes every buffer, then reset()
    void reset();                    // zeroes buffers and memories; the room lands on its target
    // Once per chunk before its samples; size, decay and tone 0..1, pitch in semitones.
    void set(float size, float decay, float tone, int pitch);
    void process(float inL, float inR, float& outL, float& outR);

    static constexpr float kLineLengths[8] = {1553, 1877, 2251, 2687, 3089, 3491, 3907, 4409}; // at 48 kHz
    static constexpr float kDiffuserLengths[4] = {142, 379, 107, 277};

    std::vector<float> lines[8];
    std::vector<float> diffusers[4]; // 0 then 2 on the left input, 1 then 3 on the right
    std::vector<float> shiftBuffer;
    float lineLength[8] = {};
    float lineGain[8] = {};
    float damping[8] = {};
    int lineWrite[8] = {};
    int diffuserIndex[4] = {};
    float sampleRate = 48000;
    float rateScale = 1;
    float window = 4080;
    // The room of the default size (60) until the first set, as the engine's unit starts.
    float roomTarget = 0.50222f, room = 0.50222f;
    float roomCoef = 0;
    float toneCoef = 1;
    float shiftFeedCoef = 1;
    float shiftRatio = 1;
    float shiftAmount = 0;
    float shiftPhase = 0;
    float shiftFeed = 0;
    float modPhase = 0;
    int shiftWrite = 0;
};
} // namespace ashfen::reference
