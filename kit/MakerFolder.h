// The per-user folder "mirvasound" shared by every plug-in of the maker: patches, the shared
// settings file and the update cache all live below it.
#pragma once

#include <juce_core/juce_core.h>

namespace mirva
{
// macOS: ~/Library/Application Support/mirvasound
// Linux: $XDG_CONFIG_HOME (else ~/.config) /mirvasound
// Windows: the roaming application-data folder /mirvasound
// The folder is not created here; writers create it when they first need it.
juce::File makerFolder();
} // namespace mirva
