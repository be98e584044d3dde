// The look-and-feel on real widgets: its colour table for both palettes, buttons, menu items,
// tooltips, text-field outlines, and the reduced-motion rule for menu fades.
#include "kit/ui/KitLookAndFeel.h"
#include "kit/ui/Motion.h"
#include "kit/ui/Riso.h"
#include "support/ScopedHome.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace juce
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages); // juce_events, not in its headers
}

namespace
{
using mirva::ui::KitLookAndFeel;
using mirva::ui::Palette;

// Colours are compared as text so that a failure prints readable values. Alpha comes first:
// "ffece5d6" is an opaque colour.
std::string hex(juce::Colour c)
{
    return c.toString().toStdString();
}

// Renders `draw` into a transparent image of width x height design units at `zoom` pixels a unit.
// Outlines are 1 unit wide and wobble by up to 0.32, so only a zoomed rendering has pixels that an
// outline covers fully wherever it wobbles (the 0.36 units around its nominal line).
template <typename Draw> juce::Image render(int width, int height, Draw&& draw, float zoom = 1.0f)
{
    // The last argument clears the image, so pixels that `draw` leaves alone have alpha 0. blank()
    // and the checks for empty areas rely on this.
    juce::Image image(juce::Image::ARGB, juce::roundToInt(static_cast<float>(width) * zoom),
                      juce::roundToInt(static_cast<float>(height) * zoom), true);
    juce::Graphics g(image);
    // Drawing code and callers keep using design units; only the pixel grid gets finer.
    g.addTransform(juce::AffineTransform::scale(zoom));
    draw(g);
    return image;
}

// The pixel holding the point (x, y) in design units.
juce::Colour at(const juce::Image& image, float zoom, float x, float y)
{
    // Coordinates are cut down to whole pixels: (0.5, 10) at zoom 10 is pixel (5, 100). A point
    // off the image reads as transparent, so an alpha 0 check there would pass without proving
    // anything.
    return image.getPixelAt(static_cast<int>(x * zoom), static_cast<int>(y * zoom));
}

// A rectangle in design units, as the pixels of an image drawn at `zoom`.
juce::Rectangle<int> pixels(juce::Rectangle<float> area, float zoom)
{
    // Rounds outwards, so pixels that the area covers partly are included. At zoom 10, x from 100
    // to 105.4 becomes pixels 1000 to 1053.
    return (area * zoom).getSmallestIntegerContainer();
}

// Looks at alpha alone; the colour of a fully transparent pixel does not matter.
bool blank(const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt(x, y).getAlpha() != 0) return false;
    return true;
}

// Right and bottom edges are exclusive. Pixels outside the image count as transparent, so `match`
// sees them too.
int count(const juce::Image& image, juce::Rectangle<int> area, const std::function<bool(juce::Colour)>& match)
{
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += match(image.getPixelAt(x, y)) ? 1 : 0;
    return n;
}

// Close enough to a colour after anti-aliasing and premultiplication rounding.
bool near(juce::Colour a, juce::Colour b, int tolerance = 3)
{
    // Alpha is compared like the other channels, so the half-covered edge of a shape does not pass
    // for its ink. A tolerance of 0 asks for an exact match.
    return std::abs(a.getRed() - b.getRed()) <= tolerance &&
           std::abs(a.getGreen() - b.getGreen()) <= tolerance &&
           std::abs(a.getBlue() - b.getBlue()) <= tolerance &&
           std::abs(a.getAlpha() - b.getAlpha()) <= tolerance;
}

// Members are built in the order they are declared: the temporary home first, so that the theme is
// created with it in place, then the theme, then the look that is constructed from it. Reordering
// them would break that chain.
struct LookTest : ::testing::Test
{
    ashfen::testing::ScopedHome home;
    mirva::ui::Theme theme;
    KitLookAndFeel look{theme};
    // Reads the theme's current palette at each call, so expectations follow switchLight().
    const Palette& p() const { return theme.palette; }
};

