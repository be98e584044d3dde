// Shared set-up for the libFuzzer targets: JUCE initialised once, a temporary HOME so nothing reads or
// writes a real user's folders, and one processor reused across inputs (its construction dominates).
#pragma once

#include "plugin/PluginProcessor.h"
#include "kit/Utf8.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace ashfen::fuzz
{
inline void initialise()
{
    static const bool done = []
    {
        static const juce::File home = juce::File::getSpecialLocation(juce::File::tempDirectory)
                                           .getNonexistentChildFile("ashfen-fuzz-home", "", false);
        home.getChildFile(".config").createDirectory();
        setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
        setenv("XDG_CONFIG_HOME", home.getChildFile(".config").getFullPathName().toRawUTF8(), 1);
        // The targets write the maker's folder in there (settings file, update cache): gone at exit.
        std::atexit([] { home.deleteRecursively(); });
        static auto* juce = new juce::ScopedJuceInitialiser_GUI(); // kept to the end, see processor()
        (void)juce;
        return true;
    }();
    (void)done;
}

// Never destroyed: at exit the framework's shutdown would otherwise run before or after it in an
// order static destruction does not fix.
inline AshfenProcessor& processor()
{
    initialise();
    static auto* p = new AshfenProcessor();
    return *p;
}

// Text as the framework holds it: up to the first zero byte, and only when that is valid UTF-8
// (every reader in front of the parsers makes sure of that; a JUCE string with invalid UTF-8 is
// read past its end). False when the bytes are not such text.
inline bool textFrom(const std::uint8_t* data, std::size_t size, juce::String& out)
{
    const auto* chars = reinterpret_cast<const char*>(data);
    const auto n = (int)::strnlen(chars, size);
    if (!mirva::isValidUtf8(chars, (std::size_t)n))
        return false;
    out = juce::String::fromUTF8(chars, n);
    return true;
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
