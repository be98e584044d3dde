#include "kit/ui/Theme.h"

#include "kit/AtomicFile.h"
#include "kit/JuceCompat.h"
#include "kit/MakerFolder.h"
#include "kit/Utf8.h"
#include "kit/XmlGuard.h"

#include <BinaryData.h>

#include <vector>

namespace mirva::ui
{
namespace
{
juce::Colour argb(juce::uint32 value) { return juce::Colour(value); }

// The two default columns. Fields that are copies of another are filled by derive().
Palette defaults(bool light)
{
    Palette p;
    if (light)
    {
        p.paper = argb(0xffece5d6);
        p.panel = argb(0xfff7f3ea);
        p.label = argb(0xff45475a);
        p.value = argb(0xff575968);
        p.hint = argb(0xff686770);
        p.selectedText = argb(0xffffffff);
        p.hover = argb(0xffe2dccb);
        p.clear = argb(0x00000000);
        p.optionText = argb(0xff575968);
        p.disabledText = argb(0xffb9b4a8);
        p.grid = argb(0x3d24263a);
        p.accent[0] = argb(0xffff4fa3);
        p.accent[1] = argb(0xff6b52a8);
        p.accent[2] = argb(0xffd9a400);
        p.accentText[0] = argb(0xffc02c6d);
        p.accentText[1] = argb(0xff5e4699);
        p.accentText[2] = argb(0xff8a6800);
        p.accentText[3] = argb(0xff00838a);
        p.keyInk = argb(0xff24263a);
        p.teal = argb(0xff00838a);
        p.yellow = argb(0xffffe04a);
        p.dots = argb(0x4224263a);
    }
    else
    {
        p.paper = argb(0xff121012);
        p.panel = argb(0xff1b181b);
        p.label = argb(0xffbdb7ab);
        p.value = argb(0xffa9a397);
        p.hint = argb(0xff938d81);
        p.selectedText = argb(0xff121012);
        p.hover = argb(0xff332e33);
        p.clear = argb(0x00000000);
        p.optionText = argb(0xffa9a397);
        p.disabledText = argb(0xff5a5550);
        p.grid = argb(0x33ece6d8);
        p.accent[0] = argb(0xffff6db4);
        p.accent[1] = argb(0xffb29cf2);
        p.accent[2] = argb(0xffebcb3c);
        p.accentText[0] = argb(0xffff8fc6);
        p.accentText[1] = argb(0xffbfaef5);
        p.accentText[2] = argb(0xffebcb3c);
        p.accentText[3] = argb(0xff3ec4b6);
        p.keyInk = argb(0xffece6d8);
        p.teal = argb(0xff3ec4b6);
        p.yellow = argb(0xffebcb3c);
        p.dots = argb(0x21ece6d8);
    }
    p.light = light;
    return p;
}

void derive(Palette& p)
{
    p.alertOutline = p.strongText = p.headingText = p.fieldOutline = p.fieldText = p.buttonText = p.arrow =
        p.hoverText = p.trace = p.keyInk;
    p.fieldFill = p.well = p.panel;
    p.focus = p.accent[3] = p.teal;
    p.pink = p.accent[0];
    p.violet = p.accent[1];
    p.selectedText = argb(p.light ? 0xffffffff : 0xff121012);
}

// The tokens with a plain field; "pink" and "violet" (array entries) follow them.
const std::vector<Token>& plainTokens()
{
    static const std::vector<Token> tokens{
        {"paper", &Palette::paper}, {"panel", &Palette::panel}, {"key ink", &Palette::keyInk},
        {"label", &Palette::label}, {"value", &Palette::value}, {"teal", &Palette::teal},
        {"yellow", &Palette::yellow},
    };
    return tokens;
}

// "ff" + the stored text, read as hex: non-digits are skipped and only the last eight digits count,
// so six stored digits give an opaque colour and eight keep their own alpha.
juce::uint32 parseStored(const juce::String& text)
{
    juce::uint32 value = 0;
    for (auto c : "ff" + text)
    {
        const int digit = juce::CharacterFunctions::getHexDigitValue(c);
        if (digit >= 0)
            value = value * 16u + static_cast<juce::uint32>(digit);
    }
    return value;
}

// The settings file's keys and values, read as the framework reads its XML form ("PROPERTIES"
// root, one "VALUE" per key, the value in "val" or as a child element), but without trusting the
// file: the framework's own reader hands the raw bytes to its XML parser, which reads past the end
// of text that is not UTF-8 and hangs or overflows its stack on the shapes XmlGuard refuses. A
// file with any of these is unreadable (false). The binary form is not read: no writer uses it.
// A missing file reads as no keys.
bool readSettings(const juce::File& file, juce::StringPairArray& out)
{
    if (!file.existsAsFile())
        return true;
    juce::MemoryBlock bytes;
    if (!file.loadFileAsData(bytes))
        return false;
    juce::String text;
    if (!textFromUtf8(bytes, text))
        return false;
    const auto xml = parseUntrustedXml(text);
    if (xml == nullptr || !xml->hasTagName("PROPERTIES"))
        return false;
    for (auto* e : xml->getChildWithTagNameIterator("VALUE"))
    {
        const auto name = e->getStringAttribute("name");
        if (name.isEmpty())
            continue;
        auto* child = e->getFirstChildElement();
        const auto value = child != nullptr
                               ? child->toString(juce::XmlElement::TextFormat().singleLine().withoutHeader())
                               : e->getStringAttribute("val");
        out.set(name, value);
    }
    return true;
}

juce::Typeface::Ptr typefaceFrom(const char* data, int size)
{
    return juce::Typeface::createSystemTypefaceFor(data, static_cast<size_t>(size));
}
} // namespace

juce::Colour& tokenColour(Palette& palette, int index)
{
    const auto& tokens = plainTokens();
    if (index >= 0 && index < static_cast<int>(tokens.size()))
        return palette.*(tokens[static_cast<size_t>(index)].field);
    return index == static_cast<int>(tokens.size()) ? palette.accent[0] : palette.accent[1];
}

const char* tokenName(int index)
{
    const auto& tokens = plainTokens();
    if (index >= 0 && index < static_cast<int>(tokens.size()))
        return tokens[static_cast<size_t>(index)].name;
    return index == static_cast<int>(tokens.size()) ? "pink" : "violet";
}

juce::File Theme::settingsFile() { return makerFolder().getChildFile(juce::String("family") + ".settings"); }

Theme::Theme()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "family";
    options.filenameSuffix = ".settings";
    options.folderName = "mirvasound";
    options.osxLibrarySubFolder = "Application Support";
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.millisecondsBeforeSaving = -1; // written only by saveSettings, also when the theme closes
    options.commonToAllUsers = false;
    // The framework's properties file reads its file as soon as it exists, with the readers
    // readSettings() avoids. A file they cannot survive is moved aside first (kept next to it as
    // "family.settings.unreadable"): unreadable, so the defaults apply and the first save writes
    // a new file.
    const auto file = settingsFile();
    juce::StringPairArray ignored(false);
    if (!readSettings(file, ignored))
        file.moveFileTo(file.getSiblingFile(file.getFileName() + ".unreadable"));
    settings = std::make_unique<juce::PropertiesFile>(file, options);
    reloadSettings();

