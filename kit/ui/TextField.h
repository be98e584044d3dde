// The printed style of every text field: the knob's typing field, the save window's name field and
// the palette editor's colour fields.
#pragma once

#include "kit/ui/Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace mirva::ui
{
// Sets the field's font (the sans at 8.47) and colours from the theme's current palette: fieldFill
// behind, fieldText for text, caret and selected text, fieldOutline and focus for the two
// outlines, and the selection in focus at alpha 0x59. Every field uses the same size; `fontSize`
// is accepted for the callers that pass one and has no effect.
void styleTextEditor(juce::TextEditor& editor, const Theme& theme, float fontSize = 8.47f);
} // namespace mirva::ui
