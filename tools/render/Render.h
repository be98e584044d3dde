// The offline renderer behind ashfen-render: options, the host simulation and the file handling.
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class AshfenProcessor;

namespace ashfen::render
{
struct Options
{
    juce::File input;  // none: the built-in demo signal
    juce::File output;
    juce::String patch;
    std::vector<std::pair<juce::String, juce::String>> sets;
    std::vector<double> hits; // seconds
    double rate = 0.0;        // 0: the input's rate, or 48000 for the demo signal
    int block = 256;
    double bpm = 120.0;
    bool playing = true;
    double tail = 2.0;
    double demoLength = 6.0;
    bool listParams = false;
    bool quiet = false;
    bool timing = false; // print the realtime factor of the processing
    bool help = false;
};

// Parses the command line; on failure returns false with a one-line message.
bool parse(const juce::StringArray& args, Options& options, juce::String& error);

// Applies a patch argument to the processor: a patch file, else a factory name, else a user patch name.
bool applyPatch(AshfenProcessor& processor, const juce::String& patch, juce::String& error);

// Applies one --set id=value; the message names the close ids for an unknown one.
bool applySet(AshfenProcessor& processor, const juce::String& pid, const juce::String& text, juce::String& error);

// The demo signal: a few seconds of plucked noise bursts in a minor pentatonic, stereo.
juce::AudioBuffer<float> demoSignal(double rate, double seconds);

// The whole program; returns the exit code.
int run(const juce::StringArray& args);
} // namespace ashfen::render
