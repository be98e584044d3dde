// The object the host talks to: identity, buses, programs, parameters, state and audio.
#pragma once

#include "engine/Engine.h"
#include "engine/Strike.h"
#include "modulation/Bank.h"
#include "plugin/EngineSnapshot.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

class AshfenProcessor : public juce::AudioProcessor
{
public:
    AshfenProcessor();
    ~AshfenProcessor() override;

    const juce::String getName() const override { return "ashfen"; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    double getTailLengthSeconds() const override { return 30.0; }

    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;

    // One program, always "init": patches are the preset store's business, not the host's.
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return "init"; }
    void changeProgramName(int, const juce::String&) override {}

    bool isBusesLayoutSupported(const BusesLayout& layout) const override;

    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;

    juce::AudioProcessorValueTreeState& tree() { return parameters; }

private:
    // Taken by the destructor and let go only after every member below is gone (members go in the
    // reverse of their order): see ~AshfenProcessor.
    std::unique_ptr<juce::MessageManagerLock> teardownLock;

public:
    juce::AudioProcessorValueTreeState parameters;
    // The four LFOs, their knob links and the parameter glide; the engine reads every parameter through it.
    ashfen::lfo::Bank bank;
    // The signal path, and the raw value of every parameter it reads (bound at construction).
    ashfen::Engine engine;
    ashfen::EngineSources sources{parameters};

    // Shared with the editor; they outlive it.
    std::atomic<int> editorSize{784};
    std::atomic<int> lfoPage[2] = {0, 0};
    std::atomic<int> effectsPage{0};
    std::atomic<int> exciteRequests{0};

private:
    // Tells an LV2 host every parameter's value (see the definition).
    void announceParameters();

    // Audio thread: the excite count last seen, the LFO strike tracker and the prepared rate.
    int lastExcite = 0;
    ashfen::StrikeTracker strike;
    double currentSampleRate = 48000.0;
    // Set by prepareToPlay: the next chunk starts the output stage's smoothers at the setting.
    bool settleOutput = true;
    // A prepare between two blocks of audio clears the engine, so the next block would start with a
    // jump away from the last sample given out: that jump is taken back linearly over 5 ms.
    float lastOut[2] = {0.0f, 0.0f};
    bool audioSincePrepare = false, joinPending = false;
    float joinOffset[2] = {0.0f, 0.0f};
    int joinLength = 240, joinLeft = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AshfenProcessor)
};
