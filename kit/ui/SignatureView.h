// The maker's name, "mirvasound", in small title type at the right. A release inside calls onClick.
#pragma once

#include "kit/ui/Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace mirva::ui
{
class SignatureView : public juce::Component, public juce::SettableTooltipClient
{
  public:
    explicit SignatureView(Theme& theme);

    std::function<void()> onClick;

    void mouseUp(const juce::MouseEvent&) override;
    void paint(juce::Graphics&) override;

    Theme& theme;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SignatureView)
};
} // namespace mirva::ui
