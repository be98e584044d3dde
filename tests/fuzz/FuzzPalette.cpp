// The shared settings file ("family.settings") as any plug-in of the maker, an older version or a
// damaged disk may have left it: the theme reads it and builds both palettes from its colour texts,
// then a light/dark switch there and back writes it twice. Nothing may crash or hang, and the file
// the switches wrote must read back to the same palettes (a switch never loses a saved colour)
// unless a colour text is itself XML: the framework's format stores such a value as an element and
// reads it back as that element's text, which need not be the text it was given (whitespace and
// character references change, and with them the hex digits; tests/fuzz/findings/
// settings-xml-value-rewritten). The palette editor only ever stores six hex digits.
#include "fuzz/FuzzSupport.h"
#include "kit/XmlGuard.h"
#include "kit/ui/Theme.h"

#include <cstdint>
#include <cstdlib>

namespace
{
using mirva::ui::Palette;

bool sameTokens(Palette a, Palette b)
{
    if (a.light != b.light)
        return false;
    for (int i = 0; i < mirva::ui::kTokenCount; ++i)
        if (mirva::ui::tokenColour(a, i) != mirva::ui::tokenColour(b, i))
            return false;
    return true;
}

// Some stored colour text of either palette reads as XML.
bool anyXmlColour(const juce::PropertiesFile& settings)
{
    for (const juce::String prefix : {"riso.light.", "riso.dark."})
        for (int i = 0; i < mirva::ui::kTokenCount; ++i)
            if (mirva::parseUntrustedXml(settings.getValue(prefix + mirva::ui::tokenName(i))) != nullptr)
                return true;
    return false;
}

// The copies follow their token, whatever the file held.
bool derivedFollow(const Palette& p)
{
    return p.strongText == p.keyInk && p.trace == p.keyInk && p.fieldFill == p.panel && p.well == p.panel &&
           p.focus == p.teal && p.accent[3] == p.teal && p.pink == p.accent[0] && p.violet == p.accent[1];
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ashfen::fuzz::initialise();
    static mirva::ui::Theme theme; // built once: the typefaces dominate its construction
    const auto file = mirva::ui::Theme::settingsFile();
    file.getParentDirectory().createDirectory();
    if (!file.replaceWithData(data, size))
        std::abort();

    // As a fresh theme would start: nothing held from the previous input.
    theme.settings->clear();
    theme.settings->setNeedsToBeSaved(false);
    theme.reloadSettings();
    theme.light = theme.settings->getBoolValue("light", true);
    const auto light = theme.paletteFor(true);
    const auto dark = theme.paletteFor(false);
    if (!light.light || dark.light || !derivedFollow(light) || !derivedFollow(dark))
        std::abort();

    const bool startedLight = theme.light;
    const bool exact = !anyXmlColour(*theme.settings);
    theme.switchLight();
    theme.switchLight();
    if (theme.light != startedLight || (exact && !sameTokens(theme.palette, startedLight ? light : dark)))
        std::abort();

    // What the switches wrote, read by the next theme.
    theme.settings->clear();
    theme.settings->setNeedsToBeSaved(false);
    theme.reloadSettings();
    if (theme.settings->getBoolValue("light", true) != startedLight)
        std::abort();
    if (exact && (!sameTokens(theme.paletteFor(true), light) || !sameTokens(theme.paletteFor(false), dark)))
        std::abort();
    return 0;
}
