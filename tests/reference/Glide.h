// The parameter glide and the switch fade, plainly: continuous parameters follow their source with
// a 20 ms one-pole per chunk; switch parameters are latched and take their new values only while
// the wet signal is faded out (3 ms out, 3 ms back in). Lists are plain vectors searched in turn.
#pragma once

#include <vector>

namespace ashfen::reference
{
class Glide
{
public:
    // A parameter that glides; `source` is its raw value.
    void addGlide(const float* source);
    // A parameter that is latched and changes only at the silent moment of a fade (taken out of
    // the glides if it was there).
    void addSwitch(const float* source);

    // The glided or latched value, or the source itself for a parameter in neither list.
    float current(const float* source) const;

    // Once per control chunk of n samples, first thing in the chunk.
    void advance(int n, double processorRate);

    // The switch-fade gain at the start and at the end of the chunk just advanced.
    float fadeFrom() const { return previousGain; }
    float fadeTo() const { return gain; }

private:
    struct Item
    {
        const float* source;
        float value;
    };
    std::vector<Item> glides, switches;

    enum class State
    {
        idle,
        fadingOut,
        fadingIn
    };
    double sampleRate = 48000.0, lastSampleRate = 0.0;
    State state = State::idle;
    float gain = 1.0f, previousGain = 1.0f;
    bool applyPending = false;
};
} // namespace ashfen::reference
