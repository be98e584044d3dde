// The printed-look toolbox: value noise, rough outlines, two-ink faces, the texture caches and the
// panel shadows, checked on paths and on pixels of small rendered images.
#include "kit/ui/Panel.h"
#include "kit/ui/Riso.h"
#include "support/ScopedHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
namespace riso = mirva::ui::riso;

// Outline tests flatten a path into a list of Elements and check their kinds, count and positions.
// Drawing tests render into a transparent image at several pixels per design unit and read single
// pixels back, compared as hex text so that a failure shows both colours. Exact equality is
// expected in many places because the roughness and grain have to repeat from call to call. The
// tile tests also compare addresses, since the caches hand out references that must stay the same
// for the same key.
struct Element
{
    juce::Path::Iterator::PathElementType type;
    float x, y;
};

// Only the first coordinate pair is kept, which is the end point of a move or a line. A closePath
// has no point of its own, so its x and y mean nothing and callers must skip them.
std::vector<Element> elements(const juce::Path& path)
{
    std::vector<Element> out;
    juce::Path::Iterator it(path);
    while (it.next())
        out.push_back({it.elementType, it.x1, it.y1});
    return out;
}

// Renders `draw` into a transparent image of `size` design units drawn at `zoom` pixels a unit.
template <typename Draw> juce::Image render(int width, int height, float zoom, Draw&& draw)
{
    // The final true clears the image, so a pixel nobody draws on reads back with alpha 0.
    juce::Image image(juce::Image::ARGB, juce::roundToInt(width * zoom), juce::roundToInt(height * zoom),
                      true);
    juce::Graphics g(image);
    g.addTransform(juce::AffineTransform::scale(zoom));
    draw(g);
    return image;
}

// The colour at a point given in design units.
juce::Colour at(const juce::Image& image, float zoom, float x, float y)
{
    // The casts truncate: x = 21.95 at zoom 10 reads column 219, the last one before an edge at
    // 22.
    return image.getPixelAt(static_cast<int>(x * zoom), static_cast<int>(y * zoom));
}

std::string hex(juce::Colour c)
{
    return c.toString().toStdString();
}

TEST(Noise, StaysInTheUnitRangeAndRepeatsWithItsPeriod)
{
    for (int i = 0; i < 2000; ++i)
    {
        // u climbs from -50 to about 296 and v falls from 20 to about -162, so the samples cover
        // negative coordinates and cross the period at 256.
        const float u = -50.0f + 0.173f * static_cast<float>(i);
        const float v = 20.0f - 0.091f * static_cast<float>(i);
        const float n = riso::noise(u, v, 256, 2751, 20517);
        EXPECT_GE(n, 0.0f);
        EXPECT_LT(n, 1.0f);
        EXPECT_NEAR(riso::noise(u + 256.0f, v - 512.0f, 256, 2751, 20517), n, 1.0e-4f); // float fractions
    }
    // Different offsets pick a different field.
    EXPECT_NE(riso::noise(3.5f, 7.25f, 256, 1, 2), riso::noise(3.5f, 7.25f, 256, 3, 4));
}

TEST(Rough, EmptyPathGivesAnEmptyPath)
{
    EXPECT_TRUE(riso::rough(juce::Path()).isEmpty());
}

TEST(Rough, ClosedRectangleBecomesOneClosedSubPathHuggingTheOutline)
{
    const juce::Rectangle<float> r(10.0f, 20.0f, 40.0f, 15.0f);
    juce::Path source;
    source.addRectangle(r);
    const auto out = elements(riso::rough(source));

    int starts = 0, closes = 0, points = 0;
    // 0.32 is the largest jitter per axis; the rest absorbs float rounding.
    constexpr float slack = 0.32f + 1.0e-4f;
    for (const auto& e : out)
    {
        if (e.type == juce::Path::Iterator::startNewSubPath) ++starts;
        // A closePath adds no point, so it is left out of both the count and the distance check.
        if (e.type == juce::Path::Iterator::closePath)
        {
            ++closes;
            continue;
        }
        ++points;
        // Within 0.32 of the outline in each axis: near a vertical side inside the height, or near
        // a horizontal side inside the width.
        const bool nearLeftOrRight =
            (std::abs(e.x - r.getX()) <= slack || std::abs(e.x - r.getRight()) <= slack) &&
            e.y >= r.getY() - slack && e.y <= r.getBottom() + slack;
        const bool nearTopOrBottom =
            (std::abs(e.y - r.getY()) <= slack || std::abs(e.y - r.getBottom()) <= slack) &&
            e.x >= r.getX() - slack && e.x <= r.getRight() + slack;
        EXPECT_TRUE(nearLeftOrRight || nearTopOrBottom) << e.x << ", " << e.y;
    }
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(closes, 1);
    // Fatal, because back() on an empty vector is undefined.
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back().type, juce::Path::Iterator::closePath);
    // Steps of at most 1.25 units: 40 / 1.25 = 32 and 15 / 1.25 = 12 a side, plus the start.
    EXPECT_EQ(points, 1 + 2 * 32 + 2 * 12);
}

