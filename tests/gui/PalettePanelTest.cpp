// The palette editor on the real shared settings file in a throw-away home: rows and layout, the
// hex input filter, live edits into the settings and the palette, save, reset and fill.
#include "gui/ControlFixture.h"
#include "kit/ui/PalettePanel.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
using ashfen::testing::near;
using ashfen::testing::snapshot;
using mirva::ui::PalettePanel;

struct PaletteTest : ashfen::testing::ControlTest
{
    std::unique_ptr<PalettePanel> panel;
    int changes = 0;

    void SetUp() override
    {
        ControlTest::SetUp();
        panel = std::make_unique<PalettePanel>(theme);
        panel->setSize(536, 185);
        panel->onChange = [this] { ++changes; };
    }
    void TearDown() override
    {
        panel.reset();
        ControlTest::TearDown();
    }

    juce::TextEditor& field(bool light, int token)
    {
        return *(light ? panel->lightFields : panel->darkFields)[static_cast<size_t>(token)];
    }

    // Key presses as the keyboard gives them, each followed by the change message it posts.
    static void type(juce::TextEditor& f, const juce::String& keys)
    {
        for (auto c : keys)
        {
            f.keyPressed(juce::KeyPress(static_cast<int>(c), {}, c));
            pump();
        }
    }
    static void press(juce::TextEditor& f, int keyCode)
    {
        f.keyPressed(juce::KeyPress(keyCode));
        pump();
    }
    static void retype(juce::TextEditor& f, const juce::String& keys)
    {
        f.selectAll();
        type(f, keys);
    }

    juce::String stored(const juce::String& key) const { return theme.settings->getValue(key); }

    // The "riso." keys of the settings file on disk.
    static juce::StringArray savedRisoKeys()
    {
        juce::StringArray keys;
        if (auto xml = juce::parseXML(mirva::ui::Theme::settingsFile()))
            for (auto* value : xml->getChildIterator())
                if (value->getStringAttribute("name").startsWith("riso."))
                    keys.add(value->getStringAttribute("name"));
        return keys;
    }

    // The centre of a token's dark or light swatch, in panel pixels.
    juce::Colour swatchColour(const juce::Image& image, bool light, int token) const
    {
        const auto r = panel->rowBounds(token);
        return image.getPixelAt(r.getX() + (light ? 206 : 130) + 6, r.getCentreY());
    }

    static juce::String hex(juce::Colour c) { return c.toDisplayString(false).toLowerCase(); }
};

TEST_F(PaletteTest, RowsAndLayout)
{
    // 536 wide: columns of 260, five rows of 20 from y = 36 on the left, four on the right.
    const juce::Rectangle<int> rows[] = {{8, 36, 252, 20},   {8, 56, 252, 20},   {8, 76, 252, 20},
                                         {8, 96, 252, 20},   {8, 116, 252, 20},  {268, 36, 252, 20},
                                         {268, 56, 252, 20}, {268, 76, 252, 20}, {268, 96, 252, 20}};
    for (int i = 0; i < mirva::ui::kTokenCount; ++i)
    {
        EXPECT_EQ(panel->rowBounds(i), rows[i]) << i;
        EXPECT_EQ(field(false, i).getBounds(),
                  juce::Rectangle<int>(rows[i].getX() + 76, rows[i].getY() + 2, 50, 16));
        EXPECT_EQ(field(true, i).getBounds(),
                  juce::Rectangle<int>(rows[i].getX() + 152, rows[i].getY() + 2, 50, 16));
    }
    EXPECT_EQ(panel->closeButton.getBounds(), juce::Rectangle<int>(492, 7, 36, 14));
    EXPECT_EQ(panel->resetButton.getBounds(), juce::Rectangle<int>(452, 7, 36, 14));
    EXPECT_EQ(panel->saveButton.getBounds(), juce::Rectangle<int>(412, 7, 36, 14));
    EXPECT_EQ(panel->saveButton.text, "save");
    EXPECT_EQ(panel->resetButton.text, "reset");
    EXPECT_EQ(panel->closeButton.text, "close");
}

