// The processor states whose cost the realtime table measures and whose sound the golden renders
// pin down, shared so both always look at the same states: the factory patch "reykjavik", the
// costliest state ("worst"), every band open and singing with no knob moving ("full"), the default
// state ("init"), the factory patch idling after its effects hold ran out ("idle") and the same
// without osc, at rest ("rest"). A rig drives one
// processor with deterministic white noise at -12 dBFS (times a gain) block by block, as a host
// would.
#pragma once

#include "engine/BandFilters.h"
#include "kit/ui/PresetStore.h"
#include "plugin/Patches.h"
#include "plugin/PluginProcessor.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>

namespace ashfen::scenarios
{
struct Rig
{
    double rate;
    int blockSize;
    std::unique_ptr<AshfenProcessor> owned; // null when the rig drives a processor it was given
    AshfenProcessor* processor;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    std::uint32_t noiseState = 0x9e3779b9u;
    // Writes each block's input in place of the noise when set.
    std::function<void(juce::AudioBuffer<float>&)> input;
    // Runs before every block, after the input is in the buffer.
    std::function<void(AshfenProcessor&)> eachBlock;

    // A processor of its own, prepared for the rate and block size.
    Rig(double sampleRate, int block)
        : rate(sampleRate), blockSize(block), owned(std::make_unique<AshfenProcessor>()), processor(owned.get()),
          buffer(2, block)
    {
        processor->setRateAndBufferSizeDetails(sampleRate, block);
        processor->prepareToPlay(sampleRate, block);
    }

    // Drives a processor the caller made and prepared for this rate.
    Rig(AshfenProcessor& p, double sampleRate, int block)
        : rate(sampleRate), blockSize(block), processor(&p), buffer(2, block)
    {
    }

    // xorshift32, uniform in [-0.25, 0.25]; left and right draw in turn, sample by sample.
    float noise()
    {
        noiseState ^= noiseState << 13;
        noiseState ^= noiseState >> 17;
        noiseState ^= noiseState << 5;
        return 0.25f * (static_cast<float>(noiseState & 0xFFFFFFu) / 8388607.5f - 1.0f);
    }

    // One block as a host runs it: the input (the noise times inputGain, or what `input` writes),
    // then processBlock.
    void block(float inputGain)
    {
        if (input)
            input(buffer);
        else
        {
            float* channels[2] = {buffer.getWritePointer(0), buffer.getWritePointer(1)};
            for (int j = 0; j < blockSize; ++j)
                for (float* c : channels)
                    c[j] = inputGain * noise();
        }
        if (eachBlock)
            eachBlock(*processor);
        processor->processBlock(buffer, midi);
    }

    long blocksFor(double seconds) const { return std::max(1L, static_cast<long>(seconds * rate / blockSize)); }

