// Writes today's update cache into the current home's maker folder, so a test process that opens
// an editor (whose update link starts the shared daily check) never asks the real version feed.
// Call it after HOME / XDG_CONFIG_HOME point at a temporary folder.
#pragma once

#include <juce_core/juce_core.h>

namespace ashfen::testing
{
inline void writeTodaysUpdateCache()
{
    // The same place and day count the update checker uses: UTC days since 1970 in
    // <user application data>/mirvasound/updates.json.
    const auto file = juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
                          .getChildFile("mirvasound")
                          .getChildFile("updates.json");
    file.getParentDirectory().createDirectory();
    const auto day = juce::Time::currentTimeMillis() / (24 * 60 * 60 * 1000);
    file.replaceWithText("{\"day\": " + juce::String(day) + ", \"latest\": {\"ashfen\": \"1.0.0\"}}");
}

// A member to place right after a temporary home in a fixture.
struct OfflineUpdates
{
    OfflineUpdates() { writeTodaysUpdateCache(); }
};
} // namespace ashfen::testing
