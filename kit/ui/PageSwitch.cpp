/*
 * Draws two lettered halves with a sliding block and reports the half a mouse release lands in.
 * The page itself lives with the owner behind currentPage; shownPage is just the drawn position of
 * the block. A release does not move the block: the next paint finds shownPage different from the
 * page and starts the timer, whose ticks step shownPage until the two agree.
 */
#include "kit/ui/PageSwitch.h"

#include "kit/ui/Motion.h"
#include "kit/ui/Selection.h"

namespace mirva::ui
{
namespace
{
constexpr float kGlideStep = 16.0f / 140.0f; // 140 ms from page to page in 16 ms ticks
}

PageSwitch::PageSwitch(Theme& t) : theme(t) {}

int PageSwitch::page() const
{
    return currentPage ? currentPage() : 0;
}

void PageSwitch::mouseUp(const juce::MouseEvent& e)
{
    const auto w = static_cast<float>(getWidth());
    // Dragging off the switch before letting go cancels the pick.
    if (!juce::Rectangle<float>(w, static_cast<float>(getHeight())).contains(e.position)) return;
    const int picked = e.position.x >= w / 2.0f ? 1 : 0;
    if (onPick) onPick(picked);
}

void PageSwitch::paint(juce::Graphics& g)
{
    const auto& p = theme.palette;
    const auto w = static_cast<float>(getWidth());
    const auto h = static_cast<float>(getHeight());
    drawChoiceFace(g, p, w, 0.0f, h);

    const int cp = page();
    const auto target = static_cast<float>(cp);
    // The negative start value marks a first paint, which places the block directly instead of
    // gliding from page 0.
    if (shownPage < 0.0f) shownPage = target;
    if (shownPage != target && !isTimerRunning()) startTimer(16);
    drawSelection(g, p, shownPage, 2, w, 0.0f, h);

    const auto letter = [&](int which)
    {
        // The selected colour comes first because this letter sits on the block, whether or not
        // its page is active.
        if (which == cp) return p.selectedText;
        if (!isActive || !isActive(which)) return p.optionText;
        if (letterColour) return letterColour(which);
        return p.accentText[juce::jlimit(0, 3, which == 0 ? accentA : accentB)];
    };

    const juce::Rectangle<float> box(1.0f, 1.0f, juce::jmax(w / 2.0f - 2.0f, 0.0f),
                                     juce::jmax(h - 2.0f, 0.0f));
    g.setFont(theme.font(8.47f));
    g.setColour(letter(0));
    g.drawText("a", box, juce::Justification::centred);
    g.setColour(letter(1));
    g.drawText("b", box.translated(w / 2.0f, 0.0f), juce::Justification::centred);
}

void PageSwitch::timerCallback()
{
    const auto target = static_cast<float>(page());
    shownPage = approach(shownPage, target, kGlideStep, Motion::reduced());
    // The exact comparison needs approach to end on the target itself, or the timer would keep
    // running.
    if (shownPage == target) stopTimer();
    repaint();
}
} // namespace mirva::ui