    void run(double seconds, float inputGain)
    {
        for (long i = blocksFor(seconds); i > 0; --i)
            block(inputGain);
    }
};

inline void set(AshfenProcessor& p, const juce::String& id, float value)
{
    if (auto* param = p.parameters.getParameter(id))
        param->setValueNotifyingHost(param->convertTo0to1(value));
}

// Loads a factory patch as the editor and ashfen-render do, through the preset store, at once.
inline bool loadFactory(AshfenProcessor& p, const juce::String& name)
{
    mirva::ui::PresetStore store(p.parameters, p.getName());
    ashfen::patches::attach(store, p);
    const int index = store.factoryNames().indexOf(name);
    if (index < 0)
        return false;
    store.loadFactory(index);
    return true;
}

// The factory patch: osc on, model b, sends to delay and reverb, LFO strikes.
inline bool reykjavik(Rig& r)
{
    return loadFactory(*r.processor, "reykjavik");
}

// Every band open and singing: all bands open, osc, feedback 100, every band sending 100 to both
// effects ("both": the delay into the reverb), the reverb's shifter at +12, and both gate models
// running (the crossfade is held half-way before every block).
inline bool full(Rig& r)
{
    auto& p = *r.processor;
    set(p, "radiate", 100.0f);
    set(p, "level", 100.0f);
    set(p, "osc", 1.0f);
    set(p, "feedback", 100.0f);
    set(p, "rvPitch", 12.0f);
    set(p, "model", 1.0f);
    for (int band = 0; band < kBands; ++band)
    {
        set(p, "send" + juce::String(band + 1), 100.0f);
        set(p, "route" + juce::String(band + 1), 3.0f); // "both"
    }
    r.eachBlock = [](AshfenProcessor& q) { q.engine.gates.modelMix = 0.5f; };
    return true;
}

// The costliest state found by measuring (instruction counts of the processor, 48 kHz / 256):
// "full", with the routes taking turns (delay, reverb, both), so that the bands feed all three
// send lanes, and every knob that moves moving. What costs most is motion: a knob that changes in
// every chunk makes its smoothers, filter coefficients, gate timings and effect settings be worked
// out again in every chunk, so the four LFOs, at full depth, move all 32 continuous knobs of the sound. On top:
// circuit "vca" (the costliest circuit under motion), volume +6 dB (the drive runs) with the
// limiter on, dry/wet 60, the widest scattered spread, tape wear 100 and a synced delay time.
inline bool worst(Rig& r)
{
    auto& p = *r.processor;
    full(r);
    for (int band = 0; band < kBands; ++band)
        set(p, "route" + juce::String(band + 1), static_cast<float>(1 + band % 3));
    set(p, "circuit", 0.0f);
    set(p, "volume", 6.0f);
    set(p, "limit", 1.0f);
    set(p, "dryWet", 60.0f);
    set(p, "spreadMode", 2.0f);
    set(p, "spread", 100.0f);
    set(p, "dlWear", 100.0f);
    set(p, "dlSync", 1.0f);
    for (int n = 1; n <= 4; ++n)
    {
        const juce::String lfo = "lfo" + juce::String(n);
        set(p, lfo + "Depth", 1.0f);
        set(p, lfo + "Rate", 0.8f);
        set(p, lfo + "Shape", 20.0f / 31.0f);
    }
    juce::String links = "channel:1 radiate:3 level:3 strike:1 damp:1 response:2 shift:2 width:3 resonance:4 "
                         "feedback:2 spread:4 dryWet:4 volume:1 dlTime:1 dlFeedback:3 dlWear:2 dlFilter:2 "
                         "dlReturn:4 rvSize:3 rvDecay:1 rvTone:4 rvReturn:1";
    for (int band = 0; band < kBands; ++band)
        links << " send" << (band + 1) << ":" << (band % 4 + 1);
    p.bank.assignmentsFromString(links);
    return p.bank.assignmentsToString().contains("send10:2") && p.bank.assignmentsToString().contains("rvReturn:1");
}

inline bool init(Rig&)
{
    return true;
}

// 1 s of noise, then the sends turned off and silence until the effects hold ran out (any live
// send keeps the effects running). False when the hold never ran out.
inline bool silenceAfterNoise(Rig& r)
{
    r.run(1.0, 1.0f);
    for (int band = 0; band < kBands; ++band)
        set(*r.processor, "send" + juce::String(band + 1), 0.0f);
    for (int s = 0; s < 120 && r.processor->engine.fxHold > 0; ++s)
        r.run(1.0, 0.0f);
    return r.processor->engine.fxHold <= 0;
}

// The factory patch idling after its effects hold ran out: its bands still sing (osc) and its
// LFO strikes still play the gates.
inline bool idle(Rig& r)
{
    return reykjavik(r) && silenceAfterNoise(r);
}

// The same with osc off, once the bands' tails died away, the bank came to rest and the output
// fell to exactly 0: what is left is the control work (LFOs, strikes, gates). False when it
// never gets there.
inline bool rest(Rig& r)
{
    if (!reykjavik(r))
        return false;
    set(*r.processor, "osc", 0.0f);
    if (!silenceAfterNoise(r))
        return false;
    const auto still = [&r] {
        for (int c = 0; c < r.buffer.getNumChannels(); ++c)
            for (int j = 0; j < r.buffer.getNumSamples(); ++j)
                if (r.buffer.getSample(c, j) != 0.0f)
                    return false;
        return r.processor->engine.gates.resting();
    };
    for (int s = 0; s < 120 && !still(); ++s)
        r.run(1.0, 0.0f);
    return still();
}

struct Scenario
{
    const char* name;
    bool (*setup)(Rig&); // brings a fresh rig into the state; false when it cannot
    float inputGain;     // of the input from then on
};

inline constexpr Scenario kAll[] = {
    {"reykjavik", reykjavik, 1.0f},
    {"worst", worst, 1.0f},
    {"full", full, 1.0f},
    {"init", init, 1.0f},
    {"idle", idle, 0.0f},
    {"rest", rest, 0.0f},
};
} // namespace ashfen::scenarios
