// The few places where JUCE 7 and JUCE 8 differ, kept behind one header.
#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#if JUCE_MAJOR_VERSION >= 8
#define ASHFEN_JUCE8 1
#else
#define ASHFEN_JUCE8 0
#endif

namespace mirva::compat
{
// A font on the given typeface at a height (JUCE 8 builds fonts from FontOptions).
inline juce::Font fontOn(const juce::Typeface::Ptr& typeface, float height)
{
#if ASHFEN_JUCE8
    return juce::Font(juce::FontOptions(typeface).withHeight(height));
#else
    return juce::Font(typeface).withHeight(height);
#endif
}

// The platform's default sans-serif at a height.
inline juce::Font defaultFont(float height)
{
#if ASHFEN_JUCE8
    return juce::Font(juce::FontOptions(height));
#else
    return juce::Font(height);
#endif
}

// A system font by family and style name at a height.
inline juce::Font namedFont(const juce::String& family, const juce::String& style, float height)
{
#if ASHFEN_JUCE8
    return juce::Font(juce::FontOptions(family, style, height));
#else
    return juce::Font(family, style, height);
#endif
}
} // namespace mirva::compat
