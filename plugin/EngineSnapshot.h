// Fills the engine's per-chunk parameter snapshot from the parameter tree, through the LFO bank:
// modulated reads carry the glide and any linked LFO, latched reads the glide's switch value,
// raw reads the host value as it is. Percentages are divided by 100 here and nowhere else.
#pragma once

#include "engine/EngineParams.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace ashfen
{
namespace lfo
{
class Bank;
}

// The raw value of every parameter the engine reads; a parameter that does not exist stays null.
struct EngineSources
{
    explicit EngineSources(juce::AudioProcessorValueTreeState& state);

    const std::atomic<float>* channel;
    const std::atomic<float>* radiate;
    const std::atomic<float>* level;
    const std::atomic<float>* strike;
    const std::atomic<float>* circuit;
    const std::atomic<float>* damp;
    const std::atomic<float>* response;
    const std::atomic<float>* model;
    const std::atomic<float>* shift;
    const std::atomic<float>* width;
    const std::atomic<float>* resonance;
    const std::atomic<float>* feedback;
    const std::atomic<float>* osc;
    const std::atomic<float>* spreadMode;
    const std::atomic<float>* spread;
    const std::atomic<float>* dryWet;
    const std::atomic<float>* volume;
    const std::atomic<float>* limit;
    const std::atomic<float>* send[kBands];
    const std::atomic<float>* route[kBands];
    const std::atomic<float>* dlTime;
    const std::atomic<float>* dlSync;
    const std::atomic<float>* dlFeedback;
    const std::atomic<float>* dlWear;
    const std::atomic<float>* dlFilter;
    const std::atomic<float>* dlReturn;
    const std::atomic<float>* rvSize;
    const std::atomic<float>* rvDecay;
    const std::atomic<float>* rvPitch;
    const std::atomic<float>* rvTone;
    const std::atomic<float>* rvReturn;
    const std::atomic<float>* fxSolo;
};

// One chunk's snapshot, in the order of the fields; `hit` is left for the strike detection.
// bpm is the host tempo of this block (for the synced delay time).
void fillParams(const lfo::Bank& bank, const EngineSources& sources, double bpm, EngineParams& p);
} // namespace ashfen
