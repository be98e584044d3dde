// Parsing XML that came from outside (host states, patch files) without handing the framework's
// parser the two shapes of text it cannot survive: very deep nesting, which it recurses into until
// the stack overflows, and a processing instruction ("<?…?>") inside an element before text, on
// which its child loop rolls back to the instruction and spins for ever. Neither occurs in a state
// or patch this plug-in (or any framework writer) produces; such text is refused as malformed.
#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace mirva
{
// A patch holds 71 elements; the limit only has to stop the runaway recursion.
constexpr int kMaxXmlTags = 1024;

inline bool isSafeToParseXml(const juce::String& text)
{
    auto p = text.getCharPointer();
    p.incrementToEndOfWhitespace();
    // One leading declaration is the only processing instruction allowed.
    if (p.compareUpTo(juce::CharPointer_ASCII("<?"), 2) == 0)
    {
        const int end = p.indexOf(juce::CharPointer_ASCII("?>"));
        if (end < 0)
            return false;
        p += end + 2;
    }
    int tags = 0;
    while (!p.isEmpty())
    {
        if (p.getAndAdvance() != '<')
            continue;
        if (*p == '?' || (*p != '/' && ++tags > kMaxXmlTags))
            return false;
    }
    return true;
}

inline std::unique_ptr<juce::XmlElement> parseUntrustedXml(const juce::String& text)
{
    if (!isSafeToParseXml(text))
        return nullptr;
    return juce::parseXML(text);
}
} // namespace mirva
