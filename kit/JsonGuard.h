// Parsing JSON that came from outside (the maker's version feed, the update cache every plug-in of
// the maker writes) without handing the framework's parser what it cannot survive. JUCE 7.0.5's
// JSON reader adds up a number's whole part in a 64-bit integer without a check (a 20-digit number
// overflows it, undefined behaviour; so does a shorter one after a minus and a character that is no
// digit, which it takes as one), reads an exponent into an int the same way, and recurses once per
// nesting level, as its writer does. No feed or cache holds such text; it is refused as
// malformed, like any other text that is not JSON.
#pragma once

#include <juce_core/juce_core.h>

namespace mirva
{
// The feed is one object of strings and the cache two levels of it.
constexpr int kMaxJsonDepth = 64;
// Digits of a number's whole part that always fit the reader's 64-bit accumulator.
constexpr int kMaxJsonWholeDigits = 18;
// Digits of an exponent that always fit its int.
constexpr int kMaxJsonExponentDigits = 9;

inline bool isSafeToParseJson(const juce::String& text)
{
    auto p = text.getCharPointer();
    const auto isDigit = [](juce::juce_wchar c) { return c >= '0' && c <= '9'; };
    int depth = 0;
    while (!p.isEmpty())
    {
        const auto c = p.getAndAdvance();
        if (c == '"' || c == '\'')
        {
            // Skip the string (the reader takes both quotes): a backslash escapes the next character.
            while (!p.isEmpty())
            {
                const auto s = p.getAndAdvance();
                if (s == c)
                    break;
                if (s == '\\' && !p.isEmpty())
                    ++p;
            }
        }
        else if (c == '[' || c == '{')
        {
            if (++depth > kMaxJsonDepth)
                return false;
        }
        else if (c == ']' || c == '}')
        {
            --depth;
        }
        else if (c == '-' || isDigit(c))
        {
            // The reader takes whatever follows a minus (after white space) as the first digit, so
            // a minus must be followed by one.
            if (c == '-')
            {
                p.incrementToEndOfWhitespace();
                if (!isDigit(*p))
                    return false;
                ++p;
            }
            int whole = 1;
            for (; isDigit(*p); ++p)
                if (++whole > kMaxJsonWholeDigits)
                    return false;
            if (*p == '.')
                for (++p; isDigit(*p); ++p) {}
            if (*p == 'e' || *p == 'E')
            {
                ++p;
                if (*p == '+' || *p == '-')
                    ++p;
                for (int digits = 0; isDigit(*p); ++p)
                    if (++digits > kMaxJsonExponentDigits)
                        return false;
            }
        }
    }
    return true;
}
} // namespace mirva
