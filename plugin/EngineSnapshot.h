// Fills the engine's per-chunk parameter snapshot from the parameter tree, through the LFO bank:
// modulated reads carry the glide and any linked LFO, latched reads the glide's switch value,
// raw reads the host value as it is. Percentages are divided by 100 here and nowhere else.
#pragma once

#include "engine/EngineParams.h"
#include "modulation/Bank.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cmath>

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

    // Every parameter above but `strike`, in the order of the snapshot's fields (sends from
    // kSendField, then the routes, then the effects from dlTime).
    static constexpr int kCount = 49;
    static constexpr int kSendField = 17;
    const lfo::Param* all[kCount];

    // The last snapshot filled in full and what it was filled from, so that a chunk in which only
    // LFOs can have moved takes it and reads just the linked parameters again: the glide unchanged,
    // the same link table and tempo, and every parameter read raw (outside the glide's lists) at the
    // value it had then.
    EngineParams last;
    bool lastValid = false;
    double lastBpm = 0.0;
    int lastLinks = -1;              // the version of the active link table the lists below are for
    unsigned rawGeneration = 0;      // of the glide lists the raw list below was made from
    int rawCount = 0;
    const lfo::Param* rawReads[kCount];
    float rawSeen[kCount];
    int linkedCount = 0;
    int linked[kCount]; // indices into all[]

    // The delay time in seconds of the knob value, sync and tempo it was last worked out for.
    float delayKnob = NAN;
    bool delaySync = false;
    double delayBpm = 0.0;
    float delayTime = 0.0f;
};

// One chunk's snapshot, in the order of the fields; `hit` is left for the strike detection.
// bpm is the host tempo of this block (for the synced delay time).
void fillParams(const lfo::Bank& bank, EngineSources& sources, double bpm, EngineParams& p);
} // namespace ashfen
