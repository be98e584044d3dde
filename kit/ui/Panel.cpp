/*
 * Draws a filled, outlined and titled box; paint() leaves the work to a direct paintFace() call
 * when the face is kept in a layer below.
 */
#include "kit/ui/Panel.h"

#include "kit/ui/Riso.h"

namespace mirva::ui
{
Panel::Panel(Theme& t, const juce::String& text) : theme(t), title(text)
{
    // The panel itself ignores clicks, but its child components still receive them.
    setInterceptsMouseClicks(false, true);
}

void Panel::paint(juce::Graphics& g)
{
    if (!faceDrawnBelow)
        paintFace(g);
}

void Panel::paintFace(juce::Graphics& g) const
{
    const auto& p = theme.palette;
    const auto w = static_cast<float>(getWidth());
    const auto h = static_cast<float>(getHeight());
    g.setColour(p.panel);
    g.fillRoundedRectangle(0.0f, 0.0f, w, h, 3.0f);
    g.setColour(p.keyInk);
    // Without the limit a panel of zero size would give a width of -1.
    riso::roughOutline(g, {0.5f, 0.5f, juce::jmax(w - 1.0f, 0.0f), juce::jmax(h - 1.0f, 0.0f)}, 3.0f);
    g.setColour(p.headingText);
    g.setFont(theme.font(10.89f));
    g.drawText(title, juce::Rectangle<float>(8.0f, 8.0f, w - 16.0f, 14.0f), juce::Justification::centredLeft);
}
} // namespace mirva::ui
