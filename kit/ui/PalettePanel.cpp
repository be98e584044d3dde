/*
 * Edits theme colours as six-digit hex text and previews them live. Column 0 is the dark palette
 * and column 1 the light one, in the fields as well as in the settings keys. typed() puts a
 * complete entry into the settings and then rebuilds theme.palette from them, so the settings are
 * the source and the palette is derived. fill() goes the other way, from settings to fields, and
 * raises `filling` so that its own writes are not taken for typing.
 */
#include "kit/ui/PalettePanel.h"

#include "kit/ui/Riso.h"
#include "kit/ui/TextField.h"

namespace mirva::ui
{
namespace
{
// Rounds up so an odd count still fits: nine tokens give (9 + 1) / 2 = 5, five rows on the left
// and four on the right.
constexpr int kRows = (kTokenCount + 1) / 2; // rows per column

// typed() and reset() must build the same key for a colour, or a reset would leave typed entries
// behind.
juce::String keyFor(bool light, int token)
{
    return juce::String(light ? "riso.light." : "riso.dark.") + tokenName(token);
}

// Leaving out alpha gives exactly six digits, the length the field filter allows and typed()
// requires.
juce::String hexOf(juce::Colour c)
{
    return c.toDisplayString(false).toLowerCase();
}

void swatch(juce::Graphics& g, float x, float y, float rh, juce::Colour colour, juce::Colour ink)
{
    g.setColour(colour);
    g.fillRoundedRectangle(x, y + 3.0f, 12.0f, rh - 6.0f, 1.5f);
    g.setColour(ink);
    riso::roughOutline(g, {x + 0.5f, y + 3.5f, 11.0f, rh - 7.0f}, 1.5f);
}
} // namespace

PalettePanel::PalettePanel(Theme& t)
    : theme(t), saveButton(t, "save"), resetButton(t, "reset"), closeButton(t, "close")
{
    for (auto* b : {&saveButton, &resetButton, &closeButton})
        addAndMakeVisible(*b);
    saveButton.onClick = [this] { save(); };
    resetButton.onClick = [this] { reset(); };
    closeButton.onClick = [this]
    {
        if (onClose) onClose();
    };

    for (int column = 0; column < 2; ++column)
    {
        auto& fields = column == 0 ? darkFields : lightFields;
        for (int i = 0; i < kTokenCount; ++i)
        {
            auto field = std::make_unique<juce::TextEditor>();
            // The true hands the filter to the editor, which deletes it.
            field->setInputFilter(
                new juce::TextEditor::LengthAndCharacterRestriction(6, "0123456789abcdefABCDEF"), true);
            field->setIndents(3, 1);
            field->onTextChange = [this, column, i] { typed(column, i); };
            // Return has nothing left to commit, since typed() already ran on each text change; it
            // just gives up the focus.
            field->onReturnKey = [] { juce::Component::unfocusAllComponents(); };
            addAndMakeVisible(*field);
            fields.push_back(std::move(field));
        }
    }
    // Runs last because it indexes both field lists up to kTokenCount.
    fill();
}

juce::Rectangle<int> PalettePanel::rowBounds(int token) const
{
    // At width 456, cw is 220; token 6 falls in column 6 / 5 = 1, row 6 % 5 = 1, giving x 228 and
    // y 56. resized() and paint() both use this, which keeps fields, names and swatches aligned.
    const int cw = (getWidth() - 16) / 2;
    return {8 + cw * (token / kRows), 36 + 20 * (token % kRows), cw - 8, 20};
}

void PalettePanel::resized()
{
    const int w = getWidth();
    closeButton.setBounds(w - 44, 7, 36, 14);
    resetButton.setBounds(w - 84, 7, 36, 14);
    saveButton.setBounds(w - 124, 7, 36, 14);
    for (int i = 0; i < kTokenCount; ++i)
    {
        const auto r = rowBounds(i);
        // The offsets 76 and 152 are repeated in paint() for the heads, and each swatch starts 4
        // units after its field ends: 76 + 50 + 4 = 130 and 152 + 50 + 4 = 206. Change them
        // together.
        darkFields[static_cast<size_t>(i)]->setBounds(r.getX() + 76, r.getY() + 2, 50, r.getHeight() - 4);
        lightFields[static_cast<size_t>(i)]->setBounds(r.getX() + 152, r.getY() + 2, 50, r.getHeight() - 4);
    }
}

void PalettePanel::fill()
{
    filling = true;
    for (int column = 0; column < 2; ++column)
    {
        auto palette = theme.paletteFor(column == 1);
        auto& fields = column == 0 ? darkFields : lightFields;
        for (int i = 0; i < kTokenCount; ++i)
        {
            auto& field = *fields[static_cast<size_t>(i)];
            styleTextEditor(field, theme);
            field.setText(hexOf(tokenColour(palette, i)), false);
        }
    }
    filling = false;
    repaint();
}

void PalettePanel::typed(int column, int token)
{
    if (filling) return;
    const auto& field = *(column == 1 ? lightFields : darkFields)[static_cast<size_t>(token)];
    const auto text = field.getText();
    // A half-typed value is ignored and the last complete colour stays in force, while the field
    // keeps what was typed.
    if (text.length() != 6) return;
    theme.settings->setValue(keyFor(column == 1, token), text.toLowerCase());
    // Rebuilds the palette in use, even if the edit was to the other one; that edit then shows in
    // its swatch alone.
    theme.palette = theme.paletteFor(theme.light);
    if (onChange) onChange();
    repaint();
}

void PalettePanel::save()
{
    // Until this runs, typed colours exist in the settings object but typed() has not asked for
    // them to be written.
    theme.saveSettings();
}

void PalettePanel::reset()
{
    // The keys must go before paletteFor() is asked again, otherwise the palette and the refilled
    // fields would still carry the old colours.
    for (const bool light : {false, true})
        for (int i = 0; i < kTokenCount; ++i)
            theme.settings->removeValue(keyFor(light, i));
    // Unlike typing, a reset is saved at once and needs no press on save.
    theme.saveSettings();
    theme.palette = theme.paletteFor(theme.light);
    fill();
    if (onChange) onChange();
}

void PalettePanel::paint(juce::Graphics& g)
{
    const auto& p = theme.palette;
    const auto w = static_cast<float>(getWidth());
    const auto h = static_cast<float>(getHeight());

    g.setColour(p.panel);
    g.fillRoundedRectangle(0.0f, 0.0f, w, h, 3.0f);
    g.setColour(p.keyInk);
    riso::roughOutline(g, {0.5f, 0.5f, w - 1.0f, h - 1.0f}, 3.0f);

    g.setFont(theme.font(10.89f));
    g.setColour(p.headingText);
    g.drawText("palette", juce::Rectangle<int>(8, 8, 40, 12), juce::Justification::centredLeft, false);

    g.setFont(theme.font(8.47f));
    g.setColour(p.hint);
    g.drawText("hex, dark and light. save keeps them for every mirvasound plugin.",
               juce::Rectangle<int>(46, 8, getWidth() - 190, 12), juce::Justification::centredLeft, true);
    // Tokens 0 and kRows are the first of each column, so their x places the heads.
    for (const int first : {0, kRows})
    {
        const int x = rowBounds(first).getX();
        g.drawText("dark", juce::Rectangle<int>(x + 76, 24, 50, 10), juce::Justification::centredLeft, false);
        g.drawText("light", juce::Rectangle<int>(x + 152, 24, 50, 10), juce::Justification::centredLeft,
                   false);
    }

    // Swatches come from the stored palettes and not from the field text, so an incomplete entry
    // never shows as a colour.
    auto dark = theme.paletteFor(false);
    auto light = theme.paletteFor(true);
    g.setFont(theme.font(9.68f));
    for (int i = 0; i < kTokenCount; ++i)
    {
        const auto r = rowBounds(i);
        const auto x = static_cast<float>(r.getX());
        const auto y = static_cast<float>(r.getY());
        const auto rh = static_cast<float>(r.getHeight());
        g.setColour(p.label);
        g.drawText(tokenName(i), juce::Rectangle<int>(r.getX(), r.getY(), 76, r.getHeight()),
                   juce::Justification::centredLeft, false);
        swatch(g, x + 130.0f, y, rh, tokenColour(dark, i), p.keyInk);
        swatch(g, x + 206.0f, y, rh, tokenColour(light, i), p.keyInk);
    }
}
} // namespace mirva::ui
