// The LFO wave shapes, rate and sync tables and the per-LFO random record. Framework-free: the
// bank advances the LFOs with these on the audio thread and the editor's scope draws with them.
#pragma once

#include <cstdint>

namespace ashfen::lfo
{
constexpr int kNumShapes = 32;
constexpr int kFirstRandomShape = 14; // 14 "random 1", 15 "random 2", 16 "drift", 17 "noise"
constexpr int kFirstExciteShape = 18; // 18 … 31 are rhythmic hit patterns
constexpr int kNumDivisions = 15;

extern const char* const kShapeNames[kNumShapes];
extern const char* const kDivisionNames[kNumDivisions];
extern const double kDivisionBeats[kNumDivisions]; // beats per cycle

// One LFO wave in −1..1 at phase 0 ≤ phase < 1. The four random shapes (14 to 17) and negative
// shapes give 0, shapes above 31 give −1: the random ones live in the LFO's Random record.
float periodic(int shape, float phase);

// Sync division index of a rate knob value 0..1, and its length in beats.
int divisionIndex(float rate);
double divisionBeats(float rate);
// Free rate in Hz, 0.02 Hz at 0 up to 200 Hz at 1.
double freeRateHz(float rate);

// Per-LFO random memory, drawn from its own 32-bit xorshift generator.
struct Random
{
    uint32_t state = 0;
    float previous = 0.0f; // "random 1" glides from here …
    float next = 0.0f;     // … to here; "random 2" holds it for the cycle
    float drift = 0.0f;
    float noise = 0.0f;

    static Random seeded(int lfo) { return Random{0x1234567u + (uint32_t)lfo * 0x9E3779B9u}; }

    // Uniform in [−1, 1].
    float draw()
    {
        uint32_t x = state;
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        state = x;
        return (float)(x & 0xFFFFFF) / 8388607.5f - 1.0f;
    }
};

// Row `shape` of the shape table, the random shapes taken from `random`.
float wave(int shape, float phase, const Random& random);
// The shape knob's wave: 31 × shape picks a row and crossfades into the next one.
float blend(float shape, float phase, const Random& random);
} // namespace ashfen::lfo
