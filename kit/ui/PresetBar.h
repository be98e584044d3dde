// The strip in the editor's header for patches: the current patch's name (a button opening the
// patch menu), "save" (the save window) and "reset" (a glide back to "init"). It talks only to
// the preset store, and every load and the reset go through the store's morph.
#pragma once

#include "kit/ui/KitLookAndFeel.h"
#include "kit/ui/PresetStore.h"
#include "kit/ui/SaveWindow.h"
#include "kit/ui/SmallButton.h"
#include "kit/ui/Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace mirva::ui
{
class PresetBar : public juce::Component, public juce::Timer
{
  public:
    PresetBar(Theme& theme, PresetStore& store);
    ~PresetBar() override;

    // Replaces the reset button's glide to "init" when set.
    std::function<void()> onReset;

    void resized() override;
    // Follows the store's current name (loads, saves, host state) every 250 ms.
    void timerCallback() override;

    // The patch menu, attached to the name button.
    void showMenu();
    // The save window, created on first use over the bar's parent.
    void askName();
    // One folder level of user patches: subfolders first (dot-folders and empty ones left out, at
    // most six levels below the patch folder), then the ".patch" files, whose patch names are
    // appended to `names` and get the ids 999 + their position there (1000 for the first).
    void addFolder(juce::PopupMenu& menu, const juce::File& folder, const juce::String& prefix,
                   juce::StringArray& names, int depth);

    // The whole patch menu as showMenu shows it; `names` receives the user patch names by id.
    juce::PopupMenu buildMenu(juce::StringArray& names);
    // What the menu's answer does: 0 nothing, 1 to 999 a factory patch, 1000 to 8999 a user patch,
    // 9999 the patch folder in the file browser.
    void choose(int id, const juce::StringArray& names);

    static constexpr int kFirstUserId = 1000;
    static constexpr int kShowFolderId = 9999;
    static constexpr int kMaxDepth = 6;

    Theme& theme;
    PresetStore& store;
    KitLookAndFeel menuLook;
    SmallButton nameButton;
    SmallButton saveButton;
    SmallButton resetButton;
    // Shows the reset button and gives it room; the editor sets it before placing the bar.
    bool showReset = false;
    std::unique_ptr<SaveWindow> saveWindow;

  private:
    static juce::String shortName(const juce::String& name);
    void reset();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PresetBar)
};
} // namespace mirva::ui