TEST(Rough, IsDeterministicAndJittersByPositionOnly)
{
    juce::Path source;
    source.addRoundedRectangle(3.0f, 4.0f, 60.0f, 25.0f, 3.0f);
    EXPECT_EQ(riso::rough(source), riso::rough(source));

    // The same start point, reached by two different paths, lands on the same jittered point.
    juce::Path a, b;
    a.startNewSubPath(7.0f, 9.0f);
    a.lineTo(30.0f, 9.0f);
    b.startNewSubPath(7.0f, 9.0f);
    b.lineTo(7.0f, 40.0f);
    // One path leaves the start horizontally and the other vertically, so an offset taken along
    // the segment's direction would separate the two points.
    EXPECT_EQ(elements(riso::rough(a)).front().x, elements(riso::rough(b)).front().x);
    EXPECT_EQ(elements(riso::rough(a)).front().y, elements(riso::rough(b)).front().y);
}

TEST(Rough, ShortSegmentStillAddsItsEndPoint)
{
    juce::Path source;
    source.startNewSubPath(10.0f, 10.0f);
    // This segment is about 0.54 long against a step of 1.25. Dividing gives 0.43, which rounds to
    // no steps at all, yet the end point must still come out.
    source.lineTo(10.5f, 10.2f);
    const auto out = elements(riso::rough(source));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].type, juce::Path::Iterator::startNewSubPath);
    EXPECT_EQ(out[1].type, juce::Path::Iterator::lineTo);
    EXPECT_NEAR(out[1].x, 10.5f, 0.32f);
    EXPECT_NEAR(out[1].y, 10.2f, 0.32f);
}

TEST(Rough, OpenSubPathsStayOpenAndEachStartsAnew)
{
    juce::Path source;
    source.startNewSubPath(0.0f, 0.0f);
    source.lineTo(5.0f, 0.0f);
    source.startNewSubPath(0.0f, 10.0f);
    source.lineTo(5.0f, 10.0f);
    int starts = 0, closes = 0;
    // elements returns copies, so the loop does not depend on the temporary outline, which is gone
    // before the first pass.
    for (const auto& e : elements(riso::rough(source)))
    {
        starts += e.type == juce::Path::Iterator::startNewSubPath;
        closes += e.type == juce::Path::Iterator::closePath;
    }
    EXPECT_EQ(starts, 2);
    EXPECT_EQ(closes, 0);
}

struct PaletteFixture : ::testing::Test
{
    // Members are built in declaration order, so home is in place before theme is constructed and
    // is destroyed after it. p refers into theme and lives no longer than it.
    ashfen::testing::ScopedHome home;
    mirva::ui::Theme theme;
    const mirva::ui::Palette& p = theme.palette;
};

using BoxTest = PaletteFixture;

TEST_F(BoxTest, OnFaceIsTealWithAPinkSliverRightAndBelow)
{
    constexpr float zoom = 10.0f;
    const auto image = render(24, 14, zoom,
                              [&](juce::Graphics& g) {
                                  // The area spans 2 to 22 across and 2 to 12 down. Teal should
                                  // therefore end at x = 22 - 1.2 = 20.8 and y = 12 - 1 = 11, with
                                  // pink beyond.
                                  riso::box(g, {2, 2, 20, 10}, p, true, 0);
                              });
    EXPECT_EQ(hex(at(image, zoom, 10, 6)), hex(p.teal));
    EXPECT_EQ(hex(at(image, zoom, 21.5f, 6)), hex(p.pink)) << "1.2 units of pink on the right";
    EXPECT_EQ(hex(at(image, zoom, 10, 11.5f)), hex(p.pink)) << "1 unit of pink at the bottom";
    EXPECT_EQ(hex(at(image, zoom, 21.95f, 6)), hex(p.pink)) << "the pink layer reaches the right edge";
    EXPECT_EQ(hex(at(image, zoom, 10, 11.95f)), hex(p.pink)) << "the pink layer reaches the bottom edge";
    EXPECT_EQ(hex(at(image, zoom, 20.75f, 6)), hex(p.teal)) << "teal up to 1.2 before the right edge";
    EXPECT_EQ(at(image, zoom, 22.3f, 6).getAlpha(), 0) << "nothing past the area";
    // This point lies below the teal, which ends at y = 11, and left of the pink, which starts at
    // x = 2 + 1.2 = 3.2.
    EXPECT_EQ(at(image, zoom, 2.5f, 11.5f).getAlpha(), 0) << "the pink layer starts 1.2 in";
}

