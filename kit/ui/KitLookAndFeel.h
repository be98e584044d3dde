// Dresses the framework's stock widgets (text buttons, text fields, pop-up menus, tooltips, alert
// windows, the corner resizer) in the printed look, with the theme's colours and fonts.
#pragma once

#include "kit/ui/Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace mirva::ui
{
class KitLookAndFeel : public juce::LookAndFeel_V4
{
public:
    // The theme must outlive the look-and-feel.
    explicit KitLookAndFeel(Theme& theme);

    // Refills the colour table from the theme's current palette; call after replacing the palette.
    void refresh();

    void drawButtonBackground(juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                              bool highlighted, bool down) override;
    juce::Font getTextButtonFont(juce::TextButton&, int buttonHeight) override;
    void drawButtonText(juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
    void drawAlertBox(juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea,
                      juce::TextLayout&) override;
    int getAlertWindowButtonHeight() override;
    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowMessageFont() override;
    juce::Font getAlertWindowFont() override;
    void drawTextEditorOutline(juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawPopupMenuBackground(juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem(juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                           bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                           const juce::String& shortcutKeyText, const juce::Drawable* icon,
                           const juce::Colour* textColour) override;
    void drawPopupMenuSectionHeader(juce::Graphics&, const juce::Rectangle<int>& area,
                                    const juce::String& sectionName) override;
    juce::Font getPopupMenuFont() override;
    void preparePopupMenuWindow(juce::Component& window) override;
    juce::Rectangle<int> getTooltipBounds(const juce::String& tipText, juce::Point<int> screenPos,
                                          juce::Rectangle<int> parentArea) override;
    void drawTooltip(juce::Graphics&, const juce::String& text, int width, int height) override;
    void drawCornerResizer(juce::Graphics&, int w, int h, bool isMouseOver, bool isMouseDragging) override;

private:
    Theme& theme;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KitLookAndFeel)
};
} // namespace mirva::ui
