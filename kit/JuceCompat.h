// The few places where JUCE 7 and JUCE 8 differ, kept behind one header.
#pragma once

#include <juce_core/juce_core.h>

#if JUCE_MAJOR_VERSION >= 8
#define ASHFEN_JUCE8 1
#else
#define ASHFEN_JUCE8 0
#endif
