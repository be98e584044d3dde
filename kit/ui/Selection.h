// The face and selection block shared by the choice controls: a fieldFill face with a rough keyInk
// outline, and for the chosen cell a teal block over a pink copy misregistered 1.2 right and 1 down.
#pragma once

#include "kit/ui/Theme.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_graphics/juce_graphics.h>

namespace mirva::ui
{
// The face over (0, y0, w, h): corner 1.5, outline 1 wide.
void drawChoiceFace(juce::Graphics& g, const Palette& palette, float w, float y0, float h);

// The selection block at the fractional cell position p of a face split into n equal cells (p need
// not be whole while the block glides between cells).
void drawSelection(juce::Graphics& g, const Palette& palette, float p, int n, float w, float y0, float h);

// One step of a selection glide: moves `shown` towards `target` by `step`, landing on it when
// within one step, or at once when `snap`. Returns the new position.
float approach(float shown, float target, float step, bool snap);

// The index of a choice parameter's current value: its normalised value in the parameter's own
// range, rounded to the nearest whole number.
int choiceIndex(const juce::RangedAudioParameter& parameter);
} // namespace mirva::ui
