/*
 * Polls the shared version check from a one-second timer and turns its answer into the link's
 * visibility. The tick also sets the label, which placeBeside measures to size the bounds, so a
 * label change after placement repeats the last placement. Hovering only changes how the text is
 * drawn, and a click hands the downloads page to the browser.
 */
#include "kit/updates/UpdateLink.h"

namespace mirva::ui
{
namespace
{
float stringWidth(const juce::Font& font, const juce::String& text)
{
#if JUCE_MAJOR_VERSION >= 8
    return juce::GlyphArrangement::getStringWidth(font, text);
#else
    return font.getStringWidthFloat(text);
#endif
}
} // namespace

UpdateLink::UpdateLink(Theme& t) : theme(&t)
{
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
    setVisible(false);
    startTimer(1000);
    timerCallback();
}

UpdateLink::~UpdateLink()
{
    stopTimer();
}

void UpdateLink::placeBeside(int rightEdge, int top, int height)
{
    placedRight = rightEdge;
    placedTop = top;
    placedHeight = height;
    const int w = juce::roundToInt(stringWidth(theme->font(kFontHeight), text));
    setBounds(rightEdge - w - 90, top, w + 8, height);
}

void UpdateLink::timerCallback()
{
    const juce::String label("update available");
    if (text != label)
    {
        text = label;
        setTooltip("A new version is waiting in your downloads on the mirvasound website.");
        // Still 0 on the constructor's own tick, before the owner has given a position.
        if (placedRight > 0) placeBeside(placedRight, placedTop, placedHeight);
        repaint();
    }
    setVisible(updates->newerVersion().isNotEmpty());
}

void UpdateLink::visibilityChanged()
{
    // Undoes a show from outside while no newer version is known; the nested call finds the link
    // hidden and stops.
    if (isVisible() && updates->newerVersion().isEmpty()) setVisible(false);
}

void UpdateLink::mouseEnter(const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void UpdateLink::mouseExit(const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void UpdateLink::mouseUp(const juce::MouseEvent& e)
{
    if (getLocalBounds().contains(e.getPosition())) juce::URL(Updates::kDownloads).launchInDefaultBrowser();
}

juce::Colour UpdateLink::ink() const
{
    const auto& p = theme->palette;
    if (!hovered) return p.focus;
    // Darker on light, brighter on dark: a dark-palette brightness of 0.9 gives 1.08, capped at 1.
    const float k = p.light ? 0.8f : 1.2f;
    return p.focus.withBrightness(juce::jmin(1.0f, p.focus.getBrightness() * k));
}

void UpdateLink::paint(juce::Graphics& g)
{
    const auto font = theme->font(kFontHeight);
    g.setColour(ink());
    g.setFont(font);
    g.drawText(text, getLocalBounds(), juce::Justification::centredRight, false);
    if (hovered)
    {
        const float w = stringWidth(font, text);
        const float width = static_cast<float>(getWidth());
        // The text is centred vertically, so this is its lower edge: height 20 and font height 8
        // give 14.
        const float y = static_cast<float>(getHeight()) * 0.5f + font.getHeight() * 0.5f;
        g.fillRect(width - w, y, w, 1.0f);
    }
}
} // namespace mirva::ui