TEST_F(LookTest, ColourTableFollowsThePaletteAfterRefresh)
{
    using F = juce::Colour Palette::*;
    // Holds pointers to palette members instead of colours, so the same table can be checked
    // against whichever palette is current.
    const std::vector<std::pair<int, F>> table{
        {juce::PopupMenu::backgroundColourId, &Palette::fieldFill},
        {juce::PopupMenu::textColourId, &Palette::fieldText},
        {juce::PopupMenu::headerTextColourId, &Palette::label},
        {juce::PopupMenu::highlightedBackgroundColourId, &Palette::hover},
        {juce::PopupMenu::highlightedTextColourId, &Palette::hoverText},
        {juce::AlertWindow::backgroundColourId, &Palette::panel},
        {juce::AlertWindow::textColourId, &Palette::headingText},
        {juce::AlertWindow::outlineColourId, &Palette::alertOutline},
        {juce::TextEditor::backgroundColourId, &Palette::fieldFill},
        {juce::TextEditor::textColourId, &Palette::fieldText},
        {juce::TextEditor::outlineColourId, &Palette::fieldOutline},
        {juce::TextEditor::focusedOutlineColourId, &Palette::focus},
        {juce::TextButton::buttonColourId, &Palette::fieldFill},
        {juce::TextButton::textColourOffId, &Palette::buttonText},
        {juce::ComboBox::outlineColourId, &Palette::fieldOutline},
        {juce::TooltipWindow::backgroundColourId, &Palette::fieldFill},
        {juce::TooltipWindow::textColourId, &Palette::fieldText},
        {juce::TooltipWindow::outlineColourId, &Palette::fieldOutline},
        {juce::ResizableWindow::backgroundColourId, &Palette::paper},
        {juce::DocumentWindow::textColourId, &Palette::headingText},
    };
    const auto check = [&](const char* which)
    {
        for (const auto& [id, field] : table)
            EXPECT_EQ(hex(look.findColour(id)), hex(theme.palette.*field))
                << which << " id " << std::hex << id;
    };
    check("light");
    // Fixed values pin the palette itself. The table alone would still pass if the palette and the
    // look changed together.
    EXPECT_EQ(hex(look.findColour(juce::ResizableWindow::backgroundColourId)), "ffece5d6");
    EXPECT_EQ(hex(look.findColour(juce::PopupMenu::headerTextColourId)), "ff45475a");

    theme.switchLight();
    // findColour() reads the colours stored in the look, so they have to be set again after the
    // theme switches.
    look.refresh();
    check("dark");
    EXPECT_EQ(hex(look.findColour(juce::ResizableWindow::backgroundColourId)), "ff121012");
    EXPECT_EQ(hex(look.findColour(juce::TextEditor::focusedOutlineColourId)), "ff3ec4b6");
}

TEST_F(LookTest, ToggledOnButtonHasNoHoverOverlay)
{
    juce::TextButton button("go");
    button.setSize(60, 24);
    // Draws the background in one state and samples the middle of the 60 x 24 face, well away from
    // the outline.
    const auto centre = [&](bool on, bool highlighted, bool down)
    {
        button.setToggleState(on, juce::dontSendNotification);
        // Red is passed as the button's colour, yet the results below are teal or the palette's
        // field fill: the argument must not show.
        return render(60, 24,
                      [&](juce::Graphics& g)
                      { look.drawButtonBackground(g, button, juce::Colours::red, highlighted, down); })
            .getPixelAt(30, 12);
    };
    const auto fill = p().fieldFill;
    // At rest, hovered, and hovered while pressed: the teal has to come out exactly, since even a
    // faint overlay would change the text.
    for (const auto& [h, d] : std::vector<std::pair<bool, bool>>{{false, false}, {true, false}, {true, true}})
        EXPECT_EQ(hex(centre(true, h, d)), hex(p().teal)) << "highlighted " << h << " down " << d;
    EXPECT_EQ(hex(centre(false, false, false)), hex(fill));
    // The hover colour lies over the fill at alpha 0x99, which is 153 / 255 = 0.6, and when
    // pressed at 0xe6, about 0.9. Blending rounds, hence near() and not an exact match.
    EXPECT_TRUE(near(centre(false, true, false), fill.overlaidWith(p().hover.withAlpha((juce::uint8)0x99))));
    EXPECT_TRUE(near(centre(false, false, true), fill.overlaidWith(p().hover.withAlpha((juce::uint8)0xe6))));
    EXPECT_NE(hex(centre(false, true, false)), hex(centre(false, false, true)));
}

