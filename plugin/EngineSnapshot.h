// Fills the engine's per-chunk parameter snapshot from the parameter tree, through the LFO bank:
// modulated reads carry the glide and any linked LFO, latched reads the glide's switch value,
// raw reads the host value as it is. Percentages are divided by 100 here and nowhere else.
#pragma once

#include "engine/EngineParams.h"
#include "modulation/Bank.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace ashfen
{
// Every parameter the engine reads, by its raw value (a parameter that does not exist stays null),
// each with its glide item and LFO link looked up once rather than on every chunk's read.
struct EngineSources
{
    explicit EngineSources(juce::AudioProcessorValueTreeState& state);

    lfo::Param channel;
    lfo::Param radiate;
    lfo::Param level;
    lfo::Param strike;
    lfo::Param circuit;
    lfo::Param damp;
    lfo::Param response;
    lfo::Param model;
    lfo::Param shift;
    lfo::Param width;
    lfo::Param resonance;
    lfo::Param feedback;
    lfo::Param osc;
    lfo::Param spreadMode;
    lfo::Param spread;
    lfo::Param dryWet;
    lfo::Param volume;
    lfo::Param limit;
    lfo::Param send[kBands];
    lfo::Param route[kBands];
    lfo::Param dlTime;
    lfo::Param dlSync;
    lfo::Param dlFeedback;
    lfo::Param dlWear;
    lfo::Param dlFilter;
    lfo::Param dlReturn;
    lfo::Param rvSize;
    lfo::Param rvDecay;
    lfo::Param rvPitch;
    lfo::Param rvTone;
    lfo::Param rvReturn;
    lfo::Param fxSolo;
};

// One chunk's snapshot, in the order of the fields; `hit` is left for the strike detection.
// bpm is the host tempo of this block (for the synced delay time).
void fillParams(const lfo::Bank& bank, const EngineSources& sources, double bpm, EngineParams& p);
} // namespace ashfen
