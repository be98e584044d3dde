/*
 * Draws one LFO's wave with a dot at its live phase and value, from a snapshot of the bank's live
 * state. changed() takes a new snapshot and keeps the one before it; repaintChange() uses both to
 * invalidate as little as it can, and paint() draws from the newer one. So repaintChange() belongs
 * after each true answer and before the next changed() call, which may overwrite both. The stroked
 * wave is cached between paints, so a moving dot costs only fills.
 */
#include "plugin/LfoScope.h"

#include "kit/ui/Riso.h"

#include <cmath>
#include <cstdint>

namespace ashfen::ui
{
namespace
{
// Fixed pseudo-random value in −1..1 for a step number: the same n and seed give the same result,
// which keeps the random previews still between paints. The low 16 bits are scaled, so 0 gives −1
// and 65535 gives 1.
float hash(int n, uint32_t seed)
{
    uint32_t x = (uint32_t)n * 0x9E3779B1u + seed;
    x ^= x >> 13;
    x *= 0x5BD1E995u;
    x ^= x >> 15;
    return (float)(x & 0xFFFFu) / 32767.5f - 1.0f;
}
} // namespace

LfoScope::LfoScope(mirva::ui::Theme& t, ashfen::lfo::Bank& b, int i) : theme(t), bank(b), index(i)
{
    setInterceptsMouseClicks(false, false);
}

float LfoScope::preview(int shape, float t)
{
    switch (shape)
    {
    case ashfen::lfo::kFirstRandomShape: // "random 1": four smooth steps a cycle
    {
        const int n = (int)std::floor(4.0f * t);
        const float c = 0.5f - 0.5f * std::cos(juce::MathConstants<float>::pi * (4.0f * t - (float)n));
        const float a = hash(n, 0xDAA66D13u);
        return a + (hash(n, 0x78DDE6C4u) - a) * c;
    }
    // t = 0.5 falls in step 3 of 0..5 and holds that step's value until t reaches 4/6.
    case ashfen::lfo::kFirstRandomShape + 1: // "random 2": six held steps
        return 0.9f * hash((int)std::floor(6.0f * t), 0xCC623A9Bu);
    case ashfen::lfo::kFirstRandomShape + 2: // "drift"
    {
        const float a = 6.2832f * t;
        return 0.6f * std::sin(1.3f * a + 0.5f) * std::cos(0.7f * a) + 0.075f * hash((int)std::floor(40.0f * t), 0u);
    }
    case ashfen::lfo::kFirstRandomShape + 3: // "noise"
        return 0.9f * hash((int)std::floor(120.0f * t), 0x538453D7u);
    default:
        return ashfen::lfo::periodic(shape, t);
    }
}

// Knob 0.5 gives s = 15.5, the midpoint between rows 15 and 16. Row 31 has no next row, so the
// fraction is zeroed there and row 32 is never asked for.
float LfoScope::previewBlend(float shapeNorm, float t)
{
    const float s = 31.0f * juce::jlimit(0.0f, 1.0f, shapeNorm);
    int i = (int)s;
    float f = s - (float)i;
    if (i >= 31)
    {
        i = 31;
        f = 0.0f;
    }
    const float v = preview(i, t);
    return f > 0.0f ? v + (preview(i + 1, t) - v) * f : v;
}

void LfoScope::paintFace(juce::Graphics& g) const
{
    const auto& pal = theme.palette;
    const int w = getWidth(), h = getHeight();
    const float plotW = (float)juce::jmax(w - 1 - 10, 0);
    const float plotH = (float)juce::jmax(h - 1 - 14, 0);
    const float cy = plotH / 2.0f + 7.5f;
    g.setColour(pal.fieldFill);
    g.fillRoundedRectangle(getLocalBounds().toFloat(), 1.5f);
    g.setColour(pal.keyInk);
    mirva::ui::riso::roughOutline(g, {0.5f, 0.5f, (float)juce::jmax(w - 1, 0), (float)juce::jmax(h - 1, 0)}, 1.5f);

    if (plotW >= 0.1f)
    {
        const float dashes[] = {2.0f, 1.5f};
        g.setColour(pal.grid);
        g.drawDashedLine({5.5f, cy + 0.5f, 5.5f + plotW, cy + 0.5f}, dashes, 2, 1.0f);
    }
}

LfoScope::Inputs LfoScope::inputs() const
{
    Inputs in;
    // pid() counts LFOs from 1 and index from 0, so index 0 reads "lfo1Shape". modulatedNorm()
    // belongs to the message thread, which ties this method to it too.
    in.shape = bank.modulatedNorm(ashfen::lfo::Bank::pid(index + 1, "Shape"));
    in.uni = bank.uniParams[index] != nullptr && bank.uniParams[index]->load(std::memory_order_acquire) > 0.5f;
    in.down = bank.liveDepth[index].load(std::memory_order_acquire) < 0.0f;
    in.value = bank.liveValue[index].load(std::memory_order_acquire);
    in.phase = bank.livePhase[index].load(std::memory_order_acquire);
    return in;
}

bool LfoScope::changed()
{
    const auto now = inputs();
    if (now == shownInputs)
        return false;
    // A shape of −1 marks that no snapshot was taken yet, so the first change repaints the whole
    // picture.
    dotOnly = shownInputs.shape >= 0.0f && now.shape == shownInputs.shape && now.uni == shownInputs.uni
           && now.down == shownInputs.down;
    formerInputs = shownInputs;
    shownInputs = now;
    return true;
}

void LfoScope::repaintChange()
{
    if (!dotOnly)
        return repaint();
    // The dot is 5 across; a unit to spare for its edge.
    for (const auto& in : {formerInputs, shownInputs})
        repaint(juce::Rectangle<float>(8.0f, 8.0f).withCentre(dotAt(in)).getSmallestIntegerContainer());
}

// Maps −1..1 to 0..1, or to 0..−1 when down: a wave value of 0 becomes 0.5 or −0.5.
float LfoScope::unipolar(float v, bool down)
{
    // Uni pushes one way from the knob, the way the depth's sign says.
    v = (v + 1.0f) / 2.0f;
    return down ? -v : v;
}

// With uni on, a live value of 1.5 becomes 0.5, then 0.75 of the half height above the centre
// line, or below it when down. The plot geometry must match paint()'s, or the dot leaves the
// curve.
juce::Point<float> LfoScope::dotAt(const Inputs& in) const
{
    const int w = getWidth(), h = getHeight();
    const float plotW = (float)juce::jmax(w - 1 - 10, 0);
    const float plotH = (float)juce::jmax(h - 1 - 14, 0);
    const float cy = plotH / 2.0f + 7.5f;
    // The live value carries the uni offset already; take it off before the same transform.
    const float m = in.uni ? unipolar(in.value - 1.0f, in.down) : in.value;
    return {5.5f + plotW * in.phase, cy - 0.5f * plotH * juce::jlimit(-1.0f, 1.0f, m)};
}

void LfoScope::paint(juce::Graphics& g)
{
    const auto& pal = theme.palette;
    const int w = getWidth(), h = getHeight();
    const float plotW = (float)juce::jmax(w - 1 - 10, 0);
    const float plotH = (float)juce::jmax(h - 1 - 14, 0);
    const float cy = plotH / 2.0f + 7.5f;
    auto yOf = [&](float v) { return cy - 0.5f * plotH * juce::jlimit(-1.0f, 1.0f, v); };
    auto xOf = [&](float t) { return 5.5f + plotW * t; };

    // The stored snapshot, not a fresh read: the dot must land inside the rectangles
    // repaintChange() invalidated.
    const auto in = shown();
    auto valueAt = [&](float t) {
        const float v = previewBlend(in.shape, t);
        return in.uni ? unipolar(v, in.down) : v;
    };

    if (!faceDrawnBelow)
        paintFace(g);

    // Stroking the wave is most of the picture's cost; it changes only with the shape.
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    // The pixel scale counts as well, because the strokes are flattened to suit it. strokedShape
    // starts at −1, which forces the first build.
    if (in.shape != strokedShape || in.uni != strokedUni || in.down != strokedDown || w != strokedWidth || h != strokedHeight
        || scale != strokedScale)
    {
        juce::Path wave;
        wave.startNewSubPath(xOf(0.0f), yOf(valueAt(0.0f)));
        for (int j = 1; j <= 192; ++j)
        {
            // The last point stops just short of 1 because periodic() takes phases below 1 only.
            const float t = juce::jmin((float)j / 192.0f, 0.9999f);
            wave.lineTo(xOf(t), yOf(valueAt(t)));
        }
        under.clear();
        over.clear();
        juce::PathStrokeType(3.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
            .createStrokedPath(under, wave, {}, scale);
        juce::PathStrokeType(1.3f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
            .createStrokedPath(over, wave, {}, scale);
        strokedShape = in.shape;
        strokedUni = in.uni;
        strokedDown = in.down;
        strokedWidth = w;
        strokedHeight = h;
        strokedScale = scale;
    }
    g.setColour(pal.yellow);
    g.fillPath(under);
    g.setColour(pal.accent[index]);
    g.fillPath(over);

    const auto dot = dotAt(in);
    g.setColour(pal.accent[index]);
    g.fillEllipse(dot.x - 2.5f, dot.y - 2.5f, 5.0f, 5.0f);
}
} // namespace ashfen::ui