TEST_F(LookTest, ButtonTextIsSelectedTextOnTheTealFace)
{
    constexpr float zoom = 4.0f;
    // Wide letters give plenty of solid ink to count.
    juce::TextButton button("WWWW");
    button.setSize(80, 24);
    for (const bool on : {false, true})
    {
        button.setToggleState(on, juce::dontSendNotification);
        const auto image = render(
            80, 24, [&](juce::Graphics& g) { look.drawButtonText(g, button, false, false); }, zoom);
        const auto ink = on ? p().selectedText : p().fieldText;
        // The alpha limit leaves out the soft edges of the glyphs, whose colour is less exact
        // after premultiplication.
        const auto isInk = [&](juce::Colour c) { return c.getAlpha() > 200 && near(c, ink, 8); };
        EXPECT_GT(count(image, pixels({20, 4, 40, 16}, zoom), isInk), 100) << on;
        // The left 16 of 80 units must stay empty. Left-aligned text would put ink there.
        EXPECT_EQ(count(image, pixels({0, 0, 16, 24}, zoom), isInk), 0)
            << "centred: nothing at the left " << on;
    }
}

// Menu items drawn at (0, 0, w, 24): e = w - 12 is where the tick or the arrow sits, cy = 12.
struct MenuItemTest : LookTest
{
    // Note the order: `active` comes near the end here because most callers leave it true, but it
    // is passed on right after `separator`.
    juce::Image item(int w, bool separator, bool highlighted, bool ticked, bool subMenu, bool active = true,
                     float zoom = 1.0f)
    {
        // A width of 0 still gets an image one pixel wide, while the item itself is drawn with the
        // true width.
        return render(
            juce::jmax(w, 1), 24,
            [&](juce::Graphics& g)
            {
                look.drawPopupMenuItem(g, {0, 0, w, 24}, separator, active, highlighted, ticked, subMenu,
                                       "item", {}, nullptr, nullptr);
            },
            zoom);
    }
};

TEST_F(MenuItemTest, SeparatorNarrowerThan12_1DrawsNothing)
{
    // The line is inset by 6 on both sides, so it has w - 12 units left: nothing at 12, one unit
    // at 13.
    for (const int w : {0, 6, 12})
        EXPECT_TRUE(blank(item(w, true, false, false, false))) << w;
    for (const int w : {13, 40})
    {
        const auto image = item(w, true, false, false, false);
        EXPECT_FALSE(blank(image)) << w;
        // Rows 0 to 11 and 13 to 23 must be empty, which leaves row 12 for the line.
        EXPECT_EQ(count(image, {0, 0, w, 12}, [](juce::Colour c) { return c.getAlpha() > 0; }), 0)
            << "one row";
        EXPECT_EQ(count(image, {0, 13, w, 11}, [](juce::Colour c) { return c.getAlpha() > 0; }), 0);
    }
    // Inset 6 on each side, dashes of 2 with gaps of 1.5, key ink at alpha 0x66.
    const auto line = item(40, true, false, false, false);
    // Pixels 3 and 36 lie in the insets, as the line runs from 6 to 34. The first dash starts at 6
    // and covers that pixel fully.
    EXPECT_EQ(line.getPixelAt(3, 12).getAlpha(), 0);
    EXPECT_EQ(line.getPixelAt(36, 12).getAlpha(), 0);
    EXPECT_TRUE(near(line.getPixelAt(6, 12), p().keyInk.withAlpha((juce::uint8)0x66), 4));
    // Dash and gap repeat every 3.5 units, so 28 units hold 8 gaps. Each one leaves a fully clear
    // pixel, such as 8 in the gap from 8 to 9.5, which is well over the 4 asked for.
    EXPECT_GT(count(line, {6, 12, 28, 1}, [](juce::Colour c) { return c.getAlpha() < 0x20; }), 4) << "gaps";
}

