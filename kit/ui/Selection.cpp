/*
 * Stateless helpers for choice controls: the caller keeps the glide position, advances it with
 * approach() and passes it to drawSelection().
 */
#include "kit/ui/Selection.h"

#include "kit/ui/Riso.h"

#include <cmath>

namespace mirva::ui
{
void drawChoiceFace(juce::Graphics& g, const Palette& palette, float w, float y0, float h)
{
    g.setColour(palette.fieldFill);
    g.fillRoundedRectangle(0.0f, y0, w, h, 1.5f);
    g.setColour(palette.keyInk);
    riso::roughOutline(g, {0.5f, y0 + 0.5f, juce::jmax(w - 1.0f, 0.0f), juce::jmax(h - 1.0f, 0.0f)}, 1.5f);
}

void drawSelection(juce::Graphics& g, const Palette& palette, float p, int n, float w, float y0, float h)
{
    const float c = w / static_cast<float>(juce::jmax(n, 1));
    const float x0 = juce::jmax(c * p, 1.0f);
    const float x1 = juce::jmin(c * (p + 1.0f), w - 1.0f);
    // The width gives up 1.2 so the shifted pink copy still ends at x1. For w = 200, n = 4, p = 0:
    // x0 = 1, x1 = 50, bw = 47.8, and pink runs from 2.2 to 50.
    const float bw = juce::jmax(juce::jmax(x1 - x0, 0.0f) - 1.2f, 0.0f);
    const float bh = juce::jmax(h - 3.0f, 0.0f);
    g.setColour(palette.pink);
    g.fillRoundedRectangle(x0 + 1.2f, y0 + 2.0f, bw, bh, 1.0f);
    g.setColour(palette.teal);
    g.fillRoundedRectangle(x0, y0 + 1.0f, bw, bh, 1.0f);
}

int choiceIndex(const juce::RangedAudioParameter& parameter)
{
    return juce::roundToInt(parameter.convertFrom0to1(parameter.getValue()));
}

float approach(float shown, float target, float step, bool snap)
{
    // Landing within one step prevents overshoot, which would leave the block swinging around its
    // target.
    if (snap || std::abs(target - shown) <= step) return target;
    return shown + (target > shown ? step : -step);
}
} // namespace mirva::ui
