// The theme's palettes against the light and dark columns, the saved-colour parsing, the tokens,
// the fonts and the shared settings file, each in a temporary home folder.
#include "kit/MakerFolder.h"
#include "kit/ui/Theme.h"
#include "support/ScopedHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
using mirva::ui::Palette;
using mirva::ui::Theme;
using Field = juce::Colour Palette::*;

std::string hex(juce::Colour c) { return c.toString().toStdString(); }

// Every colour of the record with its light and dark values, written out independently of the code.
// Copies ("= keyInk" and the like) are listed with the value they must come out as.
struct Expected
{
    const char* name;
    std::function<juce::Colour&(Palette&)> get;
    juce::uint32 light, dark;
};

#define FIELD(f) [](Palette& p) -> juce::Colour& { return p.f; }
const std::vector<Expected>& columns()
{
    static const std::vector<Expected> table{
        {"paper", FIELD(paper), 0xffece5d6, 0xff121012},
        {"panel", FIELD(panel), 0xfff7f3ea, 0xff1b181b},
        {"alertOutline", FIELD(alertOutline), 0xff24263a, 0xffece6d8},
        {"strongText", FIELD(strongText), 0xff24263a, 0xffece6d8},
        {"headingText", FIELD(headingText), 0xff24263a, 0xffece6d8},
        {"label", FIELD(label), 0xff45475a, 0xffbdb7ab},
        {"value", FIELD(value), 0xff575968, 0xffa9a397},
        {"hint", FIELD(hint), 0xff686770, 0xff938d81},
        {"fieldFill", FIELD(fieldFill), 0xfff7f3ea, 0xff1b181b},
        {"fieldOutline", FIELD(fieldOutline), 0xff24263a, 0xffece6d8},
        {"fieldText", FIELD(fieldText), 0xff24263a, 0xffece6d8},
        {"buttonText", FIELD(buttonText), 0xff24263a, 0xffece6d8},
        {"arrow", FIELD(arrow), 0xff24263a, 0xffece6d8},
        {"focus", FIELD(focus), 0xff00838a, 0xff3ec4b6},
        {"selectedText", FIELD(selectedText), 0xffffffff, 0xff121012},
        {"hover", FIELD(hover), 0xffe2dccb, 0xff332e33},
        {"hoverText", FIELD(hoverText), 0xff24263a, 0xffece6d8},
        {"trace", FIELD(trace), 0xff24263a, 0xffece6d8},
        {"clear", FIELD(clear), 0x00000000, 0x00000000},
        {"optionText", FIELD(optionText), 0xff575968, 0xffa9a397},
        {"disabledText", FIELD(disabledText), 0xffb9b4a8, 0xff5a5550},
        {"well", FIELD(well), 0xfff7f3ea, 0xff1b181b},
        {"grid", FIELD(grid), 0x3d24263a, 0x33ece6d8},
        {"accent0", FIELD(accent[0]), 0xffff4fa3, 0xffff6db4},
        {"accent1", FIELD(accent[1]), 0xff6b52a8, 0xffb29cf2},
        {"accent2", FIELD(accent[2]), 0xffd9a400, 0xffebcb3c},
        {"accent3", FIELD(accent[3]), 0xff00838a, 0xff3ec4b6},
        {"accentText0", FIELD(accentText[0]), 0xffc02c6d, 0xffff8fc6},
        {"accentText1", FIELD(accentText[1]), 0xff5e4699, 0xffbfaef5},
        {"accentText2", FIELD(accentText[2]), 0xff8a6800, 0xffebcb3c},
        {"accentText3", FIELD(accentText[3]), 0xff00838a, 0xff3ec4b6},
        {"keyInk", FIELD(keyInk), 0xff24263a, 0xffece6d8},
        {"teal", FIELD(teal), 0xff00838a, 0xff3ec4b6},
        {"pink", FIELD(pink), 0xffff4fa3, 0xffff6db4},
        {"violet", FIELD(violet), 0xff6b52a8, 0xffb29cf2},
        {"yellow", FIELD(yellow), 0xffffe04a, 0xffebcb3c},
        {"dots", FIELD(dots), 0x4224263a, 0x21ece6d8},
    };
    return table;
}
#undef FIELD

// Writes keys into the shared settings file the way another plug-in of the maker would.
void store(std::initializer_list<std::pair<const char*, const char*>> values)
{
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.millisecondsBeforeSaving = -1;
    juce::PropertiesFile file(Theme::settingsFile(), options);
    for (const auto& [key, value] : values)
        file.setValue(key, value);
    ASSERT_TRUE(file.saveIfNeeded());
}

