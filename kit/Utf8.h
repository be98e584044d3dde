// Strict UTF-8 check for bytes from outside (host states, patch files, command lines) before they
// become framework strings: those must hold valid UTF-8, and one that does not is read past its end.
// JUCE's own CharPointer_UTF8::isValidString lets overlong forms through ("\xC0\x80" is a hidden
// zero that splits the string's length from its bytes), so this follows RFC 3629 to the letter:
// shortest forms only, no surrogates, nothing above U+10FFFF. A zero byte is invalid here too.
#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstring>

namespace mirva
{
inline bool isValidUtf8(const char* text, std::size_t size)
{
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    for (std::size_t i = 0; i < size;)
    {
        const unsigned c = s[i];
        if (c == 0)
            return false;
        if (c < 0x80)
        {
            ++i;
            continue;
        }
        std::size_t extra = 0;
        unsigned lo = 0x80, hi = 0xBF; // allowed range of the first continuation byte
        if (c >= 0xC2 && c <= 0xDF)
            extra = 1;
        else if (c >= 0xE0 && c <= 0xEF)
        {
            extra = 2;
            if (c == 0xE0)
                lo = 0xA0;
            else if (c == 0xED)
                hi = 0x9F;
        }
        else if (c >= 0xF0 && c <= 0xF4)
        {
            extra = 3;
            if (c == 0xF0)
                lo = 0x90;
            else if (c == 0xF4)
                hi = 0x8F;
        }
        else
            return false;
        if (i + extra >= size)
            return false;
        if (s[i + 1] < lo || s[i + 1] > hi)
            return false;
        for (std::size_t k = 2; k <= extra; ++k)
            if ((s[i + k] & 0xC0) != 0x80)
                return false;
        i += extra + 1;
    }
    return true;
}

// Bytes read from a file or the network as a framework string: a leading byte-order mark is skipped,
// and bytes that are not valid UTF-8 give false with `out` untouched.
inline bool textFromUtf8(const juce::MemoryBlock& bytes, juce::String& out)
{
    const auto* text = static_cast<const char*>(bytes.getData());
    std::size_t size = bytes.getSize();
    if (size >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0)
    {
        text += 3;
        size -= 3;
    }
    if (!isValidUtf8(text, size))
        return false;
    out = juce::String::fromUTF8(text, static_cast<int>(size));
    return true;
}
} // namespace mirva
