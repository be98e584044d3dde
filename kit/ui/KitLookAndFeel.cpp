/*
 * Feeds the theme to JUCE's stock widgets in two ways. refresh copies palette colours into the
 * look-and-feel's colour table, where JUCE's own drawing code finds them by id, while the
 * overrides read the palette and fonts directly and leave much of the drawing to the riso helpers.
 * A changed palette therefore reaches the overrides at their next call, but the table keeps the
 * old copies until refresh runs again. Several overrides only report a font or size that JUCE uses
 * for layout, and these must agree with the font used when drawing.
 */
#include "kit/ui/KitLookAndFeel.h"

#include "kit/ui/Motion.h"
#include "kit/ui/Riso.h"

namespace mirva::ui
{
// LookAndFeel_V4 starts with its own colour scheme, so the table is overwritten before a widget
// can look anything up.
KitLookAndFeel::KitLookAndFeel(Theme& t) : theme(t) { refresh(); }

// Filling the table repaints nothing by itself, so widgets already on screen need a repaint to
// show the new colours.
void KitLookAndFeel::refresh()
{
    const auto& p = theme.palette;
    setColour(juce::PopupMenu::backgroundColourId, p.fieldFill);
    setColour(juce::PopupMenu::textColourId, p.fieldText);
    setColour(juce::PopupMenu::headerTextColourId, p.label);
    setColour(juce::PopupMenu::highlightedBackgroundColourId, p.hover);
    setColour(juce::PopupMenu::highlightedTextColourId, p.hoverText);
    setColour(juce::AlertWindow::backgroundColourId, p.panel);
    setColour(juce::AlertWindow::textColourId, p.headingText);
    setColour(juce::AlertWindow::outlineColourId, p.alertOutline);
    setColour(juce::TextEditor::backgroundColourId, p.fieldFill);
    setColour(juce::TextEditor::textColourId, p.fieldText);
    setColour(juce::TextEditor::outlineColourId, p.fieldOutline);
    setColour(juce::TextEditor::focusedOutlineColourId, p.focus);
    setColour(juce::TextButton::buttonColourId, p.fieldFill);
    setColour(juce::TextButton::textColourOffId, p.buttonText);
    setColour(juce::ComboBox::outlineColourId, p.fieldOutline);
    setColour(juce::TooltipWindow::backgroundColourId, p.fieldFill);
    setColour(juce::TooltipWindow::textColourId, p.fieldText);
    setColour(juce::TooltipWindow::outlineColourId, p.fieldOutline);
    setColour(juce::ResizableWindow::backgroundColourId, p.paper);
    setColour(juce::DocumentWindow::textColourId, p.headingText);
}

void KitLookAndFeel::drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                          bool highlighted, bool down)
{
    const auto& p = theme.palette;
    const auto w = static_cast<float>(button.getWidth());
    const auto h = static_cast<float>(button.getHeight());
    const bool on = button.getToggleState();
    riso::box(g, {0.0f, 0.0f, w, h}, p, on, 2.0f);
    // A button that is toggled on gets no wash, so it looks the same with and without the mouse.
    // Otherwise the hover colour is laid on at 0x99 (60 percent), or 0xe6 (about 90 percent) while
    // pressed.
    if ((highlighted || down) && !on)
    {
        g.setColour(p.hover.withAlpha(static_cast<juce::uint8>(down ? 0xe6 : 0x99)));
        // Inset by one pixel on each side to leave the box's edge visible: a width of 60 is filled
        // from 1 to 59. The nested jmax calls stop the size going negative on a tiny button.
        g.fillRoundedRectangle(1.0f, 1.0f, juce::jmax(juce::jmax(w - 1.0f, 0.0f) - 1.0f, 0.0f),
                               juce::jmax(juce::jmax(h - 1.0f, 0.0f) - 1.0f, 0.0f), 1.5f);
    }
}

juce::Font KitLookAndFeel::getTextButtonFont(juce::TextButton&, int) { return theme.font(13.0f); }

void KitLookAndFeel::drawButtonText(juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const auto& p = theme.palette;
    // The same size as getTextButtonFont returns, which JUCE measures when it fits a button to its
    // text; if they differ, captions are cut or sit in too much space.
    g.setFont(theme.font(13.0f));
    g.setColour(button.getToggleState() ? p.selectedText : p.fieldText);
    g.drawText(button.getButtonText(), juce::Rectangle<int>(0, 0, button.getWidth(), button.getHeight()),
               juce::Justification::centred, false);
}

