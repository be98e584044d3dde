// The preset bar, its patch menu, the save window (asking, and after a failed save), the palette
// editor and the update link, in one palette per sheet.
#pragma once

#include "tools/gallery/ControlSheet.h"

#include "kit/ui/Theme.h"

#include <juce_core/juce_core.h>

namespace ashfen::gallery
{
// Writes "bar-light.png" and "bar-dark.png" into `folder`, reads them back and checks a few pixels
// (the window's dimming, the palette swatches, the link's ink). The patches and the update cache
// it shows live in a throw-away home for the time it takes, so no real folder is read or written
// and no feed is asked. Prints one line per sheet and one per failed check.
SheetChecks writeBarSheets(mirva::ui::Theme& theme, const juce::File& folder);
} // namespace ashfen::gallery
