// The plug-in's name in the title font, printed twice: a pink copy slightly off register behind
// the text in strongText. A release inside calls onClick.
#pragma once

#include "kit/ui/Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace mirva::ui
{
class TitleView : public juce::Component, public juce::SettableTooltipClient
{
  public:
    TitleView(Theme& theme, const juce::String& text);

    std::function<void()> onClick;

    void mouseUp(const juce::MouseEvent&) override;
    void paint(juce::Graphics&) override;

    Theme& theme;
    juce::String text;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TitleView)
};
} // namespace mirva::ui