struct ThemeTest : ::testing::Test
{
    ashfen::testing::ScopedHome home;
};

TEST_F(ThemeTest, NoSettingsFileGivesExactlyTheDefaultColumns)
{
    Theme theme;
    EXPECT_TRUE(theme.light);
    EXPECT_TRUE(theme.palette.light);
    for (const bool light : {true, false})
    {
        auto built = theme.paletteFor(light);
        EXPECT_EQ(built.light, light);
        for (const auto& e : columns())
        {
            SCOPED_TRACE(std::string(e.name) + (light ? " light" : " dark"));
            EXPECT_EQ(hex(e.get(built)), hex(juce::Colour(light ? e.light : e.dark)));
            if (light)
                EXPECT_EQ(hex(e.get(theme.palette)), hex(juce::Colour(e.light)));
        }
    }
    EXPECT_FALSE(Theme::settingsFile().exists()) << "building the theme must not write the file";
}

TEST_F(ThemeTest, SettingsFileLivesInTheMakerFolder)
{
    EXPECT_EQ(Theme::settingsFile(), mirva::makerFolder().getChildFile("family.settings"));
    EXPECT_TRUE(Theme::settingsFile().isAChildOf(home.root));
}

// A saved colour: the key, the stored text, and what the token's field and all its copies become.
struct StoredCase
{
    const char* name;
    const char* key;
    const char* text;
    bool light;                      // which palette the key belongs to
    juce::uint32 expected;           // the colour the stored text parses to
    std::vector<const char*> fields; // the fields that must take it (the token and its copies)
};

// Keeps the test names ctest sees stable (the default prints the record's bytes).
void PrintTo(const StoredCase& c, std::ostream* os) { *os << c.name; }

class StoredColour : public ThemeTest, public ::testing::WithParamInterface<StoredCase>
{
};

TEST_P(StoredColour, ChangesTheTokenAndItsCopiesInOnePaletteOnly)
{
    const auto& c = GetParam();
    store({{c.key, c.text}});
    Theme theme;
    for (const bool light : {true, false})
    {
        auto built = theme.paletteFor(light);
        for (const auto& e : columns())
        {
            SCOPED_TRACE(std::string(e.name) + (light ? " light" : " dark"));
            const bool changed = light == c.light && std::find_if(c.fields.begin(), c.fields.end(), [&](auto* f)
                                                                  { return std::string(f) == e.name; }) !=
                                                         c.fields.end();
            const auto want = changed ? c.expected : (light ? e.light : e.dark);
            EXPECT_EQ(hex(e.get(built)), hex(juce::Colour(want)));
        }
    }
}

const std::vector<const char*> kKeyInkFields{"keyInk",    "alertOutline", "strongText", "headingText",
                                             "fieldOutline", "fieldText", "buttonText", "arrow",
                                             "hoverText", "trace"};