TEST_F(MenuItemTest, TickIsAMisregisteredDotAndGivesWayToTheSubMenuArrow)
{
    // e = 108, cy = 12: the teal dot has its centre at (108, 12), the pink one at (108.9, 12.7), both
    // of radius 2.5; the arrow runs (106.5, 9) - (109.5, 12) - (106.5, 15).
    constexpr int w = 120;
    constexpr float zoom = 10.0f;
    // Covers both dots and the arrow, so counting ink in it shows which mark was drawn.
    const auto mark = pixels({100, 6, 16, 12}, zoom);
    const auto isInk = [](juce::Colour ink) { return [ink](juce::Colour c) { return near(c, ink, 4); }; };

    const auto ticked = item(w, false, false, true, false, true, zoom);
    EXPECT_EQ(hex(at(ticked, zoom, 108, 12)), hex(p().teal)) << "teal dot at (e, cy)";
    // The point is about 2.15 from the pink centre, inside its radius of 2.5, and about 3.26 from
    // the teal one, so only the pink copy can cover it.
    EXPECT_EQ(hex(at(ticked, zoom, 110.9f, 13.5f)), hex(p().pink)) << "pink copy peeks out right and below";
    // 105.2 is 2.8 left of the teal centre, just past its edge at 105.5. The pink dot begins
    // further right, at 106.4.
    EXPECT_EQ(at(ticked, zoom, 105.2f, 12).getAlpha(), 0) << "nothing left of the teal dot";
    EXPECT_EQ(count(ticked, pixels({100, 6, 5.4f, 12}, zoom), isInk(p().pink)), 0) << "no pink on the left";

    const auto both = item(w, false, false, true, true, true, zoom);
    EXPECT_EQ(count(both, mark, isInk(p().teal)), 0) << "no dot with a sub-menu";
    EXPECT_EQ(count(both, mark, isInk(p().pink)), 0);
    // The strokes meet further right, at x = 109.5, so the old centre of the dot stays clear. At x
    // = 108 the strokes pass through y = 10.5 and 13.5, halfway along each.
    EXPECT_EQ(at(both, zoom, 108, 12).getAlpha(), 0) << "inside the arrow's bend, where the dot would be";
    EXPECT_EQ(hex(at(both, zoom, 108, 10.5f)), hex(p().fieldText)) << "upper stroke of the arrow";
    EXPECT_EQ(hex(at(both, zoom, 108, 13.5f)), hex(p().fieldText)) << "lower stroke of the arrow";

    const auto lit = item(w, false, true, true, false, true, zoom);
    EXPECT_EQ(hex(at(lit, zoom, 108, 12)), hex(p().selectedText))
        << "one dot in selectedText when highlighted";
    // The point that showed the pink copy before now shows the teal face of the highlight behind
    // the dot.
    EXPECT_EQ(hex(at(lit, zoom, 110.9f, 13.5f)), hex(p().teal)) << "no pink copy on the highlight";
}

TEST_F(MenuItemTest, HighlightIsTheTwoInkFaceOnlyWhenActive)
{
    constexpr int w = 120;
    const auto lit = item(w, false, true, false, false);
    // y = 4 is above the vertically centred text, so the pixel shows the bare face.
    EXPECT_EQ(hex(lit.getPixelAt(60, 4)), hex(p().teal));
    EXPECT_EQ(hex(lit.getPixelAt(w - 4, 12)), hex(p().pink)) << "pink 1.2 past the teal on the right";
    EXPECT_EQ(lit.getPixelAt(1, 12).getAlpha(), 0) << "inset 3";

    // Highlighted but not active: the face must be missing and the text must use the hint colour.
    const auto inactive = item(w, false, true, false, false, false);
    EXPECT_EQ(count(inactive, {0, 0, w, 24}, [&](juce::Colour c) { return near(c, p().teal, 4); }), 0);
    // The wide tolerance allows for thin strokes that cover their pixels only partly at one pixel
    // a unit.
    EXPECT_GT(count(inactive, {0, 0, w, 24}, [&](juce::Colour c) { return near(c, p().hint, 30); }), 0)
        << "text in hint";
}