TEST_F(BoxTest, OffFaceIsFilledAndOutlinedInKeyInk)
{
    constexpr float zoom = 10.0f;
    const auto image = render(24, 14, zoom,
                              [&](juce::Graphics& g) {
                                  // Half the line width, 0.5, is more than the 0.32 of jitter,
                                  // which is why the probes below can expect solid ink.
                                  riso::box(g, {2, 2, 20, 10}, p, false, 0);
                              });
    EXPECT_EQ(hex(at(image, zoom, 12, 7)), hex(p.fieldFill));
    // The outline runs 0.5 inside the edge, jittered by at most 0.32, and is 1 wide: the line
    // 0.5 inside each edge is always covered.
    for (const auto& [x, y] :
         std::vector<std::pair<float, float>>{{2.5f, 7}, {21.5f, 7}, {12, 2.5f}, {12, 11.5f}})
        EXPECT_EQ(hex(at(image, zoom, x, y)), hex(p.keyInk)) << x << ", " << y;
}

TEST_F(BoxTest, NarrowerThanTheMisregistrationDrawsNothingWhenOn)
{
    const auto image = render(6, 6, 10.0f,
                              [&](juce::Graphics& g) {
                                  // Taking the 1.2 offset from a width of 1.1 leaves -0.1, so
                                  // neither layer has anything to cover.
                                  riso::box(g, {1, 1, 1.1f, 3}, p, true, 0);
                              });
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            ASSERT_EQ(image.getPixelAt(x, y).getAlpha(), 0) << x << ", " << y;
}

TEST(DotTile, KeysEqualToTheHundredthShareOneImage)
{
    const juce::Colour c(0xff24263a); // opaque, so pixels read back exactly
    // This reference is held across the later calls and read again at the end, so adding tiles to
    // the cache must not move or drop earlier ones.
    const auto& a = riso::dotTile(c, 2.4f, 0.5f);
    // In hundredths, 2.401 is 240.1 and 0.499 is 49.9. Rounding to nearest gives the 240 and 50 of
    // the first key, whereas truncation would give 49 for the radius.
    const auto& b = riso::dotTile(c, 2.401f, 0.499f);
    EXPECT_EQ(&a, &b);
    EXPECT_NE(&a, &riso::dotTile(c, 2.41f, 0.5f));
    EXPECT_NE(&a, &riso::dotTile(c, 2.4f, 0.51f));
    EXPECT_NE(&a, &riso::dotTile(c.withAlpha(0.5f), 2.4f, 0.5f));

    // Five dots a side at four times the scale: 48 px, a dot of radius 2 px every 9.6 px.
    EXPECT_EQ(a.getWidth(), 48);
    EXPECT_EQ(a.getHeight(), 48);
    EXPECT_EQ(hex(a.getPixelAt(4, 4)), hex(c)) << "dot centre (4.8, 4.8)";
    EXPECT_EQ(hex(a.getPixelAt(43, 14)), hex(c)) << "dot centre (43.2, 14.4)";
    // Dot centres sit at 4.8 and 14.4 on each axis, so pixel 9 is about midway, well outside the
    // radius of 2.
    EXPECT_EQ(a.getPixelAt(9, 9).getAlpha(), 0) << "between dots";
    EXPECT_EQ(a.getPixelAt(0, 0).getAlpha(), 0);
}

TEST(FillDots, ScreenIsAnchoredAtTheOriginWithAPitchOf2_4)
{
    constexpr float zoom = 10.0f;
    const juce::Colour c(0xff24263a);
    const auto image = render(12, 12, zoom, [&](juce::Graphics& g) { riso::fillDots(g, {0, 0, 12, 12}, c); });
    for (int k = 0; k < 4; ++k)
    {
        // The centres fall at 1.2, 3.6, 6.0 and 8.4, and the gaps checked below lie half a pitch
        // further, at 2.4, 4.8, 7.2 and 9.6.
        const float centre = 1.2f + 2.4f * static_cast<float>(k);
        EXPECT_GT(at(image, zoom, centre, 1.2f).getAlpha(), 200) << k;
        EXPECT_EQ(at(image, zoom, centre + 1.2f, 1.2f).getAlpha(), 0) << k;
    }
}

