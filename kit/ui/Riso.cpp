/*
 * Turns plain shapes into uneven printed ones, with one integer-hashed noise function as the
 * source of all irregularity. The noise displaces outline points through jitter and rough, and
 * fills the paper grain pixel by pixel, while dot screens are drawn as small tiles. Both textures
 * stay in function-level statics after their first use and are painted through fillWithTile. The
 * widget faces combine these pieces, background first and outline or text on top. A colour or fill
 * set on the Graphics here is not restored, so callers set their own before drawing on.
 */
#include "kit/ui/Riso.h"

#include "kit/ui/Panel.h"

#include <cmath>
#include <map>
#include <tuple>

namespace mirva::ui
{
namespace riso
{
namespace
{
float lattice(int a, int b, int period, int offsetX, int offsetY)
{
    // The second modulo brings negative positions into 0 to period - 1: with a period of 4096, -1
    // becomes 4095. This wrap is what makes the noise repeat.
    const int wa = ((a % period) + period) % period;
    const int wb = ((b % period) + period) % period;
    // Unsigned arithmetic, because these products overflow and must wrap in a defined way.
    juce::uint32 h = static_cast<juce::uint32>(wa + offsetX) * 374761393u +
                     static_cast<juce::uint32>(wb + offsetY) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h = h ^ (h >> 16);
    // Keeps 24 bits, which a float holds exactly, so the largest result is 16777215 / 16777216 and
    // never rounds up to 1.
    return static_cast<float>(h & 0xffffffu) / 16777216.0f;
}

// Samples two independent noise fields, one per axis, and maps each from [0, 1) to a shift between
// -0.32 and 0.32. Equal input points get equal shifts, which is what lets neighbouring segments in
// rough meet without gaps. At 0.42 lattice steps per unit the shift varies smoothly over roughly
// 2.4 units.
juce::Point<float> jitter(juce::Point<float> p)
{
    const float a = noise(0.42f * p.x, 0.42f * p.y, 4096, 393, 2931);
    const float b = noise(0.42f * p.x + 40.0f, 0.42f * p.y + 17.0f, 4096, 655, 4885);
    return {p.x + 0.32f * (2.0f * a - 1.0f), p.y + 0.32f * (2.0f * b - 1.0f)};
}

juce::PathStrokeType outlineStroke()
{
    return juce::PathStrokeType(1.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
}

// The tile is anchored at the origin of the current coordinates, not at the path, so neighbouring
// fills share one continuous pattern. The tile remains the fill of `g` afterwards.
void fillWithTile(juce::Graphics& g, const juce::Path& path, const juce::Image& tile, float scale)
{
    g.setFillType(juce::FillType(tile, juce::AffineTransform::scale(scale)));
    g.fillPath(path);
}

// Computes the grain as ink or speck colour with varying alpha over transparency, so the paper
// colour beneath shows through. Each noise period is the tile's width in lattice steps, rounded
// down (0.65 * 1024 = 665.6 gives 665), which keeps the pattern within one lattice step of meeting
// itself at the seams.
juce::Image buildGrain(bool light)
{
    constexpr int size = 1024;
    const juce::Colour ink(light ? 0xff24263au : 0xffece6d8u);
    const juce::Colour speck(light ? 0xffff4fa3u : 0xffff6db4u);
    const float strength = light ? 0.6f : 0.5f;

    juce::Image image(juce::Image::ARGB, size, size, true);
    juce::Image::BitmapData pixels(image, juce::Image::BitmapData::writeOnly);
    for (int row = 0; row < size; ++row)
    {
        const auto y = static_cast<float>(row);
        for (int column = 0; column < size; ++column)
        {
            const auto x = static_cast<float>(column);
            const float a = noise(0.65f * x, 0.65f * y, 665, 1441, 10747);
            const float b = noise(1.3f * x, 1.3f * y, 1331, 1572, 11724);
            // Two octaves weighted 0.62 and 0.38. A mix below about 0.41 clamps to no ink, and the
            // highest possible mix gives about 0.5, so plain grain never reaches full coverage.
            const float grain = juce::jlimit(0.0f, 1.0f, 0.85f * (0.62f * a + 0.38f * b - 0.5f) + 0.08f);
            const float c1 = noise(0.25f * x, 0.25f * y, 256, 2751, 20517);
            // The steep slope leaves only the noise peaks: nothing up to 0.955, full coverage from
            // about 0.997. The result is sparse small spots with soft edges.
            const float speck1 = juce::jlimit(0.0f, 1.0f, 24.0f * (c1 - 0.955f));
            const float c2 = noise(0.225f * x, 0.225f * y, 230, 655, 4885);
            const float speck2 = juce::jlimit(0.0f, 1.0f, 22.0f * (c2 - 0.945f));

            // The strongest layer wins instead of the layers adding up. Only speck1 is printed in
            // the speck colour; speck2 shares the ink colour with the grain.
            const float m = juce::jmax(grain, speck2);
            const bool isSpeck = speck1 > m;
            const float coverage = isSpeck ? speck1 : m;
            const float alpha = juce::jlimit(0.0f, 1.0f, strength * coverage);
            const auto alphaByte = static_cast<juce::uint8>(juce::roundToInt(255.0f * alpha));
            pixels.setPixelColour(column, row, (isSpeck ? speck : ink).withAlpha(alphaByte));
        }
    }
    return image;
}
} // namespace

// Blends the four lattice values around (u, v), first along u on the rows above and below, then
// along v.
float noise(float u, float v, int period, int offsetX, int offsetY)
{
    // floor, not a cast, so negative positions work: u = -0.25 gives cell -1 and tx = 0.75, where
    // a cast would give cell 0 and a negative fraction.
    const float fi = std::floor(u);
    const float fj = std::floor(v);
    const int i = static_cast<int>(fi);
    const int j = static_cast<int>(fj);
    const float tx = u - fi;
    const float ty = v - fj;
    // Smoothstep weights have zero slope at both ends, so no creases show along the cell borders.
    const float sx = tx * tx * (3.0f - 2.0f * tx);
    const float sy = ty * ty * (3.0f - 2.0f * ty);
    const float top =
        juce::jmap(sx, lattice(i, j, period, offsetX, offsetY), lattice(i + 1, j, period, offsetX, offsetY));
    const float bottom = juce::jmap(sx, lattice(i, j + 1, period, offsetX, offsetY),
                                    lattice(i + 1, j + 1, period, offsetX, offsetY));
    return juce::jmap(sy, top, bottom);
}

juce::Path rough(const juce::Path& source)
{
    constexpr float step = 1.25f;
    juce::Path result;
    result.setUsingNonZeroWinding(true);

    // Curves become straight segments within a tolerance of 0.3, which the loop then cuts into
    // shorter steps.
    juce::PathFlatteningIterator it(source, juce::AffineTransform(), 0.3f);
    bool open = false; // a sub-path was started since the last close
    while (it.next())
    {
        const juce::Point<float> p1(it.x1, it.y1);
        const juce::Point<float> p2(it.x2, it.y2);
        // The iterator numbers segments within their sub-path, so 0 marks the first of a new one.
        if (it.subPathIndex == 0)
        {
            result.startNewSubPath(jitter(p1));
            open = true;
        }
        // A segment of 3 units gives ceil(2.4) = 3 steps of 1 unit. The minimum of 1 keeps the
        // division below valid for a zero-length segment.
        const int n = juce::jmax(1, static_cast<int>(std::ceil(p1.getDistanceFrom(p2) / step)));
        for (int k = 1; k <= n; ++k)
            result.lineTo(jitter(p1 + (p2 - p1) * (static_cast<float>(k) / static_cast<float>(n))));
        if (it.closesSubPath && open)
        {
            result.closeSubPath();
            open = false;
        }
    }
    return result;
}

void roughOutline(juce::Graphics& g, juce::Rectangle<float> area, float corner)
{
    juce::Path path;
    path.addRoundedRectangle(area, corner);
    g.strokePath(rough(path), outlineStroke());
}

void box(juce::Graphics& g, juce::Rectangle<float> area, const Palette& palette, bool on, float corner)
{
    const float x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    if (on)
    {
        // Both blocks shrink by the misregistration, so the shifted pink one ends exactly at the
        // area's right and bottom edges. Teal goes on second and leaves pink visible only along
        // those two sides.
        const float bw = juce::jmax(w - 1.2f, 0.0f);
        const float bh = juce::jmax(h - 1.0f, 0.0f);
        g.setColour(palette.pink);
        g.fillRoundedRectangle(x + 1.2f, y + 1.0f, bw, bh, corner);
        g.setColour(palette.teal);
        g.fillRoundedRectangle(x, y, bw, bh, corner);
        return;
    }
    g.setColour(palette.fieldFill);
    g.fillRoundedRectangle(area, corner);
    g.setColour(palette.keyInk);
    // Inset by half the stroke width, so that before jitter the 1-unit line lies inside the area;
    // the clamps keep tiny areas from getting a negative size.
    roughOutline(g, {x + 0.5f, y + 0.5f, juce::jmax(w - 1.0f, 0.0f), juce::jmax(h - 1.0f, 0.0f)}, corner);
}

const juce::Image& dotTile(juce::Colour colour, float pitch, float radius)
{
    using Key = std::tuple<juce::uint32, int, int>;
    // Entries are never removed, and a std::map does not move its elements on insertion, so the
    // returned references stay valid as the cache grows.
    static std::map<Key, juce::Image> cache;

    const Key key{colour.getARGB(), juce::roundToInt(pitch * 100.0f), juce::roundToInt(radius * 100.0f)};
    if (auto found = cache.find(key); found != cache.end()) return found->second;

    // Five dots at four pixels per unit make 20 pixels per unit of pitch: 2.4 gives a side of 48
    // and 9.6 pixels per dot, which is 2.4 units again at scale 0.25.
    const int side = juce::jmax(1, juce::roundToInt(pitch * 20.0f));
    juce::Image image(juce::Image::ARGB, side, side, true);
    {
        juce::Graphics g(image);
        g.setColour(colour);
        // Derived from the rounded side rather than from the pitch, so the five dots fill the tile
        // exactly and repeat without a seam.
        const float c = static_cast<float>(side) / 5.0f;
        const float r = 4.0f * radius;
        for (int j = 0; j < 5; ++j)
            for (int i = 0; i < 5; ++i)
                g.fillEllipse(c * (static_cast<float>(i) + 0.5f) - r, c * (static_cast<float>(j) + 0.5f) - r,
                              2.0f * r, 2.0f * r);
    }
    return cache.emplace(key, std::move(image)).first->second;
}

void fillDots(juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour)
{
    juce::Path path;
    path.addRectangle(area);
    fillWithTile(g, path, dotTile(colour, 2.4f, 0.5f), 0.25f);
}

void panelShadow(juce::Graphics& g, juce::Rectangle<float> bounds, juce::Colour colour)
{
    juce::Path path;
    path.addRoundedRectangle(bounds.translated(2.5f, 2.5f), 3.0f);
    fillWithTile(g, path, dotTile(colour, 2.0f, 0.62f), 0.25f);
}

const juce::Image& grainTile(bool light)
{
    static juce::Image slots[2]; // 0: dark, 1: light
    // Built on first request, so the first paint with each palette kind pays for four noise
    // samples on each of 1024 x 1024 pixels.
    auto& slot = slots[light ? 1 : 0];
    if (!slot.isValid()) slot = buildGrain(light);
    return slot;
}

void tooltip(juce::Graphics& g, const Palette& palette, const juce::String& text, int width, int height,
             const juce::Font& font)
{
    const auto w = static_cast<float>(width);
    const auto h = static_cast<float>(height);
    g.setColour(palette.fieldFill);
    g.fillRoundedRectangle(0.0f, 0.0f, w, h, 2.0f);
    g.setColour(palette.keyInk);
    roughOutline(g, {0.5f, 0.5f, juce::jmax(w - 1.0f, 0.0f), juce::jmax(h - 1.0f, 0.0f)}, 2.0f);
    g.setColour(palette.fieldText);
    g.setFont(font);
    g.drawText(text, juce::Rectangle<int>(7, 0, width - 14, height), juce::Justification::centred, true);
}

void menuBackground(juce::Graphics& g, const Palette& palette, int width, int height)
{
    const auto w = static_cast<float>(width);
    const auto h = static_cast<float>(height);
    g.setColour(palette.panel);
    g.fillRect(0.0f, 0.0f, w, h);
    juce::Path area;
    area.addRectangle(0.0f, 0.0f, w, h);
    // Overwrites the fill of `g` with the grain, so the outline colour has to be set after this
    // call.
    fillWithTile(g, area, grainTile(palette.light), 0.5f);
    g.setColour(palette.keyInk);
    roughOutline(g, {0.75f, 0.75f, juce::jmax(w - 1.5f, 0.0f), juce::jmax(h - 1.5f, 0.0f)}, 1.0f);
}

void menuItem(juce::Graphics& g, const Palette& palette, juce::Rectangle<int> area, bool separator,
              bool active, bool highlighted, bool ticked, bool hasSubMenu, const juce::String& text,
              const juce::String& shortcut, const juce::Font& font)
{
    const int x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    const float cy = static_cast<float>(y + h / 2);
    const auto fx = static_cast<float>(x);
    const auto fw = static_cast<float>(w);

    if (separator)
    {
        // Inset 6 on each side: a separator narrower than 12.1 has no line left to draw (and a
        // negative length would otherwise draw backwards).
        if (fw - 12.0f < 0.1f) return;
        static const float dashes[] = {2.0f, 1.5f};
        g.setColour(palette.keyInk.withAlpha(static_cast<juce::uint8>(0x66)));
        g.drawDashedLine({fx + 6.0f, cy + 0.5f, fx + fw - 6.0f, cy + 0.5f}, dashes, 2, 1.0f);
        return;
    }

    // Only an active row gets the highlighted face; a highlighted but inactive row keeps the hint
    // colour for its text.
    const bool lit = highlighted && active;
    if (lit)
        box(g,
            {fx + 3.0f, static_cast<float>(y) + 1.0f, static_cast<float>(juce::jmax(w - 6, 0)),
             static_cast<float>(juce::jmax(h - 2, 0))},
            palette, true, 1.0f);
    const auto textColour = lit ? palette.selectedText : (active ? palette.fieldText : palette.hint);

    // Leaves 10 units on each side and 12 more for a mark. A row 100 wide with a tick has text
    // from 10 to 78 and the mark centred at 88; in very narrow rows the width stops at 0.
    int textWidth = juce::jmax(w - 20, 0);
    if (ticked || hasSubMenu) textWidth -= juce::jmin(textWidth, 12);
    const juce::Rectangle<int> textArea(x + 10, y, textWidth, juce::jmax(h, 0));

    g.setFont(font);
    if (shortcut.isNotEmpty())
    {
        g.setColour(highlighted ? palette.selectedText : palette.hint);
        g.drawText(shortcut, textArea, juce::Justification::centredRight, false);
    }
    g.setColour(textColour);
    g.drawText(text, textArea, juce::Justification::centredLeft, true);

    const float e = fx + fw - 12.0f;
    // The arrow and the tick share one place, and the arrow wins when a row has both.
    if (hasSubMenu)
    {
        juce::Path arrow;
        arrow.startNewSubPath(e - 1.5f, cy - 3.0f);
        arrow.lineTo(e + 1.5f, cy);
        arrow.lineTo(e - 1.5f, cy + 3.0f);
        g.strokePath(arrow,
                     juce::PathStrokeType(1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }
    else if (ticked)
    {
        if (highlighted)
        {
            g.setColour(palette.selectedText);
            g.fillEllipse(e - 2.5f, cy - 2.5f, 5.0f, 5.0f);
        }
        else
        {
            g.setColour(palette.pink);
            g.fillEllipse(e - 2.5f + 0.9f, cy - 2.5f + 0.7f, 5.0f, 5.0f);
            g.setColour(palette.teal);
            g.fillEllipse(e - 2.5f, cy - 2.5f, 5.0f, 5.0f);
        }
    }
}

void textEditorOutline(juce::Graphics& g, const Palette& palette, int width, int height,
                       juce::TextEditor& editor)
{
    if (!editor.isEnabled()) // also false when any parent is disabled
        return;
    // The teal outline signals that typing will have an effect, so a focused read-only editor
    // keeps the ordinary ink.
    const bool focused = editor.hasKeyboardFocus(true) && !editor.isReadOnly();
    g.setColour(focused ? palette.teal : palette.keyInk);
    roughOutline(g,
                 {0.5f, 0.5f, juce::jmax(static_cast<float>(width) - 1.0f, 0.0f),
                  juce::jmax(static_cast<float>(height) - 1.0f, 0.0f)},
                 1.5f);
}
} // namespace riso

// Runs from an ancestor because a shadow reaches 2.5 units beyond its panel, where the panel's own
// paint is clipped. Each panel's shadow is drawn before those of the panels nested in it.
void paintPanelShadows(juce::Graphics& g, juce::Component& root, juce::Component& parent)
{
    for (auto* child : parent.getChildren())
    {
        if (!child->isVisible()) continue;
        if (auto* panel = dynamic_cast<Panel*>(child))
        {
            // A child's bounds are relative to `parent`, so they are converted to the coordinates
            // `g` draws in.
            const auto bounds = root.getLocalArea(&parent, panel->getBounds()).toFloat();
            const auto& p = panel->theme.palette;
            // A negative lfoBox means teal; indices above 3 share the accent at 3.
            const auto tint = panel->lfoBox < 0 ? p.teal : p.accent[juce::jmin(panel->lfoBox, 3)];
            riso::panelShadow(g, bounds, tint);
        }
        paintPanelShadows(g, root, *child);
    }
}
} // namespace mirva::ui
