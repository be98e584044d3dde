// The control kit's gallery sheets: every control of the kit in its states (idle, hover, pressed,
// assigned to each LFO, lit, disabled options, typing), on the real processor's parameters, in one
// palette per sheet.
#pragma once

#include "kit/ui/Theme.h"

#include <juce_graphics/juce_graphics.h>

namespace ashfen::gallery
{
// The sheet in the theme's light or dark palette, at `scale` pixels per design unit. The theme's
// palette is restored afterwards.
juce::Image controlSheet(mirva::ui::Theme& theme, bool light, float scale);

struct SheetChecks
{
    int checks = 0;
    int failures = 0;
};

// Writes "controls-light.png" and "controls-dark.png" into `folder`, reads them back and checks a
// few pixels the controls fix (no value arc at 0, the arc in its LFO colour, the lit button's
// face). Prints one line per sheet and one per failed check.
SheetChecks writeControlSheets(mirva::ui::Theme& theme, const juce::File& folder);
} // namespace ashfen::gallery
