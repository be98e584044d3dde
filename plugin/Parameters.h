// The fixed set of 70 host parameters, their value texts, and small helpers over them.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace ashfen::params
{
juce::AudioProcessorValueTreeState::ParameterLayout createLayout();

// A band's frequency label (band 0 = 29 Hz … 9 = 11 kHz), moved by `shift` semitones.
juce::String bandText(int band, float shift, bool withUnit);

// Value-to-text formats of the float parameters, on the parameter's own (unnormalised) value.
juce::String percentText(float v);  // T1
juce::String channelText(float v);  // T2
juce::String shiftText(float v);    // T3
juce::String spreadText(float v);   // T4
juce::String volumeText(float v);   // T5
juce::String delayTimeText(float v); // T6
juce::String delayFilterText(float v); // T7
juce::String decayText(float v);    // T8
juce::String pitchText(float v);    // T9

// The synced delay times, shortest first: index clamp(floor(11 × dlTime), 0, 10).
extern const char* const kDelayNames[11];

constexpr int kNumParameters = 70;
constexpr int kNumBands = 10;
constexpr int kNumLfos = 4;
} // namespace ashfen::params

namespace ashfen::id
{
// "send1" … "send10" for bands 0 … 9.
juce::String send(int band);
juce::String route(int band);
} // namespace ashfen::id
