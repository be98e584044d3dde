// A segmented selector bound to a choice parameter: one segment per option, a selection block that
// glides between segments, clicks and the wheel (which never wraps and skips disabled options).
#pragma once

#include "kit/ui/Theme.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace mirva::ui
{
class SegView : public juce::Component, public juce::SettableTooltipClient, public juce::Timer
{
  public:
    // An empty label gives the whole height to the segments.
    SegView(Theme& theme, juce::RangedAudioParameter& parameter, const juce::String& label,
            const juce::StringArray& options);

    // True for an option that cannot be chosen.
    std::function<bool(int)> isDisabled;
    // Overrides the shown selection when it returns 0 or more.
    std::function<int()> currentIndex;

    void mouseUp(const juce::MouseEvent&) override;
    void mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint(juce::Graphics&) override;
    void timerCallback() override;

  private:
    float faceTop() const;
    float faceHeight() const;
    bool disabled(int index) const;
    int selection() const;

    Theme& theme;
    juce::RangedAudioParameter& parameter;
    juce::String label;
    juce::StringArray options;
    juce::ParameterAttachment attachment;
    juce::uint32 lastWheelMs = 0;
    float shownIndex = -1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SegView)
};
} // namespace mirva::ui