    sans = typefaceFrom(BinaryData::MirvaSans_ttf, BinaryData::MirvaSans_ttfSize);
    serifItalic = typefaceFrom(BinaryData::MirvaSerifItalic_ttf, BinaryData::MirvaSerifItalic_ttfSize);

    reloadSettings();
    light = settings->getBoolValue("light", true);
    palette = paletteFor(light);
}

Theme::~Theme()
{
    if (settings == nullptr)
        return;
    saveSettings();
    // Whatever could not be written stays unwritten: the framework's own save on destruction would
    // put a cut-off file in place on a full disk.
    settings->setNeedsToBeSaved(false);
}

bool Theme::saveSettings()
{
    if (settings == nullptr)
        return false;
    const juce::ScopedLock lock(settings->getLock());
    if (!settings->needsToBeSaved())
        return true;

    // The framework's XML storage: "PROPERTIES" holding one "VALUE" per key with "name" and "val"
    // (a value that is itself XML is stored as the element's child, as the framework does).
    juce::XmlElement doc("PROPERTIES");
    const auto& props = settings->getAllProperties();
    for (int i = 0; i < props.size(); ++i)
    {
        auto* e = doc.createNewChildElement("VALUE");
        e->setAttribute("name", props.getAllKeys()[i]);
        if (auto child = parseUntrustedXml(props.getAllValues()[i]))
            e->addChildElement(child.release());
        else
            e->setAttribute("val", props.getAllValues()[i]);
    }

    const auto file = settings->getFile();
    if (file.isDirectory() || !makeFolder(file.getParentDirectory()))
        return false;
    juce::MemoryOutputStream text;
    doc.writeTo(text, {});
    if (!replaceFile(file, text))
        return false;
    settings->setNeedsToBeSaved(false);
    return true;
}

Palette Theme::paletteFor(bool lightKind) const
{
    auto p = defaults(lightKind);
    const juce::String prefix = lightKind ? "riso.light." : "riso.dark.";
    for (int i = 0; i < kTokenCount; ++i)
    {
        const auto key = prefix + tokenName(i);
        if (settings != nullptr && settings->containsKey(key))
            tokenColour(p, i) = argb(parseStored(settings->getValue(key)));
    }
    derive(p);
    return p;
}

juce::Font Theme::font(float height) const
{
    return sans != nullptr ? compat::fontOn(sans, height) : compat::defaultFont(height);
}

juce::Font Theme::titleFont(float height) const
{
    return serifItalic != nullptr ? compat::fontOn(serifItalic, height)
                                  : compat::namedFont("Times New Roman", "Italic", height);
}

bool Theme::reloadSettings()
{
    juce::StringPairArray read(false); // keys compare case-sensitively
    if (!readSettings(settings->getFile(), read))
        return false;
    const juce::ScopedLock sl(settings->getLock());
    settings->getAllProperties().addArray(read);
    return true;
}

void Theme::switchLight()
{
    reloadSettings();
    light = !light;
    settings->setValue("light", light);
    saveSettings();
    palette = paletteFor(light);
}
} // namespace mirva::ui
