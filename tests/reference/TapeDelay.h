// Plain tape delay, one sample at a time: the time glide, wow and flutter, the wear tone and its
// saturating feedback, and the bipolar low-pass / high-pass filter on every repeat. The same
// interface as ashfen::fx::TapeDelay, so it can stand in for it.
#pragma once

#include <vector>

namespace ashfen::reference
{
class TapeDelay
{
  public:
    void prepare(double sampleRate);
    // Buffers, filter and tone memories, the filter position and the write position to 0; the
    // delay lands on its target. Wow and flutter keep their phases.
    void reset();
    // Once per chunk before its samples; feedback and wear 0..1, filter −1..1.
    void set(float timeSeconds, float feedback, float wear, float filter);
    void process(float inL, float inR, float& outL, float& outR);

    // Trapezoidal state-variable filter, k = √2.
    struct Filter
    {
        float a1 = 0, a2 = 0, a3 = 0, ic1 = 0, ic2 = 0;
    };

    std::vector<float> buffer[2];
    Filter lowpass[2], highpass[2];
    float filterPosition = 0;
    float sampleRate = 48000;
    float targetDelay = 14400, delay = 14400; // 0.3 s at 48 kHz until the first set
    float delayCoef = 0;
    float feedbackGain = 0;
    float wowDepth = 0, flutterDepth = 0;
    float toneCoef = 1;
    float drive = 1;
    float wowPhase = 0, flutterPhase = 0;
    float wowStep = 0, flutterStep = 0;
    float tone[2] = {0, 0};
    int length = 0;
    int writeIndex = 0;

  private:
    float channel(int c, float in, float wow, float flutter);
};
} // namespace ashfen::reference

namespace ashfen::reference
{
// The delay time knob 0..1 in seconds: 20 ms to 2 s, or when synced a note length from
// "1/32" to "1/2" at the tempo (held to at least 20 bpm).
double delayTimeSeconds(float dlTime, bool sync, double bpm);
} // namespace ashfen::reference
