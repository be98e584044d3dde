// The effects behind the band sends: the first tape delay (route "delay"), the second tape delay
// whose output also feeds the reverb (route "both"), and the cloud reverb (route "reverb").
// The engine decides when they run (the effects hold), smooths their returns and guards them;
// this section only holds the effects and moves samples through them.
#pragma once

#include "engine/EngineParams.h"

namespace ashfen::fx
{
struct EffectSection
{
    // Sizes and clears every buffer (called from prepareToPlay).
    void prepare(double /*sampleRate*/) {}

    // Once per chunk while the effects run, before the chunk's samples.
    void set(const EngineParams& /*p*/) {}

    // Both delays (buffers and filter states) and the reverb back to silence.
    void clear() {}

    // One sample. delay, both, reverb: the stereo lanes of the bands. Out: the summed output of the
    // two delays and the reverb's output, before the return gains.
    inline void process(const float* /*delay*/, const float* /*both*/, const float* /*reverb*/, float* delayOut,
                        float* reverbOut)
    {
        delayOut[0] = delayOut[1] = 0.0f;
        reverbOut[0] = reverbOut[1] = 0.0f;
    }
};
} // namespace ashfen::fx
