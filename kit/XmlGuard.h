// Parsing XML that came from outside (host states, patch files, the shared settings file) without
// handing the framework's parser the shapes of text it cannot survive:
// - very deep nesting, which it recurses into (once per open element) until the stack overflows;
// - a processing instruction ("<?…?>") inside an element before text, on which its child loop
//   rolls back to the instruction and spins for ever;
// - a document type declaration, whose entities it expands recursively (an entity that names
//   itself recurses without end), and any entity other than the five named ones and character
//   references: the reader takes the text up to the next ';' as the name of an unknown one, past a
//   closing quote, and parses a name that begins with '<' as elements;
// - text so large that the element tree built from it would take an unbounded share of memory;
// - an element with a great many attributes: the framework finds an attribute by walking a list
//   from its start (the value tree, reading an element, does so for each one in turn), so the time
//   grows with the square of their number, minutes for a hundred thousand.
// None of these occurs in a state, patch or settings file this plug-in (or any framework writer)
// produces; such text is refused as malformed. A wide document of many elements side by side is
// fine: only the depth counts, and the text's size.
//
// The depth is found by a scan that reads tags, comments, CDATA sections, entities and quoted
// attribute values as the reader does, up to the end of the root element (the reader stops
// there). Text the reader would take for an error is refused by the scan too: the reader reads on
// past an error, and the scan must not guess how.
#pragma once

#include <juce_core/juce_core.h>

#include <cstring>
#include <memory>

