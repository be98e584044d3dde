// A small text button with hover, a 60 ms press animation (4 % smaller when fully pressed) and a
// lit look for buttons that stand for a switched-on state. The owner writes `lit` and repaints.
#pragma once

#include "kit/ui/Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace mirva::ui
{
class SmallButton : public juce::Component, public juce::SettableTooltipClient, public juce::Timer
{
  public:
    SmallButton(Theme& theme, const juce::String& text);

    std::function<void()> onClick;   // a release inside the button
    std::function<void()> onPress;   // every press
    std::function<void()> onRelease; // every release, inside or not
    float fontSize = 8.47f;
    juce::Justification justification = juce::Justification::centred;

    void mouseEnter(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;
    void mouseDown(const juce::MouseEvent&) override;
    void mouseUp(const juce::MouseEvent&) override;
    void paint(juce::Graphics&) override;
    void timerCallback() override;

    Theme& theme;
    juce::String text;
    bool lit = false;

  private:
    bool hovered = false;
    bool pressed = false;
    float pressAmount = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SmallButton)
};
} // namespace mirva::ui
