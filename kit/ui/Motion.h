// Whether the system asks for reduced motion, and the fade a menu window opens with.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace mirva::ui
{
struct Motion
{
    // The system's reduce-motion setting, asked at most once every 3 seconds. Message thread only.
    static bool reduced();

    // Fades a just-opened menu window in over 90 ms; shows it at once under reduced motion.
    static void fadeInMenu(juce::Component& window);

    // Forgets the cached answer so the next call asks the system again (tests change the setting).
    static void forget();

    // What the desktop asks for right now, without the cache.
    static bool querySystem();
};
} // namespace mirva::ui
