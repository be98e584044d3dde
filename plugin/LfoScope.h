// The small picture of one LFO's wave in its box: the shape as set (crossfade and shape
// modulation included) with a dot at the LFO's live phase and value. Repainted by the editor.
#pragma once

#include "kit/ui/Theme.h"
#include "modulation/Bank.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace ashfen::ui
{
class LfoScope : public juce::Component
{
public:
    LfoScope(mirva::ui::Theme& theme, ashfen::lfo::Bank& bank, int index);

    void paint(juce::Graphics& g) override;

    // The previewed wave of shape `shape` at phase t. The random shapes get fixed look-alikes so
    // the picture stands still.
    static float preview(int shape, float t);
    // The wave drawn for a shape knob position 0..1 (the crossfade into the next row included).
    static float previewBlend(float shapeNorm, float t);

    mirva::ui::Theme& theme;
    ashfen::lfo::Bank& bank;
    int index; // the LFO, 0..3

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LfoScope)
};
} // namespace ashfen::ui