INSTANTIATE_TEST_SUITE_P(
    Theme, StoredColour,
    ::testing::Values(
        StoredCase{"LightKeyInk", "riso.light.key ink", "123456", true, 0xff123456, kKeyInkFields},
        StoredCase{"DarkKeyInk", "riso.dark.key ink", "654321", false, 0xff654321, kKeyInkFields},
        StoredCase{"DarkPink", "riso.dark.pink", "a1b2c3", false, 0xffa1b2c3, {"accent0", "pink"}},
        StoredCase{"LightViolet", "riso.light.violet", "102030", true, 0xff102030, {"accent1", "violet"}},
        StoredCase{"LightPanel", "riso.light.panel", "0a0b0c", true, 0xff0a0b0c, {"panel", "fieldFill", "well"}},
        StoredCase{"DarkTeal", "riso.dark.teal", "112233", false, 0xff112233, {"teal", "focus", "accent3"}},
        StoredCase{"MixedCase", "riso.light.paper", "AbCdEf", true, 0xffabcdef, {"paper"}},  // mixed case
        StoredCase{"EightDigitsKeepAlpha", "riso.light.yellow", "80123456", true, 0x80123456, {"yellow"}}, // own alpha
        StoredCase{"NonDigitsSkipped", "riso.light.label", "12 34-5g6", true, 0xff123456, {"label"}},  // non-digits skipped
        StoredCase{"EmptyText", "riso.light.value", "", true, 0x000000ff, {"value"}},          // "ff" alone
        StoredCase{"FiveDigits", "riso.dark.paper", "12345", false, 0x0ff12345, {"paper"}},      // alpha 0f
        StoredCase{"FourDigits", "riso.dark.panel", "1234", false, 0x00ff1234, {"panel", "fieldFill", "well"}}, // alpha 00
        StoredCase{"KeyCaseMatters", "riso.light.Key ink", "123456", true, 0, {}},                  // keys are case-sensitive
        StoredCase{"KeyNeedsTheSpace", "riso.light.keyink", "123456", true, 0, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Tokens, NamesAndFieldsInTheirFixedOrder)
{
    Palette p;
    const std::vector<std::pair<const char*, juce::Colour*>> expected{
        {"paper", &p.paper}, {"panel", &p.panel}, {"key ink", &p.keyInk},  {"label", &p.label},
        {"value", &p.value}, {"teal", &p.teal},   {"yellow", &p.yellow},   {"pink", &p.accent[0]},
        {"violet", &p.accent[1]}};
    ASSERT_EQ(static_cast<int>(expected.size()), mirva::ui::kTokenCount);
    for (int i = 0; i < mirva::ui::kTokenCount; ++i)
    {
        EXPECT_STREQ(mirva::ui::tokenName(i), expected[static_cast<size_t>(i)].first);
        EXPECT_EQ(&mirva::ui::tokenColour(p, i), expected[static_cast<size_t>(i)].second);
    }
    EXPECT_STREQ(mirva::ui::tokenName(9), "violet");
    EXPECT_STREQ(mirva::ui::tokenName(40), "violet");
    EXPECT_EQ(&mirva::ui::tokenColour(p, 12), &p.accent[1]);
}

TEST_F(ThemeTest, SwitchingTwiceWritesLightTwiceAndEndsWhereItStarted)
{
    Theme theme;
    const auto readLight = []
    {
        auto xml = juce::parseXML(Theme::settingsFile());
        EXPECT_NE(xml, nullptr);
        if (xml == nullptr)
            return juce::String("missing");
        EXPECT_TRUE(xml->hasTagName("PROPERTIES"));
        for (auto* value : xml->getChildWithTagNameIterator("VALUE"))
            if (value->getStringAttribute("name") == "light")
                return value->getStringAttribute("val");
        return juce::String("missing");
    };

    theme.switchLight();
    EXPECT_FALSE(theme.light);
    EXPECT_FALSE(theme.palette.light);
    EXPECT_EQ(hex(theme.palette.paper), "ff121012");
    EXPECT_EQ(readLight(), "0") << "written at once, not on a timer";

    theme.switchLight();
    EXPECT_TRUE(theme.light);
    EXPECT_EQ(hex(theme.palette.paper), "ffece5d6");
    EXPECT_EQ(readLight(), "1");
}

TEST_F(ThemeTest, SavedDarkChoiceIsWhereTheNextThemeStarts)
{
    store({{"light", "0"}, {"riso.dark.teal", "445566"}});
    Theme theme;
    EXPECT_FALSE(theme.light);
    EXPECT_FALSE(theme.palette.light);
    EXPECT_EQ(hex(theme.palette.teal), "ff445566");
    EXPECT_EQ(hex(theme.palette.selectedText), "ff121012");
}

TEST_F(ThemeTest, TwoThemesSeeEachOthersSavedChangesAfterAReload)
{
    Theme a, b;
    a.settings->setValue("riso.dark.teal", "445566");
    ASSERT_TRUE(a.settings->saveIfNeeded());

    // b's switch reloads first, so the dark palette it switches to carries a's colour.
    b.switchLight();
    EXPECT_FALSE(b.light);
    EXPECT_EQ(hex(b.palette.teal), "ff445566");

    // ...and a, on its next reload, sees b's saved choice.
    a.reloadSettings();
    EXPECT_FALSE(a.settings->getBoolValue("light", true));
    EXPECT_EQ(hex(a.paletteFor(false).teal), "ff445566");
}

TEST_F(ThemeTest, UnsavedEditsAreWrittenWhenTheThemeCloses)
{
    {
        Theme theme;
        theme.settings->setValue("riso.light.teal", "010203");
        EXPECT_FALSE(Theme::settingsFile().exists()) << "no save before destruction";
    }
    Theme again;
    EXPECT_EQ(hex(again.palette.teal), "ff010203");
}

// Settings files another plug-in or a damaged disk may leave that the framework's own reader cannot
// survive: bytes that are not UTF-8 (its XML reader ran past the end of the text), an instruction
// before text inside the root (its parser spun for ever as the editor opened) and nesting deep
// enough to overflow the stack.
// Each counts as unreadable: found as the theme is built it is moved aside (the framework's file
// object would read it as it is made), found later it is refused; the defaults apply either way, and
// switching there and back writes a good file.
TEST_F(ThemeTest, SettingsFilesTheFrameworkCannotReadCountAsUnreadable)
{
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n";
    const std::string teal = "  <VALUE name=\"riso.light.teal\" val=\"102030\"/>\n";
    std::string deep;
    for (int i = 0; i < 3000; ++i)
        deep += "<a>";
    const std::pair<const char*, std::string> cases[] = {
        {"overlong zero", head + teal + "  <VALUE name=\"riso.light.paper\" val=\"ab\xC0\x80" "cdef\"/>\n</PROPERTIES>\n"},
        {"cut sequence", head + teal + "  <VALUE name=\"riso.light.pa\xE2\x82\"/>\n</PROPERTIES>\n"},
        {"instruction before text", head + "  <?x?>text\n" + teal + "</PROPERTIES>\n"},
        {"deep nesting", head + teal + deep},
    };
    for (const auto& [what, text] : cases)
    {
        SCOPED_TRACE(what);
        const auto file = Theme::settingsFile();
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE(file.replaceWithData(text.data(), text.size()));

        Theme theme;
        EXPECT_TRUE(theme.light);
        EXPECT_EQ(hex(theme.palette.teal), "ff00838a") << "nothing read from the file";
        EXPECT_FALSE(file.exists());
        juce::MemoryBlock aside;
        ASSERT_TRUE(file.getSiblingFile("family.settings.unreadable").loadFileAsData(aside));
        EXPECT_EQ(aside, juce::MemoryBlock(text.data(), text.size())) << "kept as it was";

        ASSERT_TRUE(file.replaceWithData(text.data(), text.size()));
        EXPECT_FALSE(theme.reloadSettings());
        EXPECT_EQ(hex(theme.paletteFor(true).teal), "ff00838a");

        theme.switchLight();
        theme.switchLight();
        Theme next;
        EXPECT_TRUE(next.reloadSettings());
        EXPECT_TRUE(next.light);
    }
}

// The checked reader reads what the framework's reader reads: a value in "val" or as a child
// element, a byte-order mark, keys that differ only in case kept apart, and a key the file lacks
// left as it was.
TEST_F(ThemeTest, ReloadReadsTheFrameworksXmlForm)
{
    Theme theme;
    theme.settings->setValue("riso.dark.yellow", "abcdef");
    const std::string text = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                             "  <VALUE name=\"riso.light.teal\" val=\"102030\"/>\n"
                             "  <VALUE name=\"riso.light.Teal\" val=\"405060\"/>\n"
                             "  <VALUE name=\"other.layout\"><box w=\"3\"/></VALUE>\n"
                             "  <VALUE name=\"\" val=\"ignored\"/>\n</PROPERTIES>\n";
    Theme::settingsFile().getParentDirectory().createDirectory();
    ASSERT_TRUE(Theme::settingsFile().replaceWithData(text.data(), text.size()));
    ASSERT_TRUE(theme.reloadSettings());
    EXPECT_EQ(theme.settings->getValue("riso.light.teal"), "102030");
    EXPECT_EQ(theme.settings->getValue("riso.light.Teal"), "405060");
    EXPECT_EQ(theme.settings->getValue("other.layout"), "<box w=\"3\"/>");
    EXPECT_EQ(theme.settings->getValue("riso.dark.yellow"), "abcdef");
    EXPECT_EQ(hex(theme.paletteFor(true).teal), "ff102030");
}

TEST_F(ThemeTest, FontsUseTheEmbeddedTypefaces)
{
    Theme theme;
    ASSERT_NE(theme.sans, nullptr);
    ASSERT_NE(theme.serifItalic, nullptr);
    EXPECT_EQ(theme.sans->getName(), "Inter");
    EXPECT_EQ(theme.serifItalic->getName(), "Instrument Serif");

    const auto sans = theme.font(13.0f);
    EXPECT_FLOAT_EQ(sans.getHeight(), 13.0f);
    EXPECT_EQ(sans.getTypefacePtr(), theme.sans);
    const auto title = theme.titleFont(20.8f);
    EXPECT_FLOAT_EQ(title.getHeight(), 20.8f);
    EXPECT_EQ(title.getTypefacePtr(), theme.serifItalic);
}

TEST_F(ThemeTest, FontsFallBackWhenTheTypefacesAreMissing)
{
    Theme theme;
    theme.sans = nullptr;
    theme.serifItalic = nullptr;
    EXPECT_FLOAT_EQ(theme.font(11.0f).getHeight(), 11.0f);
    const auto title = theme.titleFont(15.0f);
    EXPECT_FLOAT_EQ(title.getHeight(), 15.0f);
    EXPECT_EQ(title.getTypefaceName(), "Times New Roman");
    EXPECT_EQ(title.getTypefaceStyle(), "Italic");
}
} // namespace
