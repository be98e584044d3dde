/*
 * Copies the theme's current font and colours into an editor, so it has to be called again after
 * the palette changes.
 */
#include "kit/ui/TextField.h"

namespace mirva::ui
{
void styleTextEditor(juce::TextEditor& editor, const Theme& theme, float)
{
    const auto& p = theme.palette;
    const auto font = theme.font(8.47f);
    editor.setFont(font);
    // setFont() covers only text added later; this restyles what the field already holds.
    editor.applyFontToAllText(font);
    editor.setColour(juce::TextEditor::backgroundColourId, p.fieldFill);
    editor.setColour(juce::TextEditor::textColourId, p.fieldText);
    editor.setColour(juce::TextEditor::highlightedTextColourId, p.fieldText);
    editor.setColour(juce::CaretComponent::caretColourId, p.fieldText);
    editor.setColour(juce::TextEditor::outlineColourId, p.fieldOutline);
    editor.setColour(juce::TextEditor::focusedOutlineColourId, p.focus);
    editor.setColour(juce::TextEditor::highlightColourId, p.focus.withAlpha(static_cast<juce::uint8>(0x59)));
    // Text already in the field keeps its old colour until this call.
    editor.applyColourToAllText(p.fieldText);
}
} // namespace mirva::ui
