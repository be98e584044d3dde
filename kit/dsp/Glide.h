// Parameter smoothing for the audio thread: continuous parameters follow their host value with a
// 20 ms one-pole glide; "switch" parameters (choices whose change would click) are latched and
// only take their new value while the wet signal is faded out for 3 ms.
#pragma once

#include <atomic>
#include <vector>

namespace mirva::dsp
{
class Glide
{
public:
    struct Item
    {
        const std::atomic<float>* source; // the parameter's raw value
        float value;                      // glided or latched value
    };

    // A parameter's place in the lists, found once: a reader that keeps one reads through it
    // instead of searching both lists on every read. When the lists change (construction time
    // only) the place is found again at the next read.
    struct Slot
    {
        const std::atomic<float>* source = nullptr;
        const float* value = nullptr; // the item's value; null when the parameter is in neither list
        unsigned generation = 0;      // of the lists it was found in; 0 matches none
    };

    enum class State
    {
        idle,
        fadingOut,
        fadingIn
    };

    // Construction time (message thread). Registers a continuously gliding parameter with its current
    // value; a null source, one already gliding and one already in the switch list are ignored.
    void addGlide(const std::atomic<float>* source);
    // Latches a parameter as a switch, taking it out of the glide list first.
    void addSwitch(const std::atomic<float>* source);

    // Construction time: a flag that whoever writes a source raises after each write (the
    // processor's parameter listener). With one, an advance while nothing glides, no fade runs and
    // the flag is down skips reading the sources; without one every advance reads them all.
    void watch(std::atomic<bool>* changed) { sourcesChanged = changed; }

    // The host's current sample rate; seen (and snapped to) by the next advance().
    void prepare(double hostSampleRate) { hostRate = hostSampleRate; }

    // Audio thread, once per control chunk of n samples, before anything reads a value.
    void advance(int n);

    // The glided value, else the latched switch value, else the raw atomic value (0 for a null source).
    float current(const std::atomic<float>* source) const;
    // The same through a slot (audio thread, allocation- and search-free once the slot is found).
    float current(Slot& slot) const
    {
        if (slot.generation != generation)
            locate(slot);
        if (slot.value != nullptr)
            return *slot.value;
        return slot.source != nullptr ? slot.source->load(std::memory_order_relaxed) : 0.0f;
    }

    // Wet gain at the start and at the end of the last advanced chunk.
    float fadeFrom() const { return previousGain; }
    float fadeTo() const { return gain; }

    // True when the last advance changed no glided or latched value and the lists are as they were
    // at the advance before: every current() reads what it read in the chunk before (the raw
    // values of parameters in neither list aside).
    bool unchanged() const { return quiet; }
    // Bumped whenever either list changes.
    unsigned listsGeneration() const { return generation; }

    State fadeState() const { return state; }
    const std::vector<Item>& glideItems() const { return glides; }
    const std::vector<Item>& switchItems() const { return switches; }

private:
    static const Item* find(const std::vector<Item>& items, const std::atomic<float>* source);
    void locate(Slot& slot) const;
    void snap();

    std::vector<Item> glides;   // sorted by source address, no duplicates
    std::vector<Item> switches; // sorted by source address, no duplicates
    unsigned generation = 1;    // bumped whenever either list changes, so slots find their place again
    double sampleRate = 48000.0;
    double hostRate = 0.0;      // what the processor reports; 0 before the first prepareToPlay
    State state = State::idle;
    float gain = 1.0f;
    float previousGain = 1.0f;
    bool applyPending = false;
    double lastSampleRate = 0.0;
    // The glide coefficient and fade step per chunk length, found at the first chunk of each length.
    struct Coefficients
    {
        float glide = 0.0f, fade = 0.0f;
        bool known = false;
    };
    static constexpr int kLengths = 65;
    Coefficients coefficients[kLengths];
    bool quiet = false;
    bool gliding = true; // some glide item was still short of its source after the last advance
    std::atomic<bool>* sourcesChanged = nullptr;
    unsigned advancedGeneration = 0; // the lists' generation at the last advance
};
} // namespace mirva::dsp
