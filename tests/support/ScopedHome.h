// Points HOME and XDG_CONFIG_HOME at a fresh temporary folder for the life of the object, so tests
// that read or write the maker's folder never touch the real user's files. JUCE 7 on Linux takes
// the config folder from ~/.config whatever XDG_CONFIG_HOME says, so both are moved.
#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace ashfen::testing
{
class ScopedHome
{
public:
    ScopedHome()
        // A unique name: ctest runs many test processes at once, and a merely unused name races.
        : root(juce::File::getSpecialLocation(juce::File::tempDirectory)
                   .getChildFile("ashfen-home-" + juce::Uuid().toString()))
    {
        root.createDirectory();
        config().createDirectory();
        remember("HOME", oldHome);
        remember("XDG_CONFIG_HOME", oldConfig);
        ::setenv("HOME", root.getFullPathName().toRawUTF8(), 1);
        ::setenv("XDG_CONFIG_HOME", config().getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedHome()
    {
        restore("HOME", oldHome);
        restore("XDG_CONFIG_HOME", oldConfig);
        root.deleteRecursively();
    }

    juce::File config() const { return root.getChildFile(".config"); }

    const juce::File root;

private:
    static void remember(const char* name, std::optional<std::string>& slot)
    {
        if (const char* value = std::getenv(name))
            slot = value;
    }
    static void restore(const char* name, const std::optional<std::string>& slot)
    {
        if (slot)
            ::setenv(name, slot->c_str(), 1);
        else
            ::unsetenv(name);
    }

    std::optional<std::string> oldHome, oldConfig;

    JUCE_DECLARE_NON_COPYABLE(ScopedHome)
};
} // namespace ashfen::testing
