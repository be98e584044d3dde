// The engine frame, plainly: a host block split into control chunks of about 1 ms; per chunk the
// glide, the parameter snapshot and the strike, then the gate bank, the effects and the output
// stage sample by sample. It holds the parameters as the host sets them (their own values, not
// normalised). The LFOs run only to strike the gates: no parameter here is modulated.
#pragma once

#include "engine/EngineParams.h"
#include "reference/Bank.h"
#include "reference/CloudReverb.h"
#include "reference/Glide.h"
#include "reference/Output.h"
#include "reference/TapeDelay.h"
#include "reference/Waves.h"

#include <string>
#include <utility>
#include <vector>

namespace ashfen::reference
{
// The parameters the engine reads, in their own units, at their defaults.
struct Knobs
{
    float channel = 5, radiate = 40, level = 60, strike = 70, circuit = 1, damp = 45, response = 25, model = 0;
    float shift = 0, width = 50, resonance = 35, feedback = 0, osc = 0, spreadMode = 0, spread = 0, dryWet = 100;
    float volume = 0, limit = 1;
    float send[kBands] = {}, route[kBands] = {};
    float dlTime = 0.6f, dlSync = 0, dlFeedback = 45, dlWear = 30, dlFilter = 0, dlReturn = 70;
    float rvSize = 60, rvDecay = 50, rvPitch = 0, rvTone = 40, rvReturn = 55, fxSolo = 0;
    // The four LFOs' knobs; they are read as set (not glided), so a case holds them from the start.
    float lfoShape[4] = {0, 0, 0, 0}, lfoRate[4] = {0.34f, 0.45f, 0.45f, 0.45f}, lfoSync[4] = {}, lfoDepth[4] = {0.5f, 0.5f, 0.5f, 0.5f};

    // Each parameter's id with its value, for setting the same values elsewhere.
    std::vector<std::pair<std::string, float*>> byId();
};

class Engine
{
public:
    Engine();

    // As the processor's prepareToPlay. When `settled` the volume, drive, mix and solo smoothers
    // start at the first chunk's targets instead of at unity, fully wet and not soloed.
    void prepare(double sampleRate, bool settled = true);

    // One host block; in and out may be the same memory.
    void processBlock(const float* inL, const float* inR, float* outL, float* outR, int n);

    Knobs knobs;
    double bpm = 120;
    bool excite = false; // an excite press since the last block; cleared by processBlock
    int strikeLfo = -1;  // the LFO (0..3) linked to the excite knob, -1 none
    double ppq = 0;      // host position at the block's start
    bool playing = false;

    Glide glide;
    Bank bank;
    TapeDelay delays[2]; // the first for route "delay", the second for "both"
    CloudReverb reverb;
    Lfo lfos[4] = {Lfo(0), Lfo(1), Lfo(2), Lfo(3)};
    Strike strike;
    OutputStage output;
    float delayReturnGain = 0, reverbReturnGain = 0;
    int fxHold = 0;
    int controlInterval = 12;
    double sampleRate = 48000;

private:
    EngineParams snapshot() const;
    void clearEffects();
    bool settle = false;
};
} // namespace ashfen::reference