// Unlike LookAndFeel_V4's version this draws no icon, so information, warning and question boxes
// look alike.
void KitLookAndFeel::drawAlertBox(juce::Graphics& g, juce::AlertWindow& window,
                                  const juce::Rectangle<int>& textArea, juce::TextLayout& layout)
{
    riso::menuBackground(g, theme.palette, window.getWidth(), window.getHeight());
    g.setColour(theme.palette.headingText);
    layout.draw(g, textArea.toFloat());
}

// AlertWindow asks for this height and the fonts below while laying itself out, so they change the
// size of the box as well as its look.
int KitLookAndFeel::getAlertWindowButtonHeight() { return 24; }
juce::Font KitLookAndFeel::getAlertWindowTitleFont() { return theme.font(15.0f); }
juce::Font KitLookAndFeel::getAlertWindowMessageFont() { return theme.font(13.0f); }
juce::Font KitLookAndFeel::getAlertWindowFont() { return theme.font(13.0f); }

void KitLookAndFeel::drawTextEditorOutline(juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    riso::textEditorOutline(g, theme.palette, width, height, editor);
}

void KitLookAndFeel::drawPopupMenuBackground(juce::Graphics& g, int width, int height)
{
    riso::menuBackground(g, theme.palette, width, height);
}

// The icon and the per-item text colour are ignored, so a menu item that sets them looks like the
// others. The font comes from getPopupMenuFont, which JUCE also uses to work out item widths.
void KitLookAndFeel::drawPopupMenuItem(juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                       bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                       const juce::String& text, const juce::String& shortcutKeyText,
                                       const juce::Drawable*, const juce::Colour*)
{
    riso::menuItem(g, theme.palette, area, isSeparator, isActive, isHighlighted, isTicked, hasSubMenu, text,
                   shortcutKeyText, getPopupMenuFont());
}

void KitLookAndFeel::drawPopupMenuSectionHeader(juce::Graphics& g, const juce::Rectangle<int>& area,
                                                const juce::String& sectionName)
{
    g.setFont(theme.font(11.0f));
    g.setColour(theme.palette.hint);
    g.drawText(sectionName,
               juce::Rectangle<int>(area.getX() + 10, area.getY(), juce::jmax(area.getWidth() - 20, 0),
                                    juce::jmax(area.getHeight(), 0)),
               juce::Justification::centredLeft, false);
}

juce::Font KitLookAndFeel::getPopupMenuFont() { return theme.font(13.0f); }

// JUCE calls this as it creates a menu window, submenus included, so the fade applies to each in
// turn.
void KitLookAndFeel::preparePopupMenuWindow(juce::Component& window) { Motion::fadeInMenu(window); }

juce::Rectangle<int> KitLookAndFeel::getTooltipBounds(const juce::String& tipText, juce::Point<int> mouse,
                                                      juce::Rectangle<int> area)
{
    // Measured as a single line, in the same 12.0 font that drawTooltip uses, plus 14 pixels of
    // padding. The two sizes must stay equal or the text will not fit its box.
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText(theme.font(12.0f), tipText, 0.0f, 0.0f);
    const int w = juce::roundToInt(glyphs.getBoundingBox(0, -1, true).getWidth()) + 14;
    const int h = 20;
    // The tip goes to the side of the mouse that has more room. In an area 1000 wide, a tip of w =
    // 100 with the mouse at x = 900 starts at 788 and ends at 888, 12 pixels short of the mouse.
    const int x = mouse.x > area.getCentreX() ? mouse.x - (w + 12) : mouse.x + 14;
    const int y = mouse.y > area.getCentreY() ? mouse.y - 26 : mouse.y + 16;

    // The size is cut to the area first, so that the upper limit passed to jlimit cannot fall
    // below the lower one.
    const int width = juce::jmin(w, area.getWidth());
    const int height = juce::jmin(h, area.getHeight());
    return {juce::jlimit(area.getX(), area.getRight() - width, x),
            juce::jlimit(area.getY(), area.getBottom() - height, y), width, height};
}

void KitLookAndFeel::drawTooltip(juce::Graphics& g, const juce::String& text, int width, int height)
{
    riso::tooltip(g, theme.palette, text, width, height, theme.font(12.0f));
}

void KitLookAndFeel::drawCornerResizer(juce::Graphics& g, int w, int h, bool, bool)
{
    g.setColour(theme.palette.hint);
    const auto fw = static_cast<float>(w);
    const auto fh = static_cast<float>(h);
    // Three parallel diagonals, shorter towards the corner: at 16 by 16 they run from (11, 1) to
    // (1, 11), (11, 5) to (5, 11) and (11, 9) to (9, 11).
    for (float k : {1.0f, 5.0f, 9.0f})
        g.drawLine(fw - 5.0f, k, k, fh - 5.0f, 1.0f);
}
} // namespace mirva::ui