// Every field starts with its palette's colour as six lowercase digits; the swatches match.
TEST_F(PaletteTest, FieldsShowBothPalettes)
{
    const auto image = snapshot(*panel);
    for (const bool light : {false, true})
    {
        auto palette = theme.paletteFor(light);
        for (int i = 0; i < mirva::ui::kTokenCount; ++i)
        {
            const auto colour = mirva::ui::tokenColour(palette, i);
            EXPECT_EQ(field(light, i).getText(), hex(colour)) << mirva::ui::tokenName(i);
            EXPECT_TRUE(near(swatchColour(image, light, i), colour, 2)) << mirva::ui::tokenName(i);
        }
    }
    EXPECT_EQ(field(false, 0).getText(), "121012"); // dark paper
    EXPECT_EQ(field(true, 2).getText(), "24263a");  // light key ink
}

// Only hex digits reach a field, at most six of them.
TEST_F(PaletteTest, InputFilter)
{
    auto& f = field(false, 3);
    retype(f, "12g3z-4 5");
    EXPECT_EQ(f.getText(), "12345");
    type(f, "6789");
    EXPECT_EQ(f.getText(), "123456");
    f.selectAll();
    f.insertTextAtCaret("#12ab34");
    EXPECT_EQ(f.getText(), "12ab34");
}

// While the light palette is showing, a sixth digit in a dark field stores the colour and
// rebuilds the palette at once: nothing outside the panel changes, but the row's dark swatch does.
// With the dark palette showing, the same edit changes the live palette.
TEST_F(PaletteTest, SixthDigitAppliesAtOnce)
{
    ASSERT_TRUE(theme.light);
    const auto lightPaper = theme.palette.paper;
    auto& f = field(false, 0);
    retype(f, "12345");
    EXPECT_FALSE(theme.settings->containsKey("riso.dark.paper"));
    EXPECT_EQ(changes, 0);
    type(f, "6");
    EXPECT_EQ(stored("riso.dark.paper"), "123456");
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(theme.palette.paper, lightPaper);
    EXPECT_TRUE(near(swatchColour(snapshot(*panel), false, 0), juce::Colour(0xff123456), 2));
    EXPECT_TRUE(near(swatchColour(snapshot(*panel), true, 0), lightPaper, 2));

    theme.light = false;
    theme.palette = theme.paletteFor(false);
    panel->fill();
    retype(field(false, 2), "abcdef");
    EXPECT_EQ(theme.palette.keyInk, juce::Colour(0xffabcdef));
    EXPECT_EQ(theme.palette.fieldText, juce::Colour(0xffabcdef)); // follows key ink
    EXPECT_EQ(changes, 2);
}

TEST_F(PaletteTest, UppercaseStoredLowercase)
{
    retype(field(true, 6), "ABCDEF");
    EXPECT_EQ(stored("riso.light.yellow"), "abcdef");
    EXPECT_EQ(theme.palette.yellow, juce::Colour(0xffabcdef));
}

// Deleting a digit leaves the last complete colour in force.
TEST_F(PaletteTest, ShortTextKeepsPreviousColour)
{
    auto& f = field(true, 5);
    retype(f, "102030");
    ASSERT_EQ(theme.palette.teal, juce::Colour(0xff102030));
    f.moveCaretToEnd();
    press(f, juce::KeyPress::backspaceKey);
    EXPECT_EQ(f.getText(), "10203");
    EXPECT_EQ(stored("riso.light.teal"), "102030");
    EXPECT_EQ(theme.palette.teal, juce::Colour(0xff102030));
    EXPECT_EQ(changes, 1);
}

