/*
 * Mouse handlers set the hover and press flags and call the owner's callbacks, while a timer moves
 * pressAmount between 0 and 1 for paint() to scale by. Press and release both start the timer,
 * which stops itself at its target. A release in mid-press turns back from the amount reached.
 */
#include "kit/ui/SmallButton.h"

#include "kit/ui/Motion.h"
#include "kit/ui/Riso.h"
#include "kit/ui/Selection.h"

namespace mirva::ui
{
namespace
{
// About 0.267 per tick, so a full press lands on the fourth tick.
constexpr float kPressStep = 16.0f / 60.0f; // a 60 ms press in 16 ms ticks
}

SmallButton::SmallButton(Theme& t, const juce::String& label) : theme(t), text(label) {}

void SmallButton::mouseEnter(const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void SmallButton::mouseExit(const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void SmallButton::mouseDown(const juce::MouseEvent&)
{
    pressed = true;
    startTimer(16);
    repaint();
    if (onPress) onPress();
}

void SmallButton::mouseUp(const juce::MouseEvent& e)
{
    pressed = false;
    startTimer(16);
    repaint();
    // This callback must not delete the button: its bounds and onClick are still read afterwards.
    if (onRelease) onRelease();
    // Last: a click may delete the button.
    if (getLocalBounds().toFloat().contains(e.position) && onClick) onClick();
}

void SmallButton::timerCallback()
{
    const float target = pressed ? 1.0f : 0.0f;
    pressAmount = approach(pressAmount, target, kPressStep, Motion::reduced());
    if (pressAmount == target) stopTimer();
    repaint();
}

void SmallButton::paint(juce::Graphics& g)
{
    const auto& p = theme.palette;
    const auto w = static_cast<float>(getWidth());
    const auto h = static_cast<float>(getHeight());
    const float iw = juce::jmax(w - 1.0f, 0.0f);
    const float ih = juce::jmax(h - 1.0f, 0.0f);

    if (pressAmount > 0.001f)
    {
        // Scales about the centre, down to 0.96 at full press; a 41-wide button has iw = 40 and
        // its pivot at x = 20.5.
        const float k = 1.0f - 0.04f * pressAmount;
        g.addTransform(juce::AffineTransform::scale(k, k, iw * 0.5f + 0.5f, ih * 0.5f + 0.5f));
    }

    riso::box(g, {0.0f, 0.0f, w, h}, p, lit, 1.5f);

    if (hovered || pressed)
    {
        if (lit)
        {
            // The cast picks the withAlpha overload that takes 0 to 255; the other takes a float
            // from 0 to 1.
            g.setColour(p.selectedText.withAlpha(static_cast<juce::uint8>(pressed ? 0x38 : 0x1a)));
            g.fillRoundedRectangle(0.5f, 0.5f, iw - 1.2f, ih - 1.0f, 1.0f);
        }
        else
        {
            g.setColour(p.hover.withAlpha(static_cast<juce::uint8>(pressed ? 0xf2 : 0x8c)));
            g.fillRoundedRectangle(1.5f, 1.5f, iw - 2.0f, ih - 2.0f, 1.0f);
        }
    }

    auto area = juce::Rectangle<float>(w, h);
    // Text that is not centred gets a margin of 6 at each side.
    if (justification != juce::Justification(juce::Justification::centred)) area = {6.0f, 0.0f, w - 12.0f, h};
    g.setFont(theme.font(fontSize));
    g.setColour(lit ? p.selectedText : p.buttonText);
    g.drawText(text, area, justification);
}
} // namespace mirva::ui
