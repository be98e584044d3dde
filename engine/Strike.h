// Turns the LFO linked to "excite" into hits: every upward turn of its wave strikes once, no
// closer than 4 ms apart. A jump lands with the height it jumps to, a smooth rise at full strength.
#pragma once

#include <algorithm>
#include <cmath>

namespace ashfen
{
struct StrikeTracker
{
    int strikeLfo = -1;     // LFO index last seen linked to the strike knob, -1 none
    float strikeWave = 0.0f; // that LFO's previous wave value
    float sinceHit = 1.0f;  // seconds
    bool strikeRising = false;

    void reset()
    {
        strikeLfo = -1;
        strikeWave = 0.0f;
        sinceHit = 1.0f;
        strikeRising = false;
    }

    // Once per chunk. lfo: index of the linked LFO or -1; wave: its raw wave value this chunk
    // (before the uni offset); depth: its depth; strike: the knob 0..1. Returns the hit strength.
    float detect(int lfo, float wave, float depth, float strike, float chunkSeconds)
    {
        if (lfo != strikeLfo)
        {
            strikeLfo = lfo;
            strikeWave = lfo >= 0 ? wave : 0.0f;
            strikeRising = false;
            return 0.0f;
        }
        if (lfo < 0)
            return 0.0f;

        sinceHit += chunkSeconds;
        const float d = wave - strikeWave;
        strikeWave = wave;
        if (!(d > 1e-6f))
        {
            strikeRising = false;
            return 0.0f;
        }
        if (strikeRising)
            return 0.0f;
        strikeRising = true;
        if (sinceHit < 0.004f)
            return 0.0f;
        const float amplitude = d > 0.05f ? (wave + 1.0f) * 0.5f : 1.0f;
        const float strength = amplitude * strike * std::min(2.0f * std::fabs(depth), 1.0f);
        if (strength < 0.01f)
            return 0.0f;
        sinceHit = 0.0f;
        return strength;
    }
};
} // namespace ashfen