TEST_F(LookTest, TooltipOpensAwayFromTheMouseQuadrantAndStaysInsideTheParent)
{
    const juce::Rectangle<int> parent(100, 50, 800, 600); // centre (500, 350)
    const juce::String text("tip");
    // The width depends on the font, so it is measured here once and the cases below check only
    // the position.
    const auto first = look.getTooltipBounds(text, {200, 100}, parent);
    const int w = first.getWidth();
    // Text width plus 14 units of padding, with some room for rounding.
    EXPECT_NEAR(w, theme.font(12.0f).getStringWidthFloat(text) + 14.0f, 2.0f);
    EXPECT_EQ(first.getHeight(), 20);

    struct Case
    {
        juce::Point<int> mouse;
        juce::Point<int> topLeft;
    };
    // The offsets are 14 to the right, 16 below, 12 to the left and 6 above. For the mouse at
    // (800, 500) the right edge is at 788 and the bottom at 494, so the top is 494 - 20 = 474. In
    // the bottom right corner the top is 50 + 600 - 20 = 630. The last mouse position is one pixel
    // above the parent, but its tooltip already fits and is not moved.
    const std::vector<Case> cases{
        {{200, 100}, {214, 116}},          // upper left: right of and below the mouse
        {{800, 100}, {800 - w - 12, 116}}, // upper right: to the left
        {{200, 500}, {214, 474}},          // lower left: above
        {{800, 500}, {800 - w - 12, 474}}, // lower right: above and to the left
        {{500, 350}, {514, 366}},          // on the centre lines: still the upper left rule
        {{40, 20}, {100, 50}},             // outside to the top left: pushed back in
        {{2000, 2000}, {900 - w, 630}},    // outside to the bottom right: into the corner
        {{120, 49}, {134, 65}},
    };
    for (const auto& c : cases)
    {
        const auto r = look.getTooltipBounds(text, c.mouse, parent);
        EXPECT_EQ(r, juce::Rectangle<int>(c.topLeft.x, c.topLeft.y, w, 20)) << c.mouse.toString();
        EXPECT_TRUE(parent.contains(r)) << c.mouse.toString();
    }

    // Wider than the parent: as wide as the parent, at its left edge; a parent lower than 20: as low.
    const auto wide =
        look.getTooltipBounds(juce::String::repeatedString("wide text ", 40), {200, 100}, parent);
    // A long text must not push the left edge out of the parent; the width is cut to the parent's
    // 800 instead.
    EXPECT_EQ(wide.getX(), 100);
    EXPECT_EQ(wide.getWidth(), 800);
    // The mouse at y = 10 is below the centre line of a parent 12 high, so the tooltip would go
    // above, to 10 - 26 = -16. It is pushed back to 0 and cut to a height of 12, while x is the
    // usual 10 + 14 = 24.
    EXPECT_EQ(look.getTooltipBounds(text, {10, 10}, {0, 0, 300, 12}), juce::Rectangle<int>(24, 0, w, 12));
}

TEST_F(LookTest, TooltipIsAnOutlinedFaceWithCentredText)
{
    constexpr float zoom = 10.0f;
    // "iii" is narrow, so centred text stays near x = 40 and leaves the left part free for the
    // checks of the plain face.
    const auto image = render(
        80, 20, [&](juce::Graphics& g) { look.drawTooltip(g, "iii", 80, 20); }, zoom);
    EXPECT_EQ(hex(at(image, zoom, 10, 10)), hex(p().fieldFill));
    // The middle of each side, on the nominal line, where the outline covers the pixel fully in
    // spite of its wobble.
    for (const auto& [x, y] :
         std::vector<std::pair<float, float>>{{0.5f, 10}, {79.5f, 10}, {40, 0.5f}, {40, 19.5f}})
        EXPECT_EQ(hex(at(image, zoom, x, y)), hex(p().keyInk))
            << "rough outline 0.5 in at " << x << ", " << y;
    EXPECT_GT(count(image, pixels({34, 3, 12, 14}, zoom),
                    [&](juce::Colour c) { return near(c, p().fieldText, 4); }),
              20)
        << "the text, in the middle";
    // The tolerance is 0, so even one faintly tinted pixel between the outline and the text would
    // fail.
    EXPECT_EQ(count(image, pixels({8, 3, 20, 14}, zoom),
                    [&](juce::Colour c) { return !near(c, p().fieldFill, 0); }),
              0)
        << "centred, nothing at the left";
}

