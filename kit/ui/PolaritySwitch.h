// The two-way "uni" / "bi" switch of an LFO box. It holds no parameter: a press on the half not
// shown reports the wish through onChange, and the owner sets `unipolar` and repaints.
#pragma once

#include "kit/ui/Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace mirva::ui
{
class PolaritySwitch : public juce::Component, public juce::SettableTooltipClient
{
  public:
    explicit PolaritySwitch(Theme& theme);

    // Called with true for "uni" and false for "bi" when the other half is pressed.
    std::function<void(bool)> onChange;

    void mouseDown(const juce::MouseEvent&) override;
    void paint(juce::Graphics&) override;

    Theme& theme;
    bool unipolar = false; // the shown half, written by the owner

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PolaritySwitch)
};
} // namespace mirva::ui
