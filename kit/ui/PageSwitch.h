// The two-way "a" / "b" switch choosing which of two pages a box shows. Every release inside picks
// a page through onPick, the shown one included; the selection block glides to the current page.
#pragma once

#include "kit/ui/Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace mirva::ui
{
class PageSwitch : public juce::Component, public juce::SettableTooltipClient, public juce::Timer
{
  public:
    explicit PageSwitch(Theme& theme);

    // The page shown now, 0 or 1 (0 when unset).
    std::function<int()> currentPage;
    // Called with the page released on.
    std::function<void(int)> onPick;
    // The page holds something worth marking in its LFO colour.
    std::function<bool(int)> isActive;
    // The colour of a marked page's letter; unset means accentText[accentA] or [accentB].
    std::function<juce::Colour(int)> letterColour;

    void mouseUp(const juce::MouseEvent&) override;
    void paint(juce::Graphics&) override;
    void timerCallback() override;

    Theme& theme;
    int accentA = 0; // accentText index of "a"
    int accentB = 2; // accentText index of "b"

  private:
    int page() const;

    float shownPage = -1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PageSwitch)
};
} // namespace mirva::ui