TEST_F(LookTest, MenuBackgroundIsPanelUnderGrainWithAnInkOutline)
{
    // The outline runs 0.75 in from the edge.
    constexpr float zoom = 10.0f;
    const auto zoomed = render(
        40, 30, [&](juce::Graphics& g) { look.drawPopupMenuBackground(g, 40, 30); }, zoom);
    for (const auto& [x, y] :
         std::vector<std::pair<float, float>>{{0.75f, 15}, {39.25f, 15}, {20, 0.75f}, {20, 29.25f}})
        EXPECT_EQ(hex(at(zoomed, zoom, x, y)), hex(p().keyInk)) << x << ", " << y;

    // Drawn a second time at one pixel a unit, and larger, to judge the grain over many pixels.
    const auto image =
        render(200, 120, [&](juce::Graphics& g) { look.drawPopupMenuBackground(g, 200, 120); });
    int panelLike = 0, grained = 0;
    // Stays 10 pixels away from the edges so that the outline does not count as grain.
    for (int y = 10; y < 110; ++y)
        for (int x = 10; x < 190; ++x)
        {
            const auto c = image.getPixelAt(x, y);
            ASSERT_EQ(c.getAlpha(), 255);
            // A pixel may count in both sums: close to the panel colour, yet not exactly equal to
            // it because of the grain.
            panelLike += near(c, p().panel, 40);
            grained += !near(c, p().panel, 0);
        }
    // The area has 180 * 100 = 18000 pixels. More than 9000 must stay close to the panel colour,
    // so the grain may tint the panel but not hide it.
    EXPECT_GT(panelLike, 180 * 100 / 2);
    EXPECT_GT(grained, 100) << "the grain shows";
}

TEST_F(LookTest, SectionHeaderIsHintTextInset10)
{
    constexpr float zoom = 4.0f;
    const auto image = render(
        120, 20,
        [&](juce::Graphics& g) {
            look.drawPopupMenuSectionHeader(g, {0, 0, 120, 20}, "HEADER");
        },
        zoom);
    // Checks for any ink at all, so even a soft glyph edge reaching into the inset would fail.
    EXPECT_EQ(count(image, pixels({0, 0, 10, 20}, zoom), [](juce::Colour c) { return c.getAlpha() > 0; }), 0);
    EXPECT_GT(count(image, pixels({10, 0, 60, 20}, zoom),
                    [&](juce::Colour c) { return c.getAlpha() > 200 && near(c, p().hint, 8); }),
              100);
}

TEST_F(LookTest, CornerResizerDrawsThreeHintDiagonals)
{
    const auto image =
        render(16, 16, [&](juce::Graphics& g) { look.drawCornerResizer(g, 16, 16, true, true); });
    // Lines from (11, k) to (k, 11) for k = 1, 5, 9 lie on x + y = 12, 16 and 20.
    for (const int sum : {12, 16, 20})
    {
        // The middle of the diagonal: for sum 12 the line from (11, 1) to (1, 11) passes through
        // (6, 6).
        const int x = sum / 2;
        // A pixel's centre lies half a unit in, so the line x + y = 12 runs through pixels whose
        // indices add up to 11. The 3 x 3 block is therefore centred on (6, 5), one row above the
        // point itself.
        const int inked =
            count(image, {x - 1, sum - x - 2, 3, 3}, [](juce::Colour c) { return c.getAlpha() > 60; });
        EXPECT_GT(inked, 0) << sum;
    }
    // The nearest diagonal is x + y = 12, and this corner reaches only to 8, so ink here would
    // mean an extra or misplaced line.
    EXPECT_EQ(count(image, {0, 0, 4, 4}, [](juce::Colour c) { return c.getAlpha() > 0; }), 0);
    EXPECT_EQ(image.getPixelAt(15, 15).getAlpha(), 0);
}

TEST_F(LookTest, FontsComeFromTheTheme)
{
    juce::TextButton button;
    // The height of 30 passed in must not scale the font; it stays at 13.
    EXPECT_FLOAT_EQ(look.getTextButtonFont(button, 30).getHeight(), 13.0f);
    EXPECT_FLOAT_EQ(look.getAlertWindowTitleFont().getHeight(), 15.0f);
    EXPECT_FLOAT_EQ(look.getAlertWindowMessageFont().getHeight(), 13.0f);
    EXPECT_FLOAT_EQ(look.getAlertWindowFont().getHeight(), 13.0f);
    EXPECT_FLOAT_EQ(look.getPopupMenuFont().getHeight(), 13.0f);
    // Compares the typeface object itself, so a different font of the same height does not pass.
    EXPECT_EQ(look.getPopupMenuFont().getTypefacePtr(), theme.sans);
    EXPECT_EQ(look.getAlertWindowButtonHeight(), 24);
}

