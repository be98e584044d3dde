/*
 * Draws fixed text and reports clicks; JUCE sends mouseUp to the pressed component even after a
 * drag outside, hence the bounds test.
 */
#include "kit/ui/SignatureView.h"

namespace mirva::ui
{
SignatureView::SignatureView(Theme& t) : theme(t) {}

void SignatureView::mouseUp(const juce::MouseEvent& e)
{
    if (getLocalBounds().toFloat().contains(e.position) && onClick) onClick();
}

void SignatureView::paint(juce::Graphics& g)
{
    g.setFont(theme.titleFont(11.7f));
    g.setColour(theme.palette.hint);
    g.drawText("mirvasound", getLocalBounds().toFloat(), juce::Justification::centredRight, false);
}
} // namespace mirva::ui
