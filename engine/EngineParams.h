// The per-chunk snapshot of every parameter the engine reads, already in engine units:
// percentages divided by 100, switches rounded, the delay time in seconds.
#pragma once

#include "engine/BandFilters.h"

#include <cmath>

namespace ashfen
{
struct EngineParams
{
    float channel = 4.0f; // band index 0..9 as a float
    float radiate = 0.4f;
    float level = 0.6f;
    float hit = 0.0f;   // strength of the strike landing in this chunk, 0 = none
    int circuit = 1;    // 0 "vca", 1 "both", 2 "filter"
    float damp = 0.45f;
    float response = 0.25f;
    int model = 0;      // 0 "a", 1 "b"
    float shift = 0.0f; // semitones
    float width = 0.5f;
    float resonance = 0.35f;
    float feedback = 0.0f;
    bool osc = false;
    int spreadMode = 0; // 0 "odd / even", 1 "low to high", 2 "scattered"
    float spread = 0.0f;
    float dryWet = 1.0f;
    float volume = 0.0f; // dB
    bool limit = true;
    float send[kBands] = {};
    int route[kBands] = {}; // 0 "none", 1 "delay", 2 "reverb", 3 "both"
    float delayTime = 0.31697864f; // seconds
    float delayFeedback = 0.45f;
    float delayWear = 0.3f;
    float delayFilter = 0.0f; // -1 dark .. +1 thin
    float delayReturn = 0.7f;
    float reverbSize = 0.6f;
    float reverbDecay = 0.5f;
    int reverbPitch = 0; // semitones
    float reverbTone = 0.4f;
    float reverbReturn = 0.55f;
    float fadeFrom = 1.0f, fadeTo = 1.0f; // switch-fade gain at the start and end of the chunk
    bool fxSolo = false;
};

// Round half away from zero, as every switch and the reverb pitch are read. Inline rather than the
// library call: the whole part, then a step away from zero when the dropped part is at least a half
// (v minus its whole part is exact in float).
inline int roundAway(float v)
{
    if (!(std::fabs(v) < 2147483520.0f))
        return static_cast<int>(std::round(v)); // out of int range or NaN: the library's answer
    const int whole = static_cast<int>(v);
    const float rest = v - static_cast<float>(whole);
    return rest >= 0.5f ? whole + 1 : (rest <= -0.5f ? whole - 1 : whole);
}

// Delay length in seconds: a note length at the tempo when synced (tempo held to at least
// 20 bpm), else 20 ms to 2 s along an exponential knob.
float delaySeconds(float dlTime, bool sync, double bpm);

// Samples per control chunk, about 1 ms at any rate.
int controlIntervalFor(double sampleRate);
} // namespace ashfen