// Text-field outlines need real keyboard focus, so the field sits in a window on the desktop.
struct OutlineCase
{
    const char* name;
    // `focused` picks which of two fields takes the keyboard focus. `parentEnabled` disables the
    // group around the field and leaves the field's own flag alone.
    bool enabled, parentEnabled, readOnly, focused;
    // What the outline should be: nothing drawn, the palette's key ink, or its teal.
    enum Ink
    {
        none,
        ink,
        teal
    } expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// OutlineCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const OutlineCase& c, std::ostream* os)
{
    *os << c.name;
}

// Joins the look fixture to the parameter interface, which TEST_P needs for GetParam().
class TextFieldOutline : public LookTest, public ::testing::WithParamInterface<OutlineCase>
{
};

TEST_P(TextFieldOutline, FollowsEnabledFocusAndReadOnly)
{
    const auto& c = GetParam();
    // The group sits between the window and the field so that a case can disable the field through
    // its parent.
    juce::Component window, group;
    juce::TextEditor field, other;
    window.setSize(200, 100);
    window.addAndMakeVisible(group);
    group.setBounds(0, 0, 200, 100);
    group.addAndMakeVisible(field);
    group.addAndMakeVisible(other);
    field.setBounds(10, 10, 80, 20);
    other.setBounds(10, 50, 80, 20);
    field.setReadOnly(c.readOnly);
    window.addToDesktop(juce::ComponentPeer::windowIsTemporary);
    window.setVisible(true);
    // Other GUI test processes share the X server and may take the input focus in between: retry.
    auto& target = c.focused ? field : other;
    // Stops as soon as the wanted field has the focus and gives up after 20 rounds, so a busy X
    // server cannot hang the test.
    for (int attempt = 0; attempt < 20 && !target.hasKeyboardFocus(false); ++attempt)
    {
        window.toFront(true);
        target.grabKeyboardFocus();
    }
    // Only the focused cases depend on having got the focus. The others need the field to be
    // without it, so they go on either way.
    if (c.focused) ASSERT_TRUE(field.hasKeyboardFocus(true)) << "no keyboard focus from the X server";
    // Disabling comes after the focus is settled, because a disabled component cannot take
    // keyboard focus.
    field.setEnabled(c.enabled);
    group.setEnabled(c.parentEnabled);

    constexpr float zoom = 10.0f;
    // Rendered while the window is still on the desktop; taking it off would drop the focus that
    // the outline depends on.
    const auto image = render(
        80, 20, [&](juce::Graphics& g) { look.drawTextEditorOutline(g, 80, 20, field); }, zoom);
    window.removeFromDesktop();
    if (c.expected == OutlineCase::none)
    {
        EXPECT_TRUE(blank(image));
        return;
    }
    const auto ink = c.expected == OutlineCase::teal ? p().teal : p().keyInk;
    for (const auto& [x, y] :
         std::vector<std::pair<float, float>>{{0.5f, 10}, {79.5f, 10}, {40, 0.5f}, {40, 19.5f}})
        EXPECT_EQ(hex(at(image, zoom, x, y)), hex(ink)) << x << ", " << y;
    // The middle of the field stays transparent, so the outline does not paint over the text.
    EXPECT_EQ(at(image, zoom, 40, 10).getAlpha(), 0) << "an outline only";
}

// Each case's name becomes the end of its test name, so it must be unique and use only letters,
// digits or underscores. A read-only field keeps the plain ink even with the focus.
INSTANTIATE_TEST_SUITE_P(
    Look, TextFieldOutline,
    ::testing::Values(OutlineCase{"Idle", true, true, false, false, OutlineCase::ink},
                      OutlineCase{"Focused", true, true, false, true, OutlineCase::teal},
                      OutlineCase{"ReadOnlyFocused", true, true, true, true, OutlineCase::ink},
                      OutlineCase{"Disabled", false, true, false, false, OutlineCase::none},
                      OutlineCase{"ParentDisabled", true, false, false, false, OutlineCase::none}),
    [](const auto& info) { return std::string(info.param.name); });

// On Linux the wish for reduced motion is GTK's "gtk-enable-animations" in the (temporary) home.
struct MotionTest : LookTest
{
    juce::File gtkSettings() const { return home.config().getChildFile("gtk-3.0/settings.ini"); }
    // `on` is the system's wish for animations, so false here makes Motion::reduced() true. The
    // file is written first and the cached answer dropped after it, so the next query reads the
    // new setting.
    void animations(bool on)
    {
        gtkSettings().getParentDirectory().createDirectory();
        gtkSettings().replaceWithText(juce::String("[Settings]\ngtk-enable-animations=") +
                                      (on ? "true" : "false") + "\n");
        mirva::ui::Motion::forget();
    }
    // The cached answer is shared by the whole process and would otherwise carry this home's
    // setting into the next test.
    void TearDown() override { mirva::ui::Motion::forget(); }

