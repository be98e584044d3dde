// The small "update available" link in the editor's corner: shown only while the shared update
// check names a newer version; a click opens the maker's downloads page in the browser.
#pragma once

#include "kit/ui/Theme.h"
#include "kit/updates/Updates.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace mirva::ui
{
class UpdateLink : public juce::Component, public juce::SettableTooltipClient, public juce::Timer
{
  public:
    // Hidden at first; checks the shared update state once at once and then every second.
    explicit UpdateLink(Theme& theme);
    ~UpdateLink() override;

    // Right-aligns the link 90 units left of `rightEdge`; repeated whenever the label changes.
    void placeBeside(int rightEdge, int top, int height);

    void paint(juce::Graphics&) override;
    void mouseEnter(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;
    void mouseUp(const juce::MouseEvent&) override;
    void visibilityChanged() override;
    void timerCallback() override;

    // The label's height in design units.
    static constexpr float kFontHeight = 8.47f;

    Theme* theme;
    juce::SharedResourcePointer<Updates> updates;
    juce::String text;
    bool hovered = false;
    int placedRight = 0, placedTop = 0, placedHeight = 0;

  private:
    juce::Colour ink() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(UpdateLink)
};
} // namespace mirva::ui
