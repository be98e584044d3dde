/*
 * Draws a row of equal cells and turns clicks and wheel steps into whole-number values of one
 * parameter. Input does not move the drawn block itself: it writes through the attachment, whose
 * callback repaints, and paint() starts the timer when selection() differs from shownIndex. The
 * timer then moves the block and stops on arrival. The wheel, the drawing and the glide all read
 * selection(), so an override from currentIndex steers all three.
 */
#include "kit/ui/SegView.h"

#include "kit/ui/Motion.h"
#include "kit/ui/Selection.h"

namespace mirva::ui
{
namespace
{
// About 0.114 of a cell per tick: one cell takes eight full steps and a short ninth that lands on
// the target.
constexpr float kGlideStep = 16.0f / 140.0f;  // 140 ms per segment in 16 ms ticks
constexpr juce::uint32 kWheelSpacingMs = 180; // one step per wheel burst
constexpr float kWheelDeadZone = 0.02f;
} // namespace

SegView::SegView(Theme& t, juce::RangedAudioParameter& p, const juce::String& text,
                 const juce::StringArray& choices)
    : theme(t), parameter(p), label(text), options(choices), attachment(p, [this](float) { repaint(); })
{
    attachment.sendInitialUpdate();
}

float SegView::faceTop() const
{
    return label.isEmpty() ? 0.0f : 14.0f;
}

float SegView::faceHeight() const
{
    return label.isEmpty() ? static_cast<float>(getHeight()) : 30.0f;
}

bool SegView::disabled(int index) const
{
    return isDisabled && isDisabled(index);
}

int SegView::selection() const
{
    // A negative override falls through to the parameter's own value.
    if (currentIndex)
        if (const int i = currentIndex(); i >= 0) return i;
    return choiceIndex(parameter);
}

void SegView::mouseUp(const juce::MouseEvent& e)
{
    const int n = options.size();
    const auto w = static_cast<float>(getWidth());
    const float y0 = faceTop();
    const auto pos = e.position;
    if (n == 0 || pos.x < 0.0f || pos.x >= w || pos.y < y0 || pos.y >= y0 + faceHeight()) return;
    // With four options over a width of 200, x = 120 gives 120 / 50 = 2.4, so index 2. The limit
    // keeps a rounded quotient at the right edge from reaching n.
    const int index = juce::jlimit(0, n - 1, static_cast<int>(pos.x / (w / static_cast<float>(n))));
    if (disabled(index)) return;
    attachment.setValueAsCompleteGesture(static_cast<float>(index));
}

void SegView::mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    if (std::abs(wheel.deltaY) < kWheelDeadZone) return;
    const auto now = juce::Time::getMillisecondCounter();
    // Unsigned subtraction stays right when the millisecond counter wraps. Ignored events leave
    // lastWheelMs alone, so they do not prolong the wait.
    if (now - lastWheelMs < kWheelSpacingMs) return;
    lastWheelMs = now;

    const int n = options.size();
    const int step = wheel.deltaY > 0.0f ? 1 : -1;
    int index = selection();
    // Walks past disabled options: from 1 with 2 disabled, a step up chooses 3. Running off either
    // end returns with the value unchanged.
    for (int i = 0; i < n; ++i)
    {
        index += step;
        if (index < 0 || index >= n) return;
        if (!disabled(index))
        {
            attachment.setValueAsCompleteGesture(static_cast<float>(index));
            return;
        }
    }
}

void SegView::paint(juce::Graphics& g)
{
    const auto& p = theme.palette;
    const auto w = static_cast<float>(getWidth());
    const float y0 = faceTop();
    const float h = faceHeight();
    const int n = options.size();

    if (label.isNotEmpty())
    {
        g.setFont(theme.font(9.68f));
        g.setColour(p.label);
        g.drawText(label, juce::Rectangle<float>(0.0f, 0.0f, w, 10.0f), juce::Justification::centred);
    }

    drawChoiceFace(g, p, w, y0, h);

    const int s = selection();
    const auto target = static_cast<float>(s);
    // The negative start value means nothing has been drawn yet, so the first paint shows the
    // block in place without a glide.
    if (shownIndex < 0.0f) shownIndex = target;
    // Restarting a running timer would put off its next tick, so frequent repaints could stall the
    // glide.
    if (shownIndex != target && !isTimerRunning()) startTimer(16);
    drawSelection(g, p, shownIndex, n, w, y0, h);

    const float c = w / static_cast<float>(juce::jmax(n, 1));
    g.setFont(theme.font(8.47f));
    for (int i = 0; i < n; ++i)
    {
        g.setColour(disabled(i) ? p.disabledText : (i == s ? p.selectedText : p.optionText));
        g.drawText(options[i],
                   juce::Rectangle<float>(c * static_cast<float>(i) + 1.0f, y0 + 1.0f,
                                          juce::jmax(c - 2.0f, 0.0f), juce::jmax(h - 2.0f, 0.0f)),
                   juce::Justification::centred);
    }
}

void SegView::timerCallback()
{
    // Read afresh each tick, so a change in mid-glide redirects the block from where it is.
    const auto target = static_cast<float>(selection());
    shownIndex = approach(shownIndex, target, kGlideStep, Motion::reduced());
    // Exact comparison works because approach() returns the target itself on landing.
    if (shownIndex == target) stopTimer();
    repaint();
}
} // namespace mirva::ui