    // Delivers what is waiting in the message queue (modal loops are compiled out, so no
    // runDispatchLoopUntil); the framework's own per-message dispatcher does the work.
    static void pump()
    {
        // Stops when the queue is empty. The limit of 100 keeps messages that post further
        // messages from looping for ever.
        for (int i = 0; i < 100 && juce::dispatchNextMessageOnSystemQueue(true); ++i)
        {
        }
    }
};

TEST_F(MotionTest, ReducedFollowsTheSystemSettingThroughItsCache)
{
    // Drops an answer cached by an earlier test. No settings file has been written yet, so this
    // checks the default.
    mirva::ui::Motion::forget();
    EXPECT_FALSE(mirva::ui::Motion::reduced()) << "nothing asks for reduced motion";
    animations(true);
    EXPECT_FALSE(mirva::ui::Motion::reduced());
    animations(false);
    EXPECT_TRUE(mirva::ui::Motion::reduced());

    // A change is not asked for again while the answer is cached; a fresh query sees it.
    gtkSettings().replaceWithText("[Settings]\ngtk-enable-animations=true\n");
    EXPECT_TRUE(mirva::ui::Motion::reduced());
    mirva::ui::Motion::forget();
    EXPECT_FALSE(mirva::ui::Motion::reduced());
}

TEST_F(MotionTest, MenuShowsAtOnceUnderReducedMotionAndFadesInOtherwise)
{
    // The desktop's animator is shared, so fades are looked up by their component.
    auto& animator = juce::Desktop::getInstance().getAnimator();
    juce::Component window;
    window.setBounds(0, 0, 100, 60);

    animations(false);
    look.preparePopupMenuWindow(window);
    EXPECT_FLOAT_EQ(window.getAlpha(), 1.0f);
    // Runs the messages that are waiting, so a fade posted by mistake would have started before
    // the next check.
    pump();
    EXPECT_FALSE(animator.isAnimating(&window));
    EXPECT_FLOAT_EQ(window.getAlpha(), 1.0f);

    animations(true);
    // The alpha drops to 0 inside the call, but the fade itself is posted, so it starts only once
    // the queue is pumped.
    look.preparePopupMenuWindow(window);
    EXPECT_FLOAT_EQ(window.getAlpha(), 0.0f) << "starts transparent";
    pump();
    // Accepts a running fade or an alpha that has already risen, since how far it has come depends
    // on timing.
    EXPECT_TRUE(animator.isAnimating(&window) || window.getAlpha() > 0.0f)
        << "the posted call started the fade";
    // The argument moves animated components to their final state, so the end can be checked
    // without waiting for the fade.
    animator.cancelAllAnimations(true);
    EXPECT_FLOAT_EQ(window.getAlpha(), 1.0f) << "the fade ends opaque";

    // A window destroyed before the posted call runs is left alone.
    auto gone = std::make_unique<juce::Component>();
    look.preparePopupMenuWindow(*gone);
    gone.reset();
    // There is nothing left to compare: the test passes if the posted call finds its window gone
    // and does not touch it.
    pump();
}
} // namespace
