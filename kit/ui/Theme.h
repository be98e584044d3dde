// The editor's one source of colours and fonts: the light and dark palettes, the two embedded
// typefaces and the settings file every plug-in of the maker shares ("family.settings").
#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h>

#include <memory>

namespace mirva::ui
{
// A whole palette: ARGB colours plus the light flag. Built whole by Theme::paletteFor and replaced
// whole; fields that follow another one (alertOutline follows keyInk, ...) are copied after the
// saved colours are applied, so editing the source changes them too.
struct Palette
{
    juce::Colour paper;
    juce::Colour panel;
    juce::Colour alertOutline;
    juce::Colour strongText;
    juce::Colour headingText;
    juce::Colour label;
    juce::Colour value;
    juce::Colour hint;
    juce::Colour fieldFill;
    juce::Colour fieldOutline;
    juce::Colour fieldText;
    juce::Colour buttonText;
    juce::Colour arrow;
    juce::Colour focus;
    juce::Colour selectedText;
    juce::Colour hover;
    juce::Colour hoverText;
    juce::Colour trace;
    juce::Colour clear;
    juce::Colour optionText;
    juce::Colour disabledText;
    juce::Colour well;
    juce::Colour grid;
    juce::Colour accent[4];     // LFO 1 to 4 marks
    juce::Colour accentText[4]; // text in LFO 1 to 4's colours
    juce::Colour keyInk;
    juce::Colour teal;
    juce::Colour pink;
    juce::Colour violet;
    juce::Colour yellow;
    juce::Colour dots;
    bool light = true;
};

// One editable colour: its name in the settings keys and the palette editor, and the field it sets.
struct Token
{
    const char* name;
    juce::Colour Palette::*field;
};

// The nine editable colours: paper, panel, key ink, label, value, teal, yellow, pink, violet.
constexpr int kTokenCount = 9;

// The palette field token `index` sets (indices past 8 give violet's field).
juce::Colour& tokenColour(Palette& palette, int index);
// The token's name; indices past 8 give "violet".
const char* tokenName(int index);

class Theme
{
public:
    // Opens (and reads) the shared settings file, loads the embedded typefaces and picks the saved
    // palette kind (light when nothing is saved).
    Theme();
    ~Theme();

    // A palette of the given kind: the defaults with any colours saved under "riso.light." or
    // "riso.dark." applied, then the copies derived. Does not change the theme.
    Palette paletteFor(bool light) const;

    // The sans font, or the platform's default sans-serif when the embedded one did not load.
    juce::Font font(float height) const;
    // The italic serif, or "Times New Roman" italic when the embedded one did not load.
    juce::Font titleFont(float height) const;

    // The light/dark switch: reloads the file (another plug-in may have switched meanwhile), inverts
    // and saves "light" at once, and replaces the palette. The caller refreshes its look-and-feel,
    // the palette editor and repaints.
    void switchLight();

    // Reads the shared settings file again (other plug-ins of the maker write it too): every key in
    // it is set, keys it lacks stay as they were. A file the framework's readers cannot survive
    // (bytes that are not UTF-8, XML shapes that hang or overflow its parser) counts as unreadable
    // and changes nothing; false then. Use this, not the properties file's own reload(). One found
    // so when the theme is built is moved aside to "family.settings.unreadable" (the properties
    // file would read it as it is made).
    bool reloadSettings();

    // Writes the settings file when it has unsaved changes, as the framework's saveIfNeeded does and
    // in the same format, but through a temporary file that then replaces it: a crash, a full disk or
    // another plug-in saving at the same moment never leaves it half-written. True when nothing
    // needed writing or the write succeeded; every writer of the file calls this.
    bool saveSettings();

    // The shared settings file's name inside the maker's folder.
    static juce::File settingsFile();

    Palette palette;
    std::unique_ptr<juce::PropertiesFile> settings;
    bool light = true;
    juce::Typeface::Ptr sans;
    juce::Typeface::Ptr serifItalic;

    JUCE_DECLARE_NON_COPYABLE(Theme)
};
} // namespace mirva::ui
