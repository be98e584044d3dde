// The overlay that asks for a name before something is saved: it covers and dims its host (the
// editor's root), shows a small printed panel with a text field, asks before replacing another
// file of that name, and stays open with a one-line notice when the name is too long for a file
// or the save itself fails.
#pragma once

#include "kit/ui/SmallButton.h"
#include "kit/ui/Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace mirva::ui
{
class SaveWindow : public juce::Component, public juce::ComponentListener
{
  public:
    // Adds itself to `host` as a visible child covering all of it; `kind` is the word for what is
    // saved ("patch"), `title` the panel's heading.
    SaveWindow(Theme& theme, juce::Component& host, const juce::String& title, const juce::String& kind);
    ~SaveWindow() override;

    // Typed text to the name to save; the default trims white space from both ends.
    std::function<juce::String(const juce::String&)> clean;
    // True when saving under the name would replace another file.
    std::function<bool(const juce::String&)> exists;
    // False when the cleaned name can never be saved as it stands (too long for a file name): the
    // window then stays open and says so, and nothing is saved. Unset: every name fits.
    std::function<bool(const juce::String&)> fits;
    // Saves under the cleaned name; false when nothing could be written, which keeps the window
    // open with its notice.
    std::function<bool(const juce::String&)> onSave;

    // Places the controls for the current state (plain, asking, or failed).
    void layout();
    // The palette's colours and fonts on the text field.
    void restyle();
    // Return and the save button: save, ask first, or do nothing for an empty name.
    void confirm();
    // Escape and the cancel button.
    void cancel();

    void paint(juce::Graphics&) override;
    void resized() override;
    void mouseDown(const juce::MouseEvent&) override;
    bool keyPressed(const juce::KeyPress&) override;
    void componentMovedOrResized(juce::Component&, bool wasMoved, bool wasResized) override;
    void componentBeingDeleted(juce::Component&) override;

    // The name field. A text field takes every escape as its own, whatever the modifiers; here only
    // a plain escape (the window's cancel) is, and one with a modifier held goes on to the host.
    struct NameField : juce::TextEditor
    {
        bool keyPressed(const juce::KeyPress& key) override
        {
            if (key.isKeyCode(juce::KeyPress::escapeKey) && key.getModifiers().isAnyModifierKeyDown())
                return false;
            return juce::TextEditor::keyPressed(key);
        }
    };

    Theme& theme;
    juce::Component* host;
    juce::String title, kind;
    NameField field;
    SmallButton cancelButton;
    SmallButton saveButton;
    juce::Colour fieldColour;
    bool confirming = false; // the replace question is showing
    bool failed = false;     // the last save could not be written, or was refused; the notice is showing
    bool tooLong = false;    // the notice says the name does not fit (with failed)

  private:
    juce::String cleaned() const { return clean ? clean(field.getText()) : field.getText().trim(); }
    // The panel's height: room for one line between field and buttons while asking or failed.
    int panelHeight() const { return confirming || failed ? 106 : 88; }
    int left() const { return (getWidth() - 264) / 2; }
    int fieldTop() const { return (getHeight() - panelHeight()) / 2; }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SaveWindow)
};
} // namespace mirva::ui
