// A drop-down selector bound to a choice parameter: shows the current choice and opens a menu of
// all of them; the menu answers asynchronously and is ignored once the drop-down is gone.
#pragma once

#include "kit/ui/Theme.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace mirva::ui
{
class DropView : public juce::Component, public juce::SettableTooltipClient
{
  public:
    DropView(Theme& theme, juce::RangedAudioParameter& parameter, const juce::String& label);

    juce::Justification labelJustification = juce::Justification::centred;

    void mouseEnter(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;
    void mouseUp(const juce::MouseEvent&) override;
    void paint(juce::Graphics&) override;

    // Opens the menu of choices under the drop-down.
    void showMenu();

  private:
    Theme& theme;
    juce::RangedAudioParameter& parameter;
    juce::String label;
    juce::ParameterAttachment attachment;
    bool hovered = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(DropView)
};
} // namespace mirva::ui
