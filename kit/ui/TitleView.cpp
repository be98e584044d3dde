/*
 * Paints the pink copy first so the strongText one lies over it, and hands releases within the
 * bounds to an optional callback.
 */
#include "kit/ui/TitleView.h"

namespace mirva::ui
{
TitleView::TitleView(Theme& t, const juce::String& name) : theme(t), text(name) {}

void TitleView::mouseUp(const juce::MouseEvent& e)
{
    // A release also arrives here after a drag has left the title, hence the bounds test.
    if (getLocalBounds().toFloat().contains(e.position) && onClick) onClick();
}

void TitleView::paint(juce::Graphics& g)
{
    const auto& p = theme.palette;
    const auto area = getLocalBounds().toFloat();
    g.setFont(theme.titleFont(20.8f));
    g.setColour(p.pink.withAlpha(static_cast<juce::uint8>(p.light ? 0xbf : 0x99)));
    g.drawText(text, area.translated(0.9f, 0.7f), juce::Justification::centredLeft, false);
    g.setColour(p.strongText);
    g.drawText(text, area, juce::Justification::centredLeft, false);
}
} // namespace mirva::ui