namespace mirva
{
// Patches, states and the settings file are a few levels deep; the limit only has to stop the
// runaway recursion, well inside the smallest stack a host gives its threads.
constexpr int kMaxXmlDepth = 64;
// A patch or state is a few kilobytes; a megabyte holds several thousand elements and keeps the
// tree built from any text in the tens of megabytes.
constexpr size_t kMaxXmlBytes = 1 << 20;
// A patch's root carries a handful of attributes, every other element two.
constexpr int kMaxXmlAttributes = 256;

namespace detail
{
using Chars = juce::String::CharPointerType;

inline bool startsWith(Chars p, const char* text)
{
    return p.compareUpTo(juce::CharPointer_ASCII(text), (int)std::strlen(text)) == 0;
}

// Steps p past the first occurrence of end, or returns false when there is none.
inline bool skipPast(Chars& p, const char* end)
{
    const int at = p.indexOf(juce::CharPointer_ASCII(end));
    if (at < 0)
        return false;
    p += at + (int)std::strlen(end);
    return true;
}

// The reader's name characters: ASCII letters, digits, '_', '-', ':', '.', and above U+009F
// whatever the C library calls a letter or digit.
inline bool isNameChar(juce::juce_wchar c)
{
    if (c < 128)
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
               c == '-' || c == ':' || c == '.';
    return c >= 160 && juce::CharacterFunctions::isLetterOrDigit(c);
}

inline void skipName(Chars& p)
{
    while (isNameChar(*p))
        ++p;
}

// White space and comments, as the reader skips them between the parts of a tag and before the
// root. False for a comment that does not end.
inline bool skipSpace(Chars& p)
{
    for (;;)
    {
        p.incrementToEndOfWhitespace();
        if (!startsWith(p, "<!--"))
            return true;
        p += 4;
        if (!skipPast(p, "-->"))
            return false;
    }
}

// Steps p over an entity that starts at the '&' it points at, as the reader takes it, or returns
// false when the entity is not one the reader expands on its own: "amp", "quot", "apos", "lt",
// "gt" (in any case), "#" and 1 to 12 digits, "#x" and 1 to 8 hex digits, each ending in ';'.
inline bool skipEntity(Chars& p)
{
    ++p; // '&'
    for (const char* name : {"amp;", "quot;", "apos;", "lt;", "gt;"})
    {
        const int n = (int)std::strlen(name);
        if (p.compareIgnoreCaseUpTo(juce::CharPointer_ASCII(name), n) == 0)
        {
            p += n;
            return true;
        }
    }
    if (*p != '#')
        return false;
    ++p;
    const bool hex = *p == 'x' || *p == 'X';
    if (hex)
        ++p;
    int digits = 0;
    for (; hex ? juce::CharacterFunctions::getHexDigitValue(*p) >= 0 : (*p >= '0' && *p <= '9'); ++p)
        ++digits;
    if (digits == 0 || digits > (hex ? 8 : 12) || *p != ';')
        return false;
    ++p;
    return true;
}

// Reads the rest of an opening tag (p just past its '<') as the reader does: the name, then
// attributes (name, '=', quoted value, with white space and comments between; at most
// kMaxXmlAttributes), up to '>' (the
// element stays open: open is true) or "/>". False for anything else: the reader takes that for
// an error but reads on past it, so the scan must not guess how.
inline bool skipOpeningTag(Chars& p, bool& open)
{
    if (!isNameChar(*p) && !skipSpace(p))
        return false;
    if (!isNameChar(*p))
        return false;
    skipName(p);
    for (int attributes = 0;; ++attributes)
    {
        if (attributes > kMaxXmlAttributes || !skipSpace(p))
            return false;
        if (*p == '/' && p[1] == '>')
        {
            p += 2;
            open = false;
            return true;
        }
        if (*p == '>')
        {
            ++p;
            open = true;
            return true;
        }
        if (!isNameChar(*p))
            return false;
        skipName(p);
        if (!skipSpace(p) || *p != '=')
            return false;
        ++p;
        if (!skipSpace(p))
            return false;
        const auto quote = *p;
        if (quote != '"' && quote != '\'')
            return false;
        for (++p; *p != quote;)
        {
            if (*p == 0)
                return false;
            if (*p == '&')
            {
                if (!skipEntity(p))
                    return false;
            }
            else
            {
                ++p;
            }
        }
        ++p;
    }
}
} // namespace detail

// True when the text, up to the end of its root element, has none of the shapes above.
inline bool isSafeToParseXml(const juce::String& text)
{
    using namespace detail;
    if (text.getNumBytesAsUTF8() > kMaxXmlBytes)
        return false;
    auto p = text.getCharPointer();
    // One leading declaration is the only processing instruction allowed.
    if (!skipSpace(p))
        return false;
    if (startsWith(p, "<?") && !skipPast(p, "?>"))
        return false;
    if (!skipSpace(p) || *p != '<')
        return false;
    // From here p is at a '<' inside the root element (or at its start, depth 0).
    for (int depth = 0;;)
    {
        ++p;
        if (*p == '/')
        {
            // The reader ends the element it is in at the next '>', whatever the tag names.
            if (depth == 0 || !skipPast(p, ">"))
                return false;
            if (--depth == 0)
                return true;
        }
        else if (*p == '!' || *p == '?')
        {
            // Inside the root only comments and CDATA sections; an instruction or a declaration
            // is refused.
            const bool comment = startsWith(p, "!--");
            if (depth == 0 || !(comment || startsWith(p, "![CDATA[")) || !skipPast(p, comment ? "-->" : "]]>"))
                return false;
        }
        else
        {
            bool open = false;
            if (!skipOpeningTag(p, open))
                return false;
            if (!open && depth == 0)
                return true;
            if (open && ++depth > kMaxXmlDepth)
                return false;
        }
        // The text up to the next tag.
        while (*p != '<')
        {
            if (*p == 0)
                return false; // the root does not end
            if (*p == '&')
            {
                if (!skipEntity(p))
                    return false;
            }
            else
            {
                ++p;
            }
        }
    }
}

inline std::unique_ptr<juce::XmlElement> parseUntrustedXml(const juce::String& text)
{
    if (!isSafeToParseXml(text))
        return nullptr;
    return juce::parseXML(text);
}
} // namespace mirva
