/*
 * Draws the half named by `unipolar` as selected and turns a press on the other half into an
 * onChange call, without changing `unipolar` itself.
 */
#include "kit/ui/PolaritySwitch.h"

#include "kit/ui/Selection.h"

namespace mirva::ui
{
PolaritySwitch::PolaritySwitch(Theme& t) : theme(t) {}

void PolaritySwitch::mouseDown(const juce::MouseEvent& e)
{
    // Integer halving gives the middle pixel of an odd width to "bi": at width 25, x 11 is "uni"
    // and x 12 is "bi".
    const bool uni = e.x < getWidth() / 2;
    if (uni != unipolar && onChange) onChange(uni);
}

void PolaritySwitch::paint(juce::Graphics& g)
{
    const auto& p = theme.palette;
    const auto w = static_cast<float>(getWidth());
    const auto h = static_cast<float>(getHeight());
    drawChoiceFace(g, p, w, 0.0f, h);
    drawSelection(g, p, unipolar ? 0.0f : 1.0f, 2, w, 0.0f, h);

    g.setFont(theme.font(8.47f));
    g.setColour(unipolar ? p.selectedText : p.optionText);
    g.drawText("uni", juce::Rectangle<float>(0.0f, 0.0f, w / 2.0f, h), juce::Justification::centred);
    g.setColour(unipolar ? p.optionText : p.selectedText);
    g.drawText("bi", juce::Rectangle<float>(w / 2.0f, 0.0f, w / 2.0f, h), juce::Justification::centred);
}
} // namespace mirva::ui