TEST(GrainTile, OneStableImagePerPaletteKind)
{
    const auto& light = riso::grainTile(true);
    const auto& dark = riso::grainTile(false);
    EXPECT_EQ(&light, &riso::grainTile(true));
    EXPECT_EQ(&dark, &riso::grainTile(false));
    ASSERT_NE(&light, &dark);
    EXPECT_EQ(light.getWidth(), 1024);
    EXPECT_EQ(light.getHeight(), 1024);
    EXPECT_EQ(dark.getWidth(), 1024);

    // Alpha never exceeds the tile's strength (0.6 light, 0.5 dark), and the tiles differ.
    int maxLight = 0, maxDark = 0, differing = 0, specks = 0;
    // Every third pixel each way gives 342 x 342 = 116964 samples, enough for the counts below
    // without reading the whole tile.
    for (int y = 0; y < 1024; y += 3)
        for (int x = 0; x < 1024; x += 3)
        {
            const auto l = light.getPixelAt(x, y);
            const auto d = dark.getPixelAt(x, y);
            maxLight = std::max(maxLight, static_cast<int>(l.getAlpha()));
            maxDark = std::max(maxDark, static_cast<int>(d.getAlpha()));
            differing += l.getARGB() != d.getARGB();
            // The red value is read back without the alpha multiplied in, so a speck can exceed
            // 200 although its alpha is at most 153.
            specks += l.getAlpha() > 0 && l.getRed() > 200; // the pink speck, not the dark ink
        }
    // The limits are the strengths in 8 bits: 0.6 x 255 = 153 and 0.5 x 255 = 127.5, rounded up to
    // 128.
    EXPECT_LE(maxLight, 153);
    EXPECT_LE(maxDark, 128);
    // Without a lower bound, an entirely blank tile would pass the limits above.
    EXPECT_GT(maxLight, 60);
    EXPECT_GT(differing, 10000);
    EXPECT_GT(specks, 0);
}

using ShadowTest = PaletteFixture;

TEST_F(ShadowTest, VisiblePanelsCastTintedShadowsAndHiddenOnesNone)
{
    // The parents are declared before the panels and so destroyed after them; each panel detaches
    // itself from a parent that still exists.
    juce::Component root, hiddenGroup, group;
    root.setSize(200, 100);
    mirva::ui::Panel plain(theme, "plain"), lfo(theme, "lfo"), hidden(theme, "hidden");
    lfo.lfoBox = 1;
    root.addAndMakeVisible(plain);
    plain.setBounds(10, 10, 40, 30);
    root.addAndMakeVisible(group);
    group.setBounds(60, 5, 60, 60);
    group.addAndMakeVisible(lfo);
    lfo.setBounds(5, 5, 40, 30); // (65, 10) in the root
    // addChildComponent leaves the group invisible, while the panel inside is made visible.
    // Checking only the panel's own flag would wrongly give it a shadow.
    root.addChildComponent(hiddenGroup);
    hiddenGroup.setBounds(130, 5, 60, 60);
    hiddenGroup.addAndMakeVisible(hidden);
    hidden.setBounds(5, 5, 40, 30);

    constexpr float zoom = 4.0f;
    const auto image =
        render(200, 100, zoom, [&](juce::Graphics& g) { mirva::ui::paintPanelShadows(g, root, root); });

    // A dot-screen copy offset 2.5 right and down: look for dot pixels in the strip past each panel.
    const auto inkAround = [&](float x0, float y0, float x1, float y1, juce::Colour tint)
    {
        int hits = 0, wrong = 0;
        // At zoom 4 a step of 0.25 is one pixel, so the loops visit each pixel of the area once.
        for (float y = y0; y < y1; y += 0.25f)
            for (float x = x0; x < x1; x += 0.25f)
            {
                const auto c = at(image, zoom, x, y);
                // Partly covered pixels at the rim of a dot are passed over, because rounding at
                // low alpha can shift their colour away from the tint.
                if (c.getAlpha() < 250) continue;
                ++hits;
                wrong += hex(c) != hex(tint);
            }
        EXPECT_EQ(wrong, 0);
        return hits;
    };
    // The panel ends at x = 10 + 40 = 50 and its shadow at 52.5, so this strip holds shadow alone.
    // It starts at y = 14, below the shadow's top at 12.5.
    EXPECT_GT(inkAround(50.0f, 14.0f, 52.5f, 40.0f, p.teal), 0) << "ordinary panel: teal";
    // The group's offset counts too: 60 + 5 + 40 puts the panel's right edge at 105 in the root.
    EXPECT_GT(inkAround(105.0f, 14.0f, 107.5f, 40.0f, p.accent[1]), 0) << "lfo box 1: its accent";
    EXPECT_EQ(inkAround(130.0f, 0.0f, 200.0f, 100.0f, p.teal), 0) << "hidden by an invisible ancestor";
    // The nearest shadow starts at 10 + 2.5 = 12.5 on both axes, just past this corner.
    EXPECT_EQ(inkAround(0.0f, 0.0f, 12.0f, 12.0f, p.teal), 0) << "nothing before the offset";
}
} // namespace
