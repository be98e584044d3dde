// Numbers read from texts that come from outside (typed into a knob or a host's parameter box):
// the framework's own reader, minus its integer overflow. JUCE 7.0.5's String::getDoubleValue
// accumulates an exponent's digits in an int ("1e-4444444444" overflows it, undefined behaviour).
#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <limits>
#include <string>

namespace mirva
{
// The leading number of a text as the framework reads it: white space, a sign, digits with at most
// one decimal point, an exponent ("e", a sign, digits), or "inf" after the sign; anything else ends
// the number, and a text without one reads 0. The exponent is held at 1000, where the reading is
// infinity or zero anyway. "nan" is no number here and reads 0 like any other word.
inline double leadingNumber(const juce::String& text)
{
    auto p = text.getCharPointer();
    p.incrementToEndOfWhitespace();
    std::string number;
    if (*p == '-' || *p == '+')
        number += static_cast<char>(p.getAndAdvance());
    if (p.compareIgnoreCaseUpTo(juce::CharPointer_ASCII("inf"), 3) == 0)
        return number == "-" ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();

    for (bool point = false;;)
    {
        const auto c = *p;
        if (c >= '0' && c <= '9')
            number += static_cast<char>(c);
        else if (c == '.' && !point)
        {
            number += '.';
            point = true;
        }
        else
            break;
        ++p;
    }

    if (*p == 'e' || *p == 'E')
    {
        ++p;
        const bool negative = *p == '-';
        if (*p == '-' || *p == '+')
            ++p;
        int exponent = 0;
        bool digits = false;
        for (; *p >= '0' && *p <= '9'; ++p, digits = true)
            exponent = std::min(exponent * 10 + static_cast<int>(*p - '0'), 1000);
        if (digits)
            number += (negative ? "e-" : "e") + std::to_string(exponent);
    }
    return juce::String(number).getDoubleValue();
}
} // namespace mirva
