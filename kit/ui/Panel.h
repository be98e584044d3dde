// A titled, filled box drawn behind a group of controls. It lets clicks through to what lies below;
// its shadow is painted by the editor's root (paintPanelShadows), not by the panel, and the root may
// keep its face in its cached background too (faceDrawnBelow).
#pragma once

#include "kit/ui/Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace mirva::ui
{
class Panel : public juce::Component
{
public:
    Panel(Theme& theme, const juce::String& title);

    void paint(juce::Graphics& g) override;
    // The fill, outline and title, in the panel's own coordinates.
    void paintFace(juce::Graphics& g) const;

    int lfoBox = -1; // -1 for an ordinary panel, else the LFO box (0 or 1) it frames
    Theme& theme;
    juce::String title;
    // Set by a parent that keeps the face in a cached layer under its children: paint draws nothing.
    bool faceDrawnBelow = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Panel)
};
} // namespace mirva::ui
