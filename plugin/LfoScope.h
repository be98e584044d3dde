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
    // The fill, the outline and the dashed centre line: what does not move.
    void paintFace(juce::Graphics& g) const;
    // True when what the picture shows (the previewed shape, uni, the depth's sign, the live phase
    // and value) differs from what it showed when this last answered true; the editor's timer
    // repaints only then.
    bool changed();
    // Repaints what the last change changed() saw moves: the dot's old and new places when only
    // the live phase and value moved, the whole picture otherwise.
    void repaintChange();

    // The previewed wave of shape `shape` at phase t. The random shapes get fixed look-alikes so
    // the picture stands still.
    static float preview(int shape, float t);
    // The wave drawn for a shape knob position 0..1 (the crossfade into the next row included).
    static float previewBlend(float shapeNorm, float t);

    mirva::ui::Theme& theme;
    ashfen::lfo::Bank& bank;
    int index; // the LFO, 0..3
    // Set by a parent that keeps the face in a cached layer under its children.
    bool faceDrawnBelow = false;

private:
    struct Inputs
    {
        float shape = -1.0f, value = 0.0f, phase = 0.0f;
        bool uni = false, down = false;
        bool operator==(const Inputs& o) const
        {
            return shape == o.shape && value == o.value && phase == o.phase && uni == o.uni && down == o.down;
        }
    };
    Inputs inputs() const;
    // What the picture shows: the inputs the last change changed() saw, live before the first.
    Inputs shown() const { return shownInputs.shape >= 0.0f ? shownInputs : inputs(); }
    juce::Point<float> dotAt(const Inputs& in) const;
    static float unipolar(float v, bool down);
    Inputs shownInputs, formerInputs;
    bool dotOnly = false;
    // The wave as stroked (yellow under, accent over), for the inputs, size and pixel scale below.
    juce::Path under, over;
    float strokedShape = -1.0f, strokedScale = 0.0f;
    bool strokedUni = false, strokedDown = false;
    int strokedWidth = 0, strokedHeight = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LfoScope)
};
} // namespace ashfen::ui