// save writes the edits; reset removes all eighteen keys, writes the file at once and puts the
// defaults back into every field and the palette.
TEST_F(PaletteTest, SaveThenReset)
{
    retype(field(false, 1), "010203");
    retype(field(true, 7), "a0b0c0");
    EXPECT_TRUE(savedRisoKeys().isEmpty()); // edits live in memory until saved
    ashfen::testing::click(panel->saveButton, {10.0f, 7.0f});
    EXPECT_EQ(savedRisoKeys(), juce::StringArray({"riso.dark.panel", "riso.light.pink"}));

    retype(field(true, 0), "ffffff");
    for (int i = 0; i < mirva::ui::kTokenCount; ++i)
        retype(field(false, i), "0f0f0f");
    const int before = changes;
    ashfen::testing::click(panel->resetButton, {10.0f, 7.0f});
    EXPECT_EQ(changes, before + 1);

    ASSERT_TRUE(mirva::ui::Theme::settingsFile().existsAsFile());
    EXPECT_TRUE(savedRisoKeys().isEmpty());
    EXPECT_FALSE(theme.settings->needsToBeSaved());
    for (const bool light : {false, true})
    {
        auto palette = theme.paletteFor(light);
        for (int i = 0; i < mirva::ui::kTokenCount; ++i)
        {
            EXPECT_FALSE(theme.settings->containsKey((light ? "riso.light." : "riso.dark.") +
                                                     juce::String(mirva::ui::tokenName(i))));
            EXPECT_EQ(field(light, i).getText(), hex(mirva::ui::tokenColour(palette, i)));
        }
    }
    EXPECT_EQ(field(false, 1).getText(), "1b181b");
    EXPECT_EQ(field(true, 0).getText(), "ece5d6");
    EXPECT_EQ(theme.palette.paper, juce::Colour(0xffece5d6));
}

// Filling (on opening, after reset, after a light/dark switch) reads and never writes, in memory
// or on disk, even where a saved colour and the field differ.
TEST_F(PaletteTest, FillNeverWrites)
{
    theme.settings->setValue("riso.dark.label", "445566");
    theme.settings->saveIfNeeded();
    const auto file = mirva::ui::Theme::settingsFile();

    field(false, 3).setText("abc", false);
    panel->fill();
    pump();
    EXPECT_EQ(field(false, 3).getText(), "445566");
    theme.switchLight();
    const auto afterSwitch = file.loadFileAsString();
    panel->fill();
    pump();
    EXPECT_FALSE(theme.settings->needsToBeSaved());
    EXPECT_EQ(file.loadFileAsString(), afterSwitch);
    EXPECT_EQ(stored("riso.dark.label"), "445566");
    EXPECT_EQ(theme.settings->getAllProperties().size(), 2); // "riso.dark.label" and "light"
    EXPECT_EQ(changes, 0);
}

// Return takes the text cursor out of the field and changes nothing else.
TEST_F(PaletteTest, ReturnLeavesTheField)
{
    juce::Component window;
    window.setBounds(100, 100, 536, 185);
    window.addAndMakeVisible(*panel);
    window.addToDesktop(juce::ComponentPeer::windowIsTemporary);
    window.setVisible(true);
    auto& f = field(false, 4);
    for (int attempt = 0; attempt < 20 && !f.hasKeyboardFocus(false); ++attempt)
    {
        window.toFront(true);
        f.grabKeyboardFocus();
    }
    ASSERT_TRUE(f.hasKeyboardFocus(false)) << "no keyboard focus from the X server";
    const auto text = f.getText();
    press(f, juce::KeyPress::returnKey);
    EXPECT_FALSE(f.hasKeyboardFocus(false));
    EXPECT_EQ(f.getText(), text);
    EXPECT_EQ(changes, 0);
    window.removeFromDesktop();
}

TEST_F(PaletteTest, CloseButtonCallsOnClose)
{
    int closed = 0;
    panel->onClose = [&] { ++closed; };
    ashfen::testing::click(panel->closeButton, {10.0f, 7.0f});
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(changes, 0);
}
} // namespace
