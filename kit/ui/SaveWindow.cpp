/*
 * Runs a small name dialog as a child laid over its host, following the host's size as a component
 * listener. Return and the save button both lead to confirm, which cleans the text, checks that it
 * fits, asks before replacing and then calls onSave. The flags confirming, failed and tooLong hold
 * the dialog's state: layout and paint both read them, so they must be set before layout is
 * called. Closing only hides the window, and whoever shows it again sets the text and flags first.
 */
#include "kit/ui/SaveWindow.h"

#include "kit/ui/Riso.h"
#include "kit/ui/TextField.h"

namespace mirva::ui
{
SaveWindow::SaveWindow(Theme& t, juce::Component& hostComponent, const juce::String& heading,
                       const juce::String& what)
    : clean([](const juce::String& s) { return s.trim(); }), theme(t), host(&hostComponent), title(heading),
      kind(what), cancelButton(t, "cancel"), saveButton(t, "save")
{
    setWantsKeyboardFocus(true);

    field.setMultiLine(false);
    // Limits the typed text to 120 characters; whether the name fits a file is checked separately
    // in confirm.
    field.setInputRestrictions(120);
    field.setIndents(4, 3);
    field.onReturnKey = [this] { confirm(); };
    field.onEscapeKey = [this] { cancel(); };
    field.onTextChange = [this]
    {
        // Any edit withdraws the question or the notice.
        if (confirming || failed)
        {
            confirming = false;
            failed = false;
            layout();
        }
    };

    addAndMakeVisible(field);
    addAndMakeVisible(cancelButton);
    addAndMakeVisible(saveButton);
    saveButton.lit = true;
    cancelButton.onClick = [this] { cancel(); };
    saveButton.onClick = [this] { confirm(); };

    restyle();

    // Registered as a listener so the window can follow the host's size and learn of its deletion.
    host->addComponentListener(this);
    host->addAndMakeVisible(this);
    setBounds(0, 0, host->getWidth(), host->getHeight());
    toFront(false);
}

SaveWindow::~SaveWindow()
{
    if (host != nullptr) host->removeComponentListener(this);
}

void SaveWindow::layout()
{
    const int a = left();
    const int f = fieldTop();
    // The notice line needs 18 more units, as in panelHeight. In a window 300 high, fieldTop is
    // 106 and the buttons sit at 152; while asking they are 97 and 161. Both leave 8 below the
    // buttons.
    const int buttons = confirming || failed ? f + 64 : f + 46;
    field.setBounds(a + 8, f + 22, 248, 16);
    cancelButton.setBounds(a + 8, buttons, 52, 14);
    saveButton.setBounds(a + 204, buttons, 52, 14);

    const juce::String label = confirming ? "replace" : "save";
    if (saveButton.text != label)
    {
        saveButton.text = label;
        saveButton.repaint();
    }
    // The panel and its notice are drawn by this window, not by a child, so moving the controls
    // alone would not refresh them.
    repaint();
}

void SaveWindow::resized()
{
    layout();
}

void SaveWindow::restyle()
{
    const auto& p = theme.palette;
    styleTextEditor(field, theme);
    // These follow styleTextEditor so that they override its colours: paint draws the field's box
    // itself, behind the transparent editor.
    field.setColour(juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    field.setColour(juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    field.setColour(juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    field.setColour(juce::TextEditor::textColourId, p.fieldText);
    // The text colour set above applies to new text only; text already typed has to be recoloured.
    field.applyColourToAllText(p.fieldText);
    field.setTextToShowWhenEmpty(kind + " name", p.hint.withAlpha(static_cast<juce::uint8>(0xb2)));
    fieldColour = p.fieldText;
}

void SaveWindow::cancel()
{
    setVisible(false);
    confirming = false;
    failed = false;
}

// Replacing a file takes two calls: the first finds it, sets confirming and returns; the second
// skips the question and saves. An edit in between clears confirming, so the agreement holds only
// for the text it was given for.
void SaveWindow::confirm()
{
    const auto name = cleaned();
    if (name.isEmpty())
    {
        field.grabKeyboardFocus();
        return;
    }
    if (fits && !fits(name))
    {
        // Refused before anything is asked or written; the name stays for shortening.
        confirming = false;
        failed = true;
        // Read only while failed is set, and both failing paths assign it, so an old value is
        // never shown.
        tooLong = true;
        layout();
        field.grabKeyboardFocus();
        return;
    }
    if (exists && !confirming && exists(name))
    {
        confirming = true;
        failed = false;
        layout();
        field.grabKeyboardFocus();
        return;
    }
    // Without an onSave callback this counts as saved and the window closes.
    if (onSave && !onSave(name))
    {
        // Nothing was written: say so and keep the name for another try.
        confirming = false;
        failed = true;
        tooLong = false;
        layout();
        field.grabKeyboardFocus();
        return;
    }
    setVisible(false);
    confirming = false;
    failed = false;
}

void SaveWindow::mouseDown(const juce::MouseEvent&)
{
    // The window covers the host, so a click on the dimmed area lands here and returns the focus
    // to the field.
    field.grabKeyboardFocus();
}

bool SaveWindow::keyPressed(const juce::KeyPress& key)
{
    // Reached when the focus is not in the field, whose own escape goes through onEscapeKey.
    if (key == juce::KeyPress::escapeKey) // escape with no modifier key held
    {
        cancel();
        return true;
    }
    return false;
}

void SaveWindow::componentMovedOrResized(juce::Component&, bool, bool)
{
    // Bounds are relative to the host, so the origin stays 0, 0 wherever the host moves; a new
    // size leads through resized to layout.
    if (host != nullptr) setBounds(0, 0, host->getWidth(), host->getHeight());
}

void SaveWindow::componentBeingDeleted(juce::Component& component)
{
    component.removeComponentListener(this);
    // Keeps the destructor and later callbacks from touching a deleted host.
    if (&component == host) host = nullptr;
}

void SaveWindow::paint(juce::Graphics& g)
{
    // A changed fieldText colour is the sign of a new palette; restyle stores the colour, so this
    // runs once per change.
    if (theme.palette.fieldText != fieldColour) restyle();
    const auto& p = theme.palette;

    const int a = left();
    const int f = fieldTop();
    const int ph = panelHeight();
    const auto af = static_cast<float>(a);
    const auto ff = static_cast<float>(f);
    const auto pf = static_cast<float>(ph);

    g.fillAll(p.paper.withAlpha(static_cast<juce::uint8>(0xb8)));

    const juce::Rectangle<float> panel(af, ff - 20.0f, 264.0f, pf);
    riso::panelShadow(g, panel, p.teal);
    g.setColour(p.panel);
    g.fillRoundedRectangle(panel, 3.0f);
    g.setColour(p.keyInk);
    // Inset by half a unit on each side, so the stroke, 1 wide, lies within the panel's edge apart
    // from its roughness.
    riso::roughOutline(g, {af + 0.5f, ff - 20.0f + 0.5f, 263.0f, pf - 1.0f}, 3.0f);

    g.setFont(theme.font(10.89f));
    g.setColour(p.headingText);
    g.drawText(title, juce::Rectangle<int>(a + 8, f - 12, 248, 14), juce::Justification::centredLeft, false);

    g.setFont(theme.font(9.68f));
    g.setColour(p.label);
    g.drawText("name", juce::Rectangle<int>(a + 8, f + 8, 248, 10), juce::Justification::centredLeft, false);

    const auto box = field.getBounds().toFloat();
    g.setColour(p.fieldFill);
    g.fillRoundedRectangle(box, 1.5f);
    g.setColour(p.keyInk);
    riso::roughOutline(
        g, {box.getX() + 0.5f, box.getY() + 0.5f, box.getWidth() - 1.0f, box.getHeight() - 1.0f}, 1.5f);

    if (confirming || failed)
    {
        // Shows the cleaned name, the one that would be written, which can differ from the typed
        // text.
        const auto line = confirming ? "a " + kind + " called " + cleaned() + " already exists"
                          : tooLong ? juce::String("the name is too long for a file: shorten it")
                                    : "the " + kind + " could not be saved";
        g.setFont(theme.font(9.68f));
        g.setColour(p.strongText);
        g.drawText(line, juce::Rectangle<int>(a + 8, f + 46, 248, 10), juce::Justification::centredLeft,
                   true);
    }
}
} // namespace mirva::ui
