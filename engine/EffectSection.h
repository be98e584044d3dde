// The effects behind the band sends: the first tape delay (route "delay"), the second tape delay
// whose output also feeds the reverb (route "both"), and the cloud reverb (route "reverb").
// The engine decides when they run (the effects hold), smooths their returns and guards them;
// this section only holds the effects and moves samples through them.
#pragma once

#include "engine/CloudReverb.h"
#include "engine/EngineParams.h"
#include "engine/TapeDelay.h"

namespace ashfen::fx
{
struct EffectSection
{
    // Sizes and clears every buffer (called from prepareToPlay).
    void prepare(double sampleRate)
    {
        for (auto& d : delays)
            d.prepare(sampleRate);
        reverb.prepare(sampleRate);
    }

    // Once per chunk while the effects run, before the chunk's samples. Both delays share the
    // delay knobs.
    void set(const EngineParams& p)
    {
        for (auto& d : delays)
            d.set(p.delayTime, p.delayFeedback, p.delayWear, p.delayFilter);
        reverb.set(p.reverbSize, p.reverbDecay, p.reverbTone, p.reverbPitch);
    }

    // Both delays (buffers and filter states) and the reverb back to silence.
    void clear()
    {
        for (auto& d : delays)
            d.reset();
        reverb.reset();
    }

    // One sample. delay, both, reverb: the stereo lanes of the bands. Out: the summed output of the
    // two delays and the reverb's output, before the return gains.
    inline void process(const float* delay, const float* both, const float* reverbIn, float* delayOut,
                        float* reverbOut)
    {
        float first[2], second[2];
        delays[0].process(delay[0], delay[1], first[0], first[1]);
        delays[1].process(both[0], both[1], second[0], second[1]);
        reverb.process(reverbIn[0] + second[0], reverbIn[1] + second[1], reverbOut[0], reverbOut[1]);
        delayOut[0] = first[0] + second[0];
        delayOut[1] = first[1] + second[1];
    }

    TapeDelay delays[2]; // [0] route "delay", [1] route "both"
    CloudReverb reverb;
};
} // namespace ashfen::fx
