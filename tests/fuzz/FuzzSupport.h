// Shared set-up for the libFuzzer targets: JUCE initialised once, a temporary HOME so nothing reads or
// writes a real user's folders, and one processor reused across inputs (its construction dominates).
#pragma once

#include "plugin/PluginProcessor.h"

#include <juce_events/juce_events.h>

#include <cstdlib>

namespace ashfen::fuzz
{
inline void initialise()
{
    static const bool done = []
    {
        static juce::TemporaryFile home("ashfen-fuzz-home");
        home.getFile().createDirectory();
        setenv("HOME", home.getFile().getFullPathName().toRawUTF8(), 1);
        setenv("XDG_CONFIG_HOME", home.getFile().getChildFile(".config").getFullPathName().toRawUTF8(), 1);
        static juce::ScopedJuceInitialiser_GUI juce;
        return true;
    }();
    (void)done;
}

inline AshfenProcessor& processor()
{
    initialise();
    static AshfenProcessor p;
    return p;
}

// Runs one short block so whatever the input set reaches the audio path too.
inline void processOnce(AshfenProcessor& p)
{
    static bool prepared = false;
    if (!prepared)
    {
        p.setRateAndBufferSizeDetails(48000.0, 64);
        p.prepareToPlay(48000.0, 64);
        prepared = true;
    }
    juce::AudioBuffer<float> buffer(2, 64);
    for (int i = 0; i < 64; ++i)
        buffer.setSample(0, i, (i % 16) < 8 ? 0.5f : -0.5f), buffer.setSample(1, i, 0.25f);
    juce::MidiBuffer midi;
    p.processBlock(buffer, midi);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 64; ++i)
        {
            const float y = buffer.getSample(ch, i);
            if (!(std::abs(y) <= 1.5f)) // catches NaN too
                std::abort();
        }
}
} // namespace ashfen::fuzz
