#include "kit/MakerFolder.h"

namespace mirva
{
juce::File makerFolder()
{
#if JUCE_MAC
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
        .getChildFile("Application Support")
        .getChildFile("mirvasound");
#else
    // On Linux the framework's user application-data folder follows $XDG_CONFIG_HOME, else ~/.config;
    // on Windows it is the roaming AppData folder.
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory).getChildFile("mirvasound");
#endif
}
} // namespace mirva
