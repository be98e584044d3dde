// Drawing of the printed look: hand-drawn outlines, two-ink faces, dot screens, the paper grain and
// the faces of the framework's stock widgets. Message thread only (the texture caches are unguarded).
#pragma once

#include "kit/ui/Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace mirva::ui
{
namespace riso
{
// Smooth value noise in [0, 1) at lattice position (u, v), repeating every `period` lattice steps;
// the offsets pick an independent field. Integer hashing only, so it is the same on every machine.
float noise(float u, float v, int period, int offsetX, int offsetY);

// A hand-drawn copy of `source`: flattened, cut into steps of at most 1.25 units, and every point
// moved by at most 0.32 units in each axis by an amount that depends only on where it is.
juce::Path rough(const juce::Path& source);

// Strokes the rough outline of a rounded rectangle in the current colour: 1 unit wide, curved
// joints, round ends. The standard outline of every panel and control.
void roughOutline(juce::Graphics& g, juce::Rectangle<float> area, float corner);

// A control face: on is a teal block over a pink copy misregistered 1.2 right and 1 down; off is
// a fieldFill face with a rough keyInk outline.
void box(juce::Graphics& g, juce::Rectangle<float> area, const Palette& palette, bool on, float corner);

// A dot screen of radius 0.5 at a pitch of 2.4, anchored at the origin of the current coordinates.
void fillDots(juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour);

// A dot-screen copy of a panel, offset 2.5 right and down.
void panelShadow(juce::Graphics& g, juce::Rectangle<float> bounds, juce::Colour colour);

// A 5 x 5 dot tile at four times the drawing scale (draw it scaled by 0.25), cached for the process
// by (colour, pitch in hundredths, radius in hundredths).
const juce::Image& dotTile(juce::Colour colour, float pitch, float radius);

// The 1024 x 1024 paper grain of a palette kind (draw it scaled by 0.5), built once per kind.
const juce::Image& grainTile(bool light);

// Faces of the stock widgets, used by KitLookAndFeel.
void tooltip(juce::Graphics& g, const Palette& palette, const juce::String& text, int width, int height,
             const juce::Font& font);
void menuBackground(juce::Graphics& g, const Palette& palette, int width, int height);
void menuItem(juce::Graphics& g, const Palette& palette, juce::Rectangle<int> area, bool separator, bool active,
              bool highlighted, bool ticked, bool hasSubMenu, const juce::String& text,
              const juce::String& shortcut, const juce::Font& font);
void textEditorOutline(juce::Graphics& g, const Palette& palette, int width, int height,
                       juce::TextEditor& editor);
} // namespace riso

// Draws, in `root`'s coordinates, the shadow of every visible Panel below `parent` (skipping
// invisible components and all they contain), tinted teal or in the accent of the LFO box it frames.
void paintPanelShadows(juce::Graphics& g, juce::Component& root, juce::Component& parent);
} // namespace mirva::ui
