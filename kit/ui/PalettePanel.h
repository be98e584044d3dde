// The palette editor: the nine editable colours of both palettes as hex fields with swatches.
// Edits go into the shared settings in memory and show at once; save writes the file for every
// plug-in of the maker, reset removes every saved colour. Laid over the band visualiser.
#pragma once

#include "kit/ui/SmallButton.h"
#include "kit/ui/Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace mirva::ui
{
class PalettePanel : public juce::Component
{
  public:
    explicit PalettePanel(Theme& theme);

    std::function<void()> onChange; // after the theme's palette was replaced
    std::function<void()> onClose;  // the close button

    // Reloads every field from the settings without writing anything.
    void fill();

    // Token `token`'s row: two columns of five rows, 20 units high, below the heads.
    juce::Rectangle<int> rowBounds(int token) const;

    void paint(juce::Graphics&) override;
    void resized() override;

    Theme& theme;
    SmallButton saveButton;
    SmallButton resetButton;
    SmallButton closeButton;
    std::vector<std::unique_ptr<juce::TextEditor>> darkFields;
    std::vector<std::unique_ptr<juce::TextEditor>> lightFields;
    bool filling = false;

  private:
    void typed(int column, int token);
    void save();
    void reset();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PalettePanel)
};
} // namespace mirva::ui
