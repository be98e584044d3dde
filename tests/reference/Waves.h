// Plain LFO waves: the 32 shapes as functions of the phase, the shape knob's crossfade, the
// rate and sync tables, one LFO's per-chunk advance (phase, random record, wave) and the strike
// detector that turns the upward jumps of an LFO's wave into hits.
#pragma once

#include <cstdint>

namespace ashfen::reference
{
// Rows 0–13 and 18–31 of the shape table at phase 0 ≤ x < 1; 0 for the random rows 14–17 and
// negative shapes, −1 above 31.
double periodic(int shape, float x);

// One hit of an excite wave: where in the cycle, and its accent 0..1.
struct Hit
{
    float time, accent;
};
// The hits of excite shape 18..31; count gets their number.
const Hit* hitsOf(int shape, int& count);

// Sync division of a rate knob value, in beats per cycle; free rate in Hz.
double syncBeats(float rate);
double freeHz(float rate);

struct LfoRandom
{
    uint32_t state = 0;
    float previous = 0, next = 0, drift = 0, noise = 0;
    double draw(); // uniform in [−1, 1]
};

// One LFO: its phase and random record, advanced once per control chunk.
struct Lfo
{
    explicit Lfo(int n); // n = 0..3 seeds the random record
    struct Clock
    {
        double ppq, seconds, bpm;
        bool playing;
    };
    // Advances by one chunk with the knobs as read this chunk; returns the wave before the uni
    // offset (what strikes follow); the output is that, plus 1 when uni is on.
    double advance(float shape, float rate, bool sync, const Clock& clock);
    // The shape knob 0..1 at the current phase: 31 × shape picks a row and fades into the next.
    double wave(float shape) const;
    // Row `shape` at the current phase, random rows from the record.
    double row(int shape) const;

    double phase = 0;
    LfoRandom random;
};

// Strikes from the LFO linked to the strike knob, once per chunk.
struct Strike
{
    int lfo = -1;
    double wave = 0;
    double sinceHit = 1;
    bool rising = false;
    // lfo: the linked LFO or −1; wave: its wave this chunk; depth: its depth; strike: the knob 0..1.
    double detect(int linked, double w, double depth, double strike, double chunkSeconds);
};
} // namespace ashfen::reference
