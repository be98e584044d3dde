/*
 * Decides whether animations should be skipped and applies that to the menu fade. reduced() wraps
 * querySystem() and keeps its last answer in two file-level variables, so timer code can call it
 * on every tick without a new system query. Those variables have no lock, which ties the callers
 * to one thread. Platforms without their own branch answer false, meaning full motion.
 */
#include "kit/ui/Motion.h"

#if JUCE_MAC
#include <CoreFoundation/CoreFoundation.h>
#endif

namespace mirva::ui
{
namespace
{
juce::uint32 lastQuery = 0; // 0: never asked
bool lastAnswer = false;

#if JUCE_LINUX || JUCE_BSD
// GTK desktops keep the wish for fewer animations as "gtk-enable-animations" in the user's GTK
// settings file; reading one small file keeps this path free of processes and D-Bus.
bool gtkDisablesAnimations()
{
    auto config = juce::SystemStats::getEnvironmentVariable("XDG_CONFIG_HOME", {});
    juce::File base = config.isNotEmpty() && juce::File::isAbsolutePath(config)
                          ? juce::File(config)
                          : juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile(".config");
    // The first recognised value decides, GTK 4 before GTK 3; a missing file or an unknown value
    // lets the search go on.
    for (auto* name : {"gtk-4.0/settings.ini", "gtk-3.0/settings.ini"})
    {
        const auto file = base.getChildFile(name);
        if (!file.existsAsFile() || file.getSize() > 65536)
            continue;
        juce::StringArray lines;
        file.readLines(lines);
        for (auto line : lines)
        {
            line = line.trim();
            if (!line.startsWith("gtk-enable-animations"))
                continue;
            const auto value = line.fromFirstOccurrenceOf("=", false, false).trim().toLowerCase();
            if (value == "false" || value == "0" || value == "no")
                return true;
            if (value == "true" || value == "1" || value == "yes")
                return false;
        }
    }
    return false;
}
#endif
} // namespace

bool Motion::querySystem()
{
#if JUCE_MAC
    Boolean valid = false;
    const Boolean value =
        CFPreferencesGetAppBooleanValue(CFSTR("reduceMotion"), CFSTR("com.apple.universalaccess"), &valid);
    // A missing or non-boolean preference leaves valid false and so counts as motion allowed.
    return valid && value;
#elif JUCE_LINUX || JUCE_BSD
    return gtkDisablesAnimations();
#else
    return false;
#endif
}

bool Motion::reduced()
{
    const auto now = juce::Time::getMillisecondCounter();
    // Unsigned subtraction keeps the age right across a counter wrap: 200 - 4294967196 gives 300,
    // still fresh.
    if (lastQuery != 0 && now - lastQuery <= 3000)
        return lastAnswer;
    // Zero is reserved for never asked, so a counter reading of 0 is stored as 1.
    lastQuery = now <= 1 ? 1 : now;
    lastAnswer = querySystem();
    return lastAnswer;
}

void Motion::forget() { lastQuery = 0; }

void Motion::fadeInMenu(juce::Component& window)
{
    if (reduced())
        return;
    // The window turns transparent now but the fade starts on a later message, by which time the
    // menu may be deleted; hence the SafePointer.
    window.setAlpha(0.0f);
    juce::Component::SafePointer<juce::Component> safe(&window);
    juce::MessageManager::callAsync(
        [safe]
        {
            if (auto* w = safe.getComponent())
                juce::Desktop::getInstance().getAnimator().animateComponent(w, w->getBounds(), 1.0f, 90, false,
                                                                            1.0, 1.0);
        });
}
} // namespace mirva::ui
