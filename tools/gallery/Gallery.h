// ashfen-gallery: renders the printed look into PNG sheets (both palettes' swatches, a rough outline
// at 4x, two-ink faces on and off, the dot screen, panel shadows, the grain tiles, text buttons, the
// corner resizer, an alert window, a live pop-up menu with every kind of item and a live tooltip),
// reads every written file back and checks its pixels at the places where the look fixes them.
// Needs an X display for the menu and the tooltip.
#pragma once

#include <juce_core/juce_core.h>

namespace ashfen::gallery
{
// Writes the sheets into `folder` (created when missing) and checks them; prints one line per
// sheet and one per failed check. Returns the number of failed checks (0: all good).
int run(const juce::File& folder);
} // namespace ashfen::gallery
