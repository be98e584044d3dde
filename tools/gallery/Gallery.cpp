/*
 * Draws test sheets with the kit's drawing helpers and look-and-feel, writes them as PNG files and
 * compares pixels of the reloaded files with the palette. The still sheets are drawn straight into
 * images, one function after the other, while the pop-up menu and the tooltip need real windows
 * and so run as timed steps on the message loop. One Report gathers the counts of checks and
 * failures from these and from the control and bar sheets. The still sheets rely on run() having
 * made the light palette current, and the live steps then switch the shared theme themselves.
 */
#include "tools/gallery/Gallery.h"

#include "tools/gallery/BarSheet.h"
#include "tools/gallery/ControlSheet.h"

#include "kit/ui/KitLookAndFeel.h"
#include "kit/ui/Panel.h"
#include "kit/ui/Riso.h"
#include "kit/ui/Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <functional>
#include <iostream>
#include <memory>
#include <numeric>
#include <algorithm>
#include <vector>

namespace ashfen::gallery
{
namespace
{
using mirva::ui::Palette;
namespace riso = mirva::ui::riso;

// ---------------------------------------------------------------------------------------------
// Pixels

// The pixel holding the point (x, y), given in design units of a sheet drawn at `zoom`.
juce::Colour at(const juce::Image& image, float zoom, float x, float y)
{
    // Rounding down picks the pixel that contains the point: 0.6 at zoom 4 is 2.4, so pixel 2,
    // which spans 0.5 to 0.75. A point outside the image reads as transparent black, which then
    // fails a comparison with an opaque colour.
    return image.getPixelAt(static_cast<int>(std::floor(x * zoom)), static_cast<int>(std::floor(y * zoom)));
}

// The tolerance is per channel and inclusive, and alpha counts too. 0 asks for the exact colour,
// while the default of 1 leaves room for rounding in blends.
bool same(juce::Colour a, juce::Colour b, int tolerance = 1)
{
    return std::abs(a.getRed() - b.getRed()) <= tolerance &&
           std::abs(a.getGreen() - b.getGreen()) <= tolerance &&
           std::abs(a.getBlue() - b.getBlue()) <= tolerance &&
           std::abs(a.getAlpha() - b.getAlpha()) <= tolerance;
}

// How much of `ink` lies over `background` in an opaque pixel: 0 for the background, 1 for the
// ink (the projection of the pixel onto the line between the two colours).
float coverage(juce::Colour pixel, juce::Colour background, juce::Colour ink)
{
    // With a background of 250 and an ink of 50 in the three channels, a pixel of 150 gives 60000
    // / 120000 = 0.5. The result is not clamped, so a colour beyond either end falls below 0 or
    // above 1. Alpha plays no part.
    const float d[3] = {static_cast<float>(ink.getRed() - background.getRed()),
                        static_cast<float>(ink.getGreen() - background.getGreen()),
                        static_cast<float>(ink.getBlue() - background.getBlue())};
    const float p[3] = {static_cast<float>(pixel.getRed() - background.getRed()),
                        static_cast<float>(pixel.getGreen() - background.getGreen()),
                        static_cast<float>(pixel.getBlue() - background.getBlue())};
    const float length = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    // If ink and background are the same colour there is no line to project onto, and the answer
    // is 0 instead of a division by zero.
    return length > 0.0f ? (p[0] * d[0] + p[1] * d[1] + p[2] * d[2]) / length : 0.0f;
}

// Pixels of a design-unit rectangle that satisfy `match`.
int count(const juce::Image& image, float zoom, juce::Rectangle<float> area,
          const std::function<bool(juce::Colour)>& match)
{
    // Grows the area to whole pixels, so partly covered ones at the edges count too: 0.3 to 2.3 at
    // zoom 2 is 0.6 to 4.6 and takes in pixels 0 to 4. Parts outside the image are dropped.
    const auto pixels = (area * zoom).getSmallestIntegerContainer().getIntersection(image.getBounds());
    int n = 0;
    for (int y = pixels.getY(); y < pixels.getBottom(); ++y)
        for (int x = pixels.getX(); x < pixels.getRight(); ++x)
            n += match(image.getPixelAt(x, y)) ? 1 : 0;
    return n;
}

juce::String hex(juce::Colour c)
{
    // toString() puts alpha first, so opaque red reads ffff0000.
    return c.toString();
}

// ---------------------------------------------------------------------------------------------
// Checks and files

class Report
{
  public:
    // The folder need not exist yet at this point, but it must before write() is called; run()
    // creates it in between.
    explicit Report(juce::File where) : folder(std::move(where)) {}

    // Counts passes as well as failures but prints just the failures. The caller builds the
    // message before the call, so its text has to make sense for a passing check too.
    void expect(bool ok, const juce::String& sheet, const juce::String& what)
    {
        ++checks;
        if (ok) return;
        ++failures;
        std::cout << "FAIL " << sheet << ": " << what << std::endl;
    }

    // Writes the sheet and hands back what the file holds, so that the checks read the PNG itself.
    juce::Image write(const juce::String& name, const juce::Image& image)
    {
        const auto file = folder.getChildFile(name + ".png");
        // Without this, FileOutputStream would add to the end of a PNG left by an earlier run.
        file.deleteFile();
        bool written = false;
        {
            // Leaving the block closes the stream, so the file is complete before it is loaded.
            juce::FileOutputStream out(file);
            written = out.openedOk() && juce::PNGImageFormat().writeImageToStream(image, out);
        }
        auto back = written ? juce::ImageFileFormat::loadFrom(file) : juce::Image();
        // Covers a failed open, write or load as well as a wrong size, because `back` is an
        // invalid image when nothing was written.
        expect(back.isValid() && back.getWidth() == image.getWidth() && back.getHeight() == image.getHeight(),
               name, "written and read back as " + file.getFullPathName());
        std::cout << "wrote " << file.getFullPathName() << " (" << image.getWidth() << " x "
                  << image.getHeight() << ")" << std::endl;
        // On failure the caller gets an invalid image and has to test for it before reading
        // pixels. The failure is already counted, so callers simply return.
        return back.isValid() ? back.convertedToFormat(juce::Image::ARGB) : juce::Image();
    }

    const juce::File folder;
    // run() also adds the counts of the control and bar sheets to these two.
    int checks = 0;
    int failures = 0;
};

// An opaque sheet of width x height design units at `zoom` pixels a unit, on `background`.
juce::Image sheet(float width, float height, float zoom, juce::Colour background,
                  const std::function<void(juce::Graphics&)>& draw)
{
    juce::Image image(juce::Image::ARGB, juce::roundToInt(width * zoom), juce::roundToInt(height * zoom),
                      true);
    juce::Graphics g(image);
    // Set before anything is drawn, so `draw` works in design units: a sheet of 200 x 64 at zoom 4
    // is an image of 800 x 256 pixels.
    g.addTransform(juce::AffineTransform::scale(zoom));
    g.fillAll(background);
    draw(g);
    return image;
}

// ---------------------------------------------------------------------------------------------
// Swatches: every colour of a palette, filled over its paper.

struct Field
{
    // Pairs the label printed on the sheet with the way to read that colour from a palette, so one
    // list serves both the light and the dark sheet.
    const char* name;
    std::function<juce::Colour(const Palette&)> get;
};

// Uses its argument twice, as text for the label and as the member to read, so accent[0] is
// printed just as it is written.
#define FIELD(f)                                                                                             \
    {                                                                                                        \
#f, [](const Palette& p) { return p.f; }                                                             \
    }
const std::vector<Field>& fields()
{
    // Built at the first call and kept, so callers can hold references into it. A palette colour
    // gets its swatch and its check by being added here; the grid grows by itself.
    static const std::vector<Field> list{
        FIELD(paper),         FIELD(panel),         FIELD(alertOutline),  FIELD(strongText),
        FIELD(headingText),   FIELD(label),         FIELD(value),         FIELD(hint),
        FIELD(fieldFill),     FIELD(fieldOutline),  FIELD(fieldText),     FIELD(buttonText),
        FIELD(arrow),         FIELD(focus),         FIELD(selectedText),  FIELD(hover),
        FIELD(hoverText),     FIELD(trace),         FIELD(clear),         FIELD(optionText),
        FIELD(disabledText),  FIELD(well),          FIELD(grid),          FIELD(accent[0]),
        FIELD(accent[1]),     FIELD(accent[2]),     FIELD(accent[3]),     FIELD(accentText[0]),
        FIELD(accentText[1]), FIELD(accentText[2]), FIELD(accentText[3]), FIELD(keyInk),
        FIELD(teal),          FIELD(pink),          FIELD(violet),        FIELD(yellow),
        FIELD(dots),
    };
    return list;
}
#undef FIELD

void swatches(Report& report, const mirva::ui::Theme& theme, const Palette& p, const juce::String& name)
{
    constexpr float zoom = 2.0f, cellW = 140.0f, cellH = 40.0f, top = 34.0f;
    constexpr int columns = 4;
    // Rounds up, so a last row that is partly filled still gets its space: 37 colours in 4 columns
    // need (37 + 3) / 4 = 10 rows.
    const int rows = (static_cast<int>(fields().size()) + columns - 1) / columns;
    const auto cell = [&](int i)
    {
        // Fills the grid row by row: colour 5 is in column 1 of row 1, at (140, 74).
        return juce::Rectangle<float>(cellW * static_cast<float>(i % columns),
                                      top + cellH * static_cast<float>(i / columns), cellW, cellH);
    };
    // Shared by the drawing and the check, so both look at the same box. For colour 5 it is 124 x
    // 18 at (148, 78), which leaves the lower part of the cell for the label.
    const auto swatch = [&](int i)
    { return cell(i).reduced(8.0f, 0.0f).withTrimmedTop(4.0f).withHeight(18.0f); };

    const auto image = sheet(
        cellW * columns, top + cellH * static_cast<float>(rows), zoom, p.paper,
        [&](juce::Graphics& g)
        {
            g.setColour(p.strongText);
            g.setFont(theme.titleFont(22.0f));
            g.drawText(juce::String(p.light ? "light" : "dark") + " palette",
                       juce::Rectangle<float>(8.0f, 4.0f, 400.0f, 26.0f), juce::Justification::centredLeft);
            for (int i = 0; i < static_cast<int>(fields().size()); ++i)
            {
                const auto& f = fields()[static_cast<size_t>(i)];
                const auto box = swatch(i);
                g.setColour(f.get(p));
                g.fillRect(box);
                g.setColour(p.keyInk);
                // Drawn around the box, 1 unit outside its fill, so the outline stays clear of the
                // centre where the colour is measured.
                riso::roughOutline(g, box.expanded(1.0f), 1.0f);
                g.setColour(p.label);
                g.setFont(theme.font(10.0f));
                g.drawText(juce::String(f.name) + "  " + hex(f.get(p)),
                           box.translated(0.0f, 20.0f).withHeight(13.0f), juce::Justification::centredLeft);
            }
        });
    const auto back = report.write(name, image);
    if (!back.isValid()) return;
    for (int i = 0; i < static_cast<int>(fields().size()); ++i)
    {
        const auto& f = fields()[static_cast<size_t>(i)];
        const auto centre = swatch(i).getCentre();
        // A palette colour can be translucent, so the expected pixel is the colour blended over
        // the paper, not the colour itself.
        const auto want = p.paper.overlaidWith(f.get(p));
        const auto got = at(back, zoom, centre.x, centre.y);
        report.expect(same(got, want), name,
                      juce::String(f.name) + " swatch is " + hex(got) + ", not " + hex(want));
    }
}

// ---------------------------------------------------------------------------------------------
// Rough outline at 4x: the smooth outline on the left, its hand-drawn copy on the right.

void roughSheet(Report& report, const Palette& p)
{
    constexpr float zoom = 4.0f;
    // The copy is the same rectangle moved by 100 units, half the sheet's width. The last check
    // depends on this when it compares the two halves pixel by pixel.
    const juce::Rectangle<float> smooth(10.0f, 10.0f, 80.0f, 44.0f);
    const auto hand = smooth.translated(100.0f, 0.0f);
    constexpr float corner = 6.0f;
    const auto image = sheet(200.0f, 64.0f, zoom, p.paper,
                             [&](juce::Graphics& g)
                             {
                                 juce::Path path;
                                 path.addRoundedRectangle(smooth, corner);
                                 g.setColour(p.hint);
                                 g.strokePath(path, juce::PathStrokeType(1.0f, juce::PathStrokeType::curved,
                                                                         juce::PathStrokeType::rounded));
                                 g.setColour(p.keyInk);
                                 riso::roughOutline(g, hand, corner);
                             });
    const auto back = report.write("rough-4x", image);
    if (!back.isValid()) return;

    // Along the straight parts of each side: the stroke is 1 wide and wobbles by at most 0.32, so
    // it always covers the 0.36 units around its nominal line (a 4x pixel there is at least 0.72
    // inked) and never reaches 0.82 units off it (those pixels are bare paper).
    int onLine = 0, offLine = 0, samples = 0;
    // Tests one place on the outline and one on either side of it. `acrossX` says which way is
    // across the stroke: true for the vertical sides, false for the top and the bottom.
    const auto sample = [&](float x, float y, bool acrossX)
    {
        ++samples;
        onLine += coverage(at(back, zoom, x, y), p.paper, p.keyInk) >= 0.7f ? 1 : 0;
        // The nearest pixels on either side that lie wholly beyond the stroke's reach.
        const float c = acrossX ? x : y;
        // Steps to the next whole pixel past the limit and then to its centre. For the top side at
        // y = 10, 10.82 x 4 = 43.28 rounds up to 44, giving 11 + 0.125 = 11.125; the other side
        // gives 8.875. Aiming at the centre keeps float error from picking the neighbouring pixel.
        const float outside = std::ceil((c + 0.82f) * zoom) / zoom + 0.5f / zoom;
        const float inside = std::floor((c - 0.82f) * zoom) / zoom - 0.5f / zoom;
        for (const float o : {outside, inside})
            offLine += same(at(back, zoom, acrossX ? o : x, acrossX ? y : o), p.paper, 0) ? 1 : 0;
    };
    // Starts and ends 1 unit past the rounded corners, where the side is straight. That makes 132
    // places along the top and the bottom and 60 along the left and the right, 384 samples
    // together.
    for (float x = hand.getX() + corner + 1.0f; x < hand.getRight() - corner - 1.0f; x += 0.5f)
    {
        sample(x, hand.getY(), false);
        sample(x, hand.getBottom(), false);
    }
    for (float y = hand.getY() + corner + 1.0f; y < hand.getBottom() - corner - 1.0f; y += 0.5f)
    {
        sample(hand.getX(), y, true);
        sample(hand.getRight(), y, true);
    }
    report.expect(onLine == samples, "rough-4x",
                  "ink on the nominal outline at " + juce::String(onLine) + " of " + juce::String(samples) +
                      " places");
    // sample() tests two places beside the line for one on it, hence twice the number of samples.
    report.expect(offLine == 2 * samples, "rough-4x",
                  "bare paper beyond the stroke's reach (0.82) at " + juce::String(offLine) + " of " +
                      juce::String(2 * samples) + " places");

    // It wobbles: the hand-drawn copy differs from the smooth stroke, pixel for pixel, along the band.
    int differing = 0, band = 0;
    for (int y = 0; y < back.getHeight(); ++y)
        for (int x = 0; x < juce::roundToInt(100.0f * zoom); ++x)
        {
            const auto a = back.getPixelAt(x, y);
            const auto b = back.getPixelAt(x + juce::roundToInt(100.0f * zoom), y);
            // The two halves are drawn in different inks, so they are compared by how much ink
            // they carry and not by colour.
            const float inkA = coverage(a, p.paper, p.hint), inkB = coverage(b, p.paper, p.keyInk);
            // Leaves out pixels that are bare in both halves; they would agree and swamp the share
            // of differing ones.
            if (inkA > 0.05f || inkB > 0.05f)
            {
                ++band;
                differing += std::abs(inkA - inkB) > 0.3f ? 1 : 0;
            }
        }
    // More than a fifth of the inked pixels must differ clearly. With no ink at all both numbers
    // are 0, and the check fails as it should.
    report.expect(differing > band / 5, "rough-4x",
                  "the copy wobbles: " + juce::String(differing) + " of " + juce::String(band) +
                      " band pixels differ");
}

// ---------------------------------------------------------------------------------------------
// box on and off at 4x.

void boxSheet(Report& report, const Palette& p)
{
    constexpr float zoom = 4.0f;
    // The two boxes are 60 wide with a gap of 8 and margins of 4, which adds up to the sheet's
    // 136. The first ends at x = 64 and y = 28, the second starts at x = 72.
    const juce::Rectangle<float> on(4.0f, 4.0f, 60.0f, 24.0f);
    const auto off = on.translated(68.0f, 0.0f);
    const auto image = sheet(136.0f, 32.0f, zoom, p.paper,
                             [&](juce::Graphics& g)
                             {
                                 riso::box(g, on, p, true, 2.0f);
                                 riso::box(g, off, p, false, 2.0f);
                             });
    const auto back = report.write("box-4x", image);
    if (!back.isValid()) return;
    // The colour has to match within 1 per channel, so a point passed in must lie in a pixel that
    // a single ink covers completely.
    const auto expectAt = [&](float x, float y, juce::Colour want, const char* what)
    {
        const auto got = at(back, zoom, x, y);
        report.expect(same(got, want), "box-4x",
                      juce::String(what) + " at (" + juce::String(x) + ", " + juce::String(y) + ") is " +
                          hex(got) + ", not " + hex(want));
    };
    expectAt(on.getCentreX(), on.getCentreY(), p.teal, "on: teal face");
    expectAt(on.getRight() - 0.6f, on.getCentreY(), p.pink, "on: pink sliver 1.2 wide on the right");
    expectAt(on.getCentreX(), on.getBottom() - 0.5f, p.pink, "on: pink sliver 1 high at the bottom");
    // 63.9 x 4 = 255.6 is pixel 255, the last column inside the area, so a layer that stops short
    // of the edge shows up here.
    expectAt(on.getRight() - 0.1f, on.getCentreY(), p.pink, "on: the pink layer reaches the right edge");
    expectAt(on.getCentreX(), on.getBottom() - 0.1f, p.pink, "on: the pink layer reaches the bottom edge");
    // The sliver starts at 62.8. The point 62.7 falls in pixel 250, which spans 62.5 to 62.75, the
    // last one that is wholly teal.
    expectAt(on.getRight() - 1.3f, on.getCentreY(), p.teal, "on: teal up to 1.2 before the right edge");
    expectAt(on.getRight() + 0.6f, on.getCentreY(), p.paper, "on: nothing past the area");
    expectAt(on.getX() + 0.5f, on.getBottom() - 0.4f, p.paper, "on: the pink layer starts 1.2 in");
    expectAt(off.getCentreX(), off.getCentreY(), p.fieldFill, "off: fieldFill face");
    expectAt(off.getX() + 2.0f, off.getCentreY(), p.fieldFill, "off: face inside the outline");
    expectAt(off.getX() - 1.0f, off.getCentreY(), p.paper, "off: nothing outside the outline");
    for (const auto& [x, y] :
         std::vector<std::pair<float, float>>{{off.getX() + 0.5f, off.getCentreY()},
                                              {off.getRight() - 0.5f, off.getCentreY()},
                                              {off.getCentreX(), off.getY() + 0.5f},
                                              {off.getCentreX(), off.getBottom() - 0.5f}})
    {
        // The outline can cover a pixel partly, so its share of ink is measured instead of an
        // exact colour. The background is the box's own fill, since the points lie inside the box.
        const float ink = coverage(at(back, zoom, x, y), p.fieldFill, p.keyInk);
        report.expect(ink >= 0.7f, "box-4x",
                      "off: key-ink outline 0.5 in at (" + juce::String(x) + ", " + juce::String(y) +
                          "), coverage " + juce::String(ink, 2));
    }
}

// ---------------------------------------------------------------------------------------------
// The dot screen at 4x: the window's faint screen, then the same screen in key ink.

void dotsSheet(Report& report, const Palette& p)
{
    constexpr float zoom = 4.0f, pitch = 2.4f;
    const juce::Rectangle<float> faint(0.0f, 0.0f, 48.0f, 24.0f);
    // The shift is 12 whole pitches, 28.8 units, so the dots fall at the same places relative to
    // both areas and one loop can test the two.
    const auto inked = faint.translated(0.0f, 12.0f * pitch); // rows keep their place on the screen
    const auto image = sheet(48.0f, inked.getBottom(), zoom, p.paper,
                             [&](juce::Graphics& g)
                             {
                                 riso::fillDots(g, faint, p.dots);
                                 riso::fillDots(g, inked, p.keyInk);
                             });
    const auto back = report.write("dots-4x", image);
    if (!back.isValid()) return;
    int centres = 0, gaps = 0, samples = 0;
    // The faint dots are translucent and are expected as a blend over the paper. Each area holds
    // 20 x 10 dots, so there are 400 samples.
    for (const auto& [area, ink] : std::vector<std::pair<juce::Rectangle<float>, juce::Colour>>{
             {faint, p.paper.overlaidWith(p.dots)}, {inked, p.keyInk}})
        for (float y = area.getY() + pitch / 2; y < area.getBottom(); y += pitch)
            for (float x = pitch / 2; x < area.getRight(); x += pitch)
            {
                ++samples;
                centres += same(at(back, zoom, x, y), ink, 2) ? 1 : 0;
                // Looks near the corner of the dot's cell, the spot farthest from the four dots
                // around it. Stopping 0.1 short keeps the last column inside the image: 46.8 + 1.1
                // = 47.9 of 48.
                gaps += same(at(back, zoom, x + pitch / 2 - 0.1f, y + pitch / 2 - 0.1f), p.paper, 0) ? 1 : 0;
            }
    report.expect(centres == samples, "dots-4x",
                  "dot colour at " + juce::String(centres) + " of " + juce::String(samples) + " dot centres");
    report.expect(gaps == samples, "dots-4x",
                  "bare paper at " + juce::String(gaps) + " of " + juce::String(samples) +
                      " places between dots");
}

// ---------------------------------------------------------------------------------------------
// Panel shadows at 4x: an ordinary panel (teal shadow) and one framing LFO box 0 (pink).

void shadowSheet(Report& report, mirva::ui::Theme& theme)
{
    // Taken from the theme and not passed in, because the panels paint themselves with the theme's
    // current palette and the checks must use the same one.
    const auto& p = theme.palette;
    constexpr float zoom = 4.0f;
    juce::Component root;
    root.setSize(140, 64);
    // Declared after `root`, so the panels are destroyed first and take themselves out of it;
    // adding them by reference does not hand over ownership.
    mirva::ui::Panel plain(theme, "panel"), lfo(theme, "lfo 1a");
    lfo.lfoBox = 0;
    root.addAndMakeVisible(plain);
    root.addAndMakeVisible(lfo);
    plain.setBounds(10, 10, 60, 40);
    lfo.setBounds(86, 10, 40, 40);
    const auto image = sheet(140.0f, 64.0f, zoom, p.paper,
                             [&](juce::Graphics& g)
                             {
                                 // The order matters: dots on the paper, the shadows over them,
                                 // and the panels last so that their faces hide the part of the
                                 // shadow beneath.
                                 riso::fillDots(g, root.getLocalBounds().toFloat(), p.dots);
                                 mirva::ui::paintPanelShadows(g, root, root);
                                 root.paintEntireComponent(g, false);
                             });
    const auto back = report.write("shadow-4x", image);
    if (!back.isValid()) return;
    // Makes a matcher for one ink. The tolerance of 6 is wider than that for flat areas, since
    // dots are small and have soft edges.
    const auto inks = [&](juce::Colour ink) { return [ink](juce::Colour c) { return same(c, ink, 6); }; };
    for (const auto* panel : {&plain, &lfo})
    {
        const auto r = panel->getBounds().toFloat();
        // A negative lfoBox marks an ordinary panel. The two tints swap roles between the panels,
        // so each one is also tested for the other's colour.
        const auto tint = panel->lfoBox < 0 ? p.teal : p.accent[0];
        const auto other = panel->lfoBox < 0 ? p.accent[0] : p.teal;
        // For the plain panel at (10, 10), 60 x 40, this is the strip from x = 70 to 72.5 and y =
        // 14 to 52, just outside its right edge. `below` is the matching strip under it.
        const juce::Rectangle<float> right(r.getRight(), r.getY() + 4.0f, 2.5f, r.getHeight() - 2.0f);
        const juce::Rectangle<float> below(r.getX() + 4.0f, r.getBottom(), r.getWidth() - 2.0f, 2.5f);
        const juce::Rectangle<float> before(r.getX() - 3.0f, r.getY() - 3.0f, r.getWidth(), 3.0f);
        const auto& title = panel->title;
        report.expect(count(back, zoom, right, inks(tint)) > 20 && count(back, zoom, below, inks(tint)) > 20,
                      "shadow-4x", title + ": tinted dots right of and below the panel");
        // The union is the smallest rectangle around both strips, so it takes in part of the
        // panel's face as well, which must be free of the other tint too.
        report.expect(count(back, zoom, right.getUnion(below), inks(other)) == 0, "shadow-4x",
                      title + ": no dots of the other tint");
        report.expect(count(back, zoom, before, inks(tint)) == 0, "shadow-4x",
                      title + ": no shadow above it");
        const auto centre = r.getCentre().translated(0.0f, 6.0f);
        report.expect(same(at(back, zoom, centre.x, centre.y), p.panel), "shadow-4x",
                      title + ": the panel face covers its shadow");
    }
}

// ---------------------------------------------------------------------------------------------
// Stock widgets through the look-and-feel at 4x: text buttons (off, hovered, pressed, on), the
// corner resizer, and an alert window with its buttons.

void widgetSheet(Report& report, const Palette& p, mirva::ui::KitLookAndFeel& look)
{
    constexpr float zoom = 4.0f;
    struct State
    {
        const char* text;
        bool on, highlighted, down;
    };
    const std::vector<State> states{{"Off", false, false, false},
                                    {"Hover", false, true, false},
                                    {"Down", false, false, true},
                                    {"On", true, true, false}};
    // One button is drawn four times. The look-and-feel is called directly with the hover and
    // press flags, so no mouse event or window is needed.
    juce::TextButton button;
    button.setSize(56, 24);
    // Slots are 64 apart, starting at x = 4. The one after the last state, at x = 260, is used for
    // the corner resizer.
    const auto slot = [](size_t i) { return juce::Point<float>(4.0f + 64.0f * static_cast<float>(i), 4.0f); };
    const auto image = sheet(4.0f + 64.0f * static_cast<float>(states.size()) + 24.0f, 32.0f, zoom, p.paper,
                             [&](juce::Graphics& g)
                             {
                                 for (size_t i = 0; i < states.size(); ++i)
                                 {
                                     // Undoes the shift of the origin at the end of the pass;
                                     // otherwise the offsets of the buttons would add up.
                                     juce::Graphics::ScopedSaveState save(g);
                                     g.setOrigin(slot(i).toInt());
                                     button.setButtonText(states[i].text);
                                     button.setToggleState(states[i].on, juce::dontSendNotification);
                                     // The checks below expect palette colours, so a face drawn in
                                     // the colour handed over here would show up as wrong.
                                     look.drawButtonBackground(g, button, juce::Colours::red,
                                                               states[i].highlighted, states[i].down);
                                     look.drawButtonText(g, button, states[i].highlighted, states[i].down);
                                 }
                                 juce::Graphics::ScopedSaveState save(g);
                                 g.setOrigin(slot(states.size()).toInt().translated(0, 8));
                                 look.drawCornerResizer(g, 16, 16, false, false);
                             });
    const auto back = report.write("buttons-4x", image);
    if (!back.isValid()) return;
    // In the order of `states`. 0x99 is 153 of 255, or 0.6, for the hover, and 0xe6 is 230, or
    // 0.9, for the press. The button that is on expects plain teal although it is also hovered.
    const juce::Colour faces[] = {
        p.fieldFill, p.fieldFill.overlaidWith(p.hover.withAlpha(static_cast<juce::uint8>(0x99))),
        p.fieldFill.overlaidWith(p.hover.withAlpha(static_cast<juce::uint8>(0xe6))), p.teal};
    for (size_t i = 0; i < states.size(); ++i)
    {
        const auto o = slot(i);
        const juce::String what = states[i].text;
        // 4 in from the left edge and halfway down, which is clear of the centred text.
        const auto face = at(back, zoom, o.x + 4.0f, o.y + 12.0f);
        report.expect(same(face, faces[i], 2), "buttons-4x",
                      what + ": face " + hex(face) + ", not " + hex(faces[i]));
        const auto ink = states[i].on ? p.selectedText : p.fieldText;
        // The middle 32 x 16 of a 56 x 24 button, with 12 left over on both sides. The tolerance
        // of 30 lets softened edges of thin letters count as ink.
        report.expect(count(back, zoom, {o.x + 12.0f, o.y + 4.0f, 32.0f, 16.0f},
                            [&](juce::Colour c) { return same(c, ink, 30); }) > 40,
                      "buttons-4x", what + ": centred text in " + hex(ink));
    }
    const auto r = slot(states.size()).translated(0.0f, 8.0f);
    // Lines from (11, k) to (k, 11) for k = 1, 5, 9: they cross x = y at 6, 8 and 10.
    for (const float k : {6.0f, 8.0f, 10.0f})
        report.expect(coverage(at(back, zoom, r.x + k, r.y + k), p.paper, p.hint) > 0.6f, "buttons-4x",
                      "corner resizer line through (" + juce::String(k) + ", " + juce::String(k) + ")");
    report.expect(same(at(back, zoom, r.x + 2.0f, r.y + 2.0f), p.paper, 0), "buttons-4x",
                  "corner resizer: bare corner");
}

void alertSheet(Report& report, const Palette& p, mirva::ui::KitLookAndFeel& look)
{
    constexpr float zoom = 2.0f;
    juce::AlertWindow alert("Replace the patch?", "A patch named \"reykjavik\" exists already. Replace it?",
                            juce::MessageBoxIconType::NoIcon);
    // Set before the buttons are added, because the alert window takes their height from its
    // look-and-feel as it lays them out.
    alert.setLookAndFeel(&look);
    alert.addButton("Replace", 1);
    alert.addButton("Cancel", 0);
    // The alert is neither shown nor run as a modal window; painting it into an image is enough
    // for the checks.
    const auto image = alert.createComponentSnapshot(alert.getLocalBounds(), true, zoom);
    std::vector<juce::Rectangle<int>> buttons;
    // The alert window owns its buttons, so they are found among its children, and their bounds
    // are copied for use after the snapshot.
    for (auto* child : alert.getChildren())
        if (dynamic_cast<juce::TextButton*>(child) != nullptr) buttons.push_back(child->getBounds());
    // Comes after the snapshot, which would otherwise be painted by the default look-and-feel.
    alert.setLookAndFeel(nullptr);
    const auto back = report.write("alert", image);
    if (!back.isValid()) return;
    const float w = static_cast<float>(alert.getWidth()), h = static_cast<float>(alert.getHeight());
    // At zoom 2 the point 0.75 lies in pixel 1, from 0.5 to 1.0. More than half of it must be ink,
    // measured against the panel colour.
    report.expect(coverage(at(back, zoom, 0.75f, h / 2), p.panel, p.keyInk) > 0.5f &&
                      coverage(at(back, zoom, w / 2, 0.75f), p.panel, p.keyInk) > 0.5f,
                  "alert", "key-ink outline of the menu background");
    report.expect(count(back, zoom, {0.0f, 0.0f, w, h / 2},
                        [&](juce::Colour c) { return same(c, p.headingText, 30); }) > 100,
                  "alert", "title and message in headingText");
    report.expect(buttons.size() == 2, "alert", "two buttons");
    for (const auto& b : buttons)
    {
        const auto f = b.toFloat();
        report.expect(same(at(back, zoom, f.getX() + 3.0f, f.getCentreY()), p.fieldFill, 2), "alert",
                      "button face in fieldFill at " + b.toString());
        report.expect(b.getHeight() == look.getAlertWindowButtonHeight(), "alert",
                      "buttons 24 high: " + juce::String(b.getHeight()));
    }
}

// ---------------------------------------------------------------------------------------------
// The grain tiles, raw and laid over paper as the editor lays them (scale 0.5).

void grainSheets(Report& report, const mirva::ui::Theme& theme)
{
    std::vector<juce::Image> tiles;
    for (const bool light : {true, false})
    {
        const juce::String name = light ? "grain-light" : "grain-dark";
        const auto back = report.write(name, riso::grainTile(light));
        // Added even when it is invalid, so that index 0 stays the light tile and index 1 the dark
        // one for the comparison further down.
        tiles.push_back(back);
        if (!back.isValid()) continue;
        const int strength = light ? 153 : 128; // 0.6 and 0.5 of full alpha
        int maxAlpha = 0, specks = 0;
        // Sums of alpha steps over the 1024 rows, for three pairs of columns: the two at the
        // tile's edge, two neighbours in the middle, and two half a tile apart. Divided by 1024
        // they give the mean steps in the message.
        double seam = 0.0, neighbour = 0.0, far = 0.0;
        for (int y = 0; y < 1024; ++y)
        {
            const auto alpha = [&](int x) { return static_cast<double>(back.getPixelAt(x, y).getAlpha()); };
            seam += std::abs(alpha(1023) - alpha(0));
            neighbour += std::abs(alpha(511) - alpha(512));
            far += std::abs(alpha(256) - alpha(768));
            // Every fourth column is enough for the peak and the specks: 256 pixels in each row,
            // 262144 in the tile.
            for (int x = 0; x < 1024; x += 4)
            {
                const auto c = back.getPixelAt(x, y);
                maxAlpha = std::max(maxAlpha, static_cast<int>(c.getAlpha()));
                specks += c.getAlpha() > 20 && c.getRed() > c.getGreen() + 60 ? 1 : 0; // pink, not ink
            }
        }
        // The peak has to stay within the strength but also reach more than a third of it, so an
        // empty or far too weak tile fails: for the light tile that means 52 to 153.
        report.expect(maxAlpha <= strength && maxAlpha > strength / 3, name,
                      "alpha peaks at " + juce::String(maxAlpha) + " (strength " + juce::String(strength) +
                          ")");
        report.expect(specks > 0, name, "pink specks: " + juce::String(specks));
        // Every noise layer's period is about the tile's width, so the last column continues into
        // the first as smoothly as neighbouring columns do; a tile that did not wrap would step
        // there as much as between unrelated columns half a tile apart.
        report.expect(seam <= 0.8 * neighbour && seam <= 0.8 * far, name,
                      "repeats across its edge: mean step " + juce::String(seam / 1024.0, 2) +
                          " at the seam, " + juce::String(neighbour / 1024.0, 2) + " between neighbours, " +
                          juce::String(far / 1024.0, 2) + " half a tile apart");
    }
    if (tiles.size() == 2 && tiles[0].isValid() && tiles[1].isValid())
    {
        // Looks at every second pixel in both directions, 512 x 512 = 262144 places, of which more
        // than 100000 have to differ.
        int differing = 0;
        for (int y = 0; y < 1024; y += 2)
            for (int x = 0; x < 1024; x += 2)
                differing += tiles[0].getPixelAt(x, y) != tiles[1].getPixelAt(x, y) ? 1 : 0;
        report.expect(differing > 100000, "grain",
                      "light and dark tiles differ at " + juce::String(differing) + " of 262144 places");
    }

    // Over paper, 512 units per repeat: the light half, then the dark half.
    const auto light = theme.paletteFor(true), dark = theme.paletteFor(false);
    juce::Image image(juce::Image::ARGB, 1024, 512, true);
    {
        // The block ends the drawing before the image is written.
        juce::Graphics g(image);
        for (const auto* p : {&light, &dark})
        {
            const float x = p->light ? 0.0f : 512.0f;
            g.setColour(p->paper);
            g.fillRect(x, 0.0f, 512.0f, 512.0f);
            // At half size the 1024-pixel tile covers 512 units. The pattern is anchored at the
            // image's origin, so the dark half, starting at 512, begins with the tile's first
            // column again.
            g.setFillType(juce::FillType(riso::grainTile(p->light), juce::AffineTransform::scale(0.5f)));
            g.fillRect(x, 0.0f, 512.0f, 512.0f);
        }
    }
    const auto back = report.write("grain-on-paper", image);
    if (!back.isValid()) return;
    for (const auto* p : {&light, &dark})
    {
        // Each half is judged against its own paper: near it, within 40, for at least three
        // quarters of the 65536 places, and not exactly equal to it at more than 1000. The first
        // rules out grain that is too heavy, the second grain that is missing.
        const int x0 = p->light ? 0 : 512;
        int paperLike = 0, grained = 0;
        for (int y = 0; y < 512; y += 2)
            for (int x = x0; x < x0 + 512; x += 2)
            {
                const auto c = back.getPixelAt(x, y);
                paperLike += same(c, p->paper, 40) ? 1 : 0;
                grained += same(c, p->paper, 0) ? 0 : 1;
            }
        report.expect(paperLike > 256 * 256 * 3 / 4 && grained > 1000, "grain-on-paper",
                      juce::String(p->light ? "light" : "dark") + ": mostly paper (" +
                          juce::String(paperLike) + ") with grain (" + juce::String(grained) + ")");
    }
}

// ---------------------------------------------------------------------------------------------
// The live pop-up menu and tooltip, shown on the desktop through the look-and-feel.

enum ItemKind
{
    // These values index the menu window's children, so they must follow the order in which
    // galleryMenu() adds its items. kindCount comes last and so equals the number of items, 8.
    header,
    plain,
    withShortcut, // the highlighted one
    ticked,
    disabled,
    separator,
    subMenu,
    tickedSubMenu,
    kindCount
};

juce::PopupMenu galleryMenu()
{
    juce::PopupMenu sub;
    sub.addItem(101, "Inside the sub-menu");
    juce::PopupMenu menu;
    menu.addSectionHeader("SECTION HEADER");
    menu.addItem(1, "Plain item");
    juce::PopupMenu::Item shortcut("With a shortcut");
    // Live asks for this id to be selected at the start, which is what highlights the row without
    // a mouse.
    shortcut.itemID = 2;
    shortcut.shortcutKeyDescription = "Ctrl+S";
    menu.addItem(std::move(shortcut));
    // The two flags are enabled and ticked, in that order.
    menu.addItem(3, "Ticked item", true, true);
    menu.addItem(4, "Disabled item", false, false);
    menu.addSeparator();
    menu.addSubMenu("Sub-menu", sub);
    juce::PopupMenu::Item both("Ticked, with a sub-menu");
    // The item owns its sub-menu through a pointer, so it gets a copy of its own, next to the one
    // handed to addSubMenu().
    both.subMenu = std::make_unique<juce::PopupMenu>(sub);
    both.isTicked = true;
    menu.addItem(std::move(both));
    return menu;
}

juce::Component* findMenuWindow()
{
    auto& desktop = juce::Desktop::getInstance();
    // The framework's pop-up windows are found by their component name, since showMenuAsync()
    // returns no handle. The pointer is not owned and holds only as long as the menu stays open.
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent(i); c != nullptr && c->getName() == "menu" && c->isVisible())
            return c;
    return nullptr;
}

void checkMenu(Report& report, const juce::String& name, const juce::Image& back, float zoom,
               const std::vector<juce::Rectangle<int>>& items, const Palette& p)
{
    const auto fail = [&](bool ok, const juce::String& what) { report.expect(ok, name, what); };
    fail(static_cast<int>(items.size()) == kindCount,
         "one component per item: " + juce::String(items.size()));
    // The checks below look items up by kind, so they make no sense, and could read past the end,
    // with a different count.
    if (static_cast<int>(items.size()) != kindCount) return;

    // Back from pixels to design units, the units in which the item bounds and the offsets are
    // given.
    const float w = static_cast<float>(back.getWidth()) / zoom,
                h = static_cast<float>(back.getHeight()) / zoom;
    const auto near = [](juce::Colour ink, int tolerance)
    { return [ink, tolerance](juce::Colour c) { return same(c, ink, tolerance); }; };
    // The grain darkens (or lightens) the panel a little; these are the background's bounds.
    const auto isBackground = [&](juce::Colour c) { return same(c, p.panel, 40); };

    fail(coverage(at(back, zoom, 0.75f, h / 2), p.panel, p.keyInk) >= 0.6f &&
             coverage(at(back, zoom, w - 0.75f, h / 2), p.panel, p.keyInk) >= 0.6f,
         "key-ink outline 0.75 in on the left and right");
    fail(isBackground(at(back, zoom, w / 2, 1.8f)), "panel under grain inside the outline");

    const auto item = [&](ItemKind k) { return items[static_cast<size_t>(k)].toFloat(); };
    // Half the height is taken in whole numbers: an item 23 high has its middle at 11, not 11.5.
    // The marks are looked for there.
    const auto cyOf = [&](ItemKind k)
    { return item(k).getY() + static_cast<float>(items[static_cast<size_t>(k)].getHeight() / 2); };
    // The x position of the tick dot and the sub-menu arrow, 12 in from the item's right edge.
    const auto eOf = [&](ItemKind k) { return item(k).getRight() - 12.0f; };
    const auto textArea = [&](ItemKind k) { return item(k).withTrimmedLeft(10.0f).withTrimmedRight(10.0f); };

    // Highlighted, with a shortcut: the two-ink face, text and shortcut in selectedText.
    {
        const auto r = item(withShortcut);
        // Close to the top of the face and 30 in from the right, so that the point misses the
        // text.
        fail(same(at(back, zoom, r.getRight() - 30.0f, r.getY() + 1.6f), p.teal), "highlight: teal face");
        fail(same(at(back, zoom, r.getRight() - 3.6f, cyOf(withShortcut)), p.pink),
             "highlight: pink sliver on the right");
        fail(isBackground(at(back, zoom, r.getX() + 1.5f, cyOf(withShortcut))),
             "highlight: inset 3 on the left");
        const auto text = textArea(withShortcut);
        fail(count(back, zoom, text.withWidth(40.0f), near(p.selectedText, 30)) > 20,
             "highlight: text in selectedText");
        fail(count(back, zoom, text.withTrimmedLeft(text.getWidth() - 40.0f), near(p.selectedText, 30)) > 20,
             "highlight: shortcut at the right in selectedText");
    }
    // Plain item: text in fieldText and no face.
    fail(count(back, zoom, textArea(plain).withWidth(40.0f), near(p.fieldText, 30)) > 20,
         "plain: text in fieldText");
    fail(count(back, zoom, item(plain), near(p.teal, 10)) == 0, "plain: no teal");
    // Ticked: a teal dot with a pink copy below and to the right, at (e, cy).
    fail(same(at(back, zoom, eOf(ticked), cyOf(ticked)), p.teal), "ticked: teal dot at (e, cy)");
    // Far enough right and down to leave the teal dot but still be on the copy, so it tests the
    // offset as well as the colour.
    fail(same(at(back, zoom, eOf(ticked) + 2.9f, cyOf(ticked) + 1.5f), p.pink),
         "ticked: misregistered pink dot");
    // Disabled: hint text.
    fail(count(back, zoom, textArea(disabled).withWidth(40.0f), near(p.hint, 30)) > 20,
         "disabled: text in hint");
    // A much tighter tolerance than for finding text, so that hint-coloured letters are less
    // easily taken for fieldText.
    fail(count(back, zoom, textArea(disabled), near(p.fieldText, 12)) == 0, "disabled: nothing in fieldText");
    // Separator: a dashed key-ink line at alpha 66 hex on the row below the middle, inset 6. The
    // grain under it varies, so the ink is measured against the grain 1.5 above and below and read
    // as a distribution: dashes 2 long with gaps of 1.5 ink about 4 in 7 of the row.
    {
        const auto r = item(separator);
        const float row = cyOf(separator) + 0.5f;
        const auto inkAt = [&](float x)
        {
            // Averages the grain on both sides of the line as the local background. A dash at
            // alpha 0.4 then reads as about 0.4, whatever the grain does there.
            const auto above = at(back, zoom, x, row - 1.5f), below = at(back, zoom, x, row + 1.5f);
            return coverage(at(back, zoom, x, row), above.interpolatedWith(below, 0.5f), p.keyInk);
        };
        std::vector<float> line, margin;
        // 0.25 units is one pixel at zoom 4, so the row is read pixel by pixel.
        for (float x = r.getX() + 6.0f; x < r.getRight() - 6.0f; x += 0.25f)
            line.push_back(inkAt(x));
        for (float x = r.getX() + 2.0f; x < r.getX() + 5.5f; x += 0.25f)
            margin.push_back(inkAt(x));
        std::sort(line.begin(), line.end());
        // Reads the sorted values at a fraction of the way up: with 100 of them, 0.7 gives index
        // 69. Dashes fill about 57% of the row, so 0.7 lands among them, and gaps the lower 43%,
        // so 0.2 lands in a gap. Where a dash starts does not matter.
        const auto quantile = [&](float q)
        { return line[static_cast<size_t>(q * static_cast<float>(line.size() - 1))]; };
        fail(quantile(0.7f) > 0.3f && quantile(0.7f) < 0.5f,
             "separator: dashes at alpha 0.4 (" + juce::String(quantile(0.7f), 2) + ")");
        fail(quantile(0.2f) < 0.1f,
             "separator: gaps between dashes (" + juce::String(quantile(0.2f), 2) + ")");
        // Averages the 14 readings between 2 and 5.5 in, where no dash may reach.
        fail(std::accumulate(margin.begin(), margin.end(), 0.0f) / static_cast<float>(margin.size()) < 0.1f,
             "separator: inset 6 on the left");
    }
    // Sub-menus: the arrow in the text colour, and no tick dot even when ticked.
    for (const auto k : {subMenu, tickedSubMenu})
    {
        const juce::String which = k == subMenu ? "sub-menu" : "ticked sub-menu";
        // The arrow bends, so its two strokes are met 1.5 above and below the middle, while the
        // point 1 to the left at middle height lies between them.
        fail(same(at(back, zoom, eOf(k), cyOf(k) - 1.5f), p.fieldText) &&
                 same(at(back, zoom, eOf(k), cyOf(k) + 1.5f), p.fieldText),
             which + ": arrow strokes");
        fail(isBackground(at(back, zoom, eOf(k) - 1.0f, cyOf(k))),
             which + ": nothing inside the arrow's bend");
        // The last 20 units include the place of the tick dot, 12 in, so a dot drawn under or
        // beside the arrow would be found.
        fail(count(back, zoom, item(k).withTrimmedLeft(item(k).getWidth() - 20.0f), near(p.teal, 10)) == 0 &&
                 count(back, zoom, item(k).withTrimmedLeft(item(k).getWidth() - 20.0f), near(p.pink, 10)) ==
                     0,
             which + ": no tick dot");
    }
    // Section header: hint text inset 10.
    fail(count(back, zoom, textArea(header).withWidth(50.0f), near(p.hint, 30)) > 20, "header: text in hint");
    fail(count(back, zoom, item(header).withWidth(9.0f).withTrimmedLeft(2.0f), near(p.hint, 30)) == 0,
         "header: inset 10");
}

void checkTooltip(Report& report, const juce::String& name, const juce::Image& back, float zoom,
                  const Palette& p)
{
    const float w = static_cast<float>(back.getWidth()) / zoom,
                h = static_cast<float>(back.getHeight()) / zoom;
    // 3 in is past the outline and before the text, which starts at 7.
    report.expect(same(at(back, zoom, 3.0f, h / 2), p.fieldFill), name, "fieldFill face");
    for (const auto& [x, y] : std::vector<std::pair<float, float>>{
             {0.5f, h / 2}, {w - 0.5f, h / 2}, {w / 2, 0.5f}, {w / 2, h - 0.5f}})
        report.expect(coverage(at(back, zoom, x, y), p.fieldFill, p.keyInk) >= 0.7f, name,
                      "key-ink outline 0.5 in at (" + juce::String(x) + ", " + juce::String(y) + ")");
    report.expect(count(back, zoom, {7.0f, 3.0f, w - 14.0f, h - 6.0f},
                        [&](juce::Colour c) { return same(c, p.fieldText, 30); }) > 40,
                  name, "text in fieldText");
    // Asks for the exact face colour from 2 to 6.5 in, so even a faint edge of a letter that
    // starts too early counts.
    report.expect(count(back, zoom, {2.0f, 3.0f, 4.5f, h - 6.0f},
                        [&](juce::Colour c) { return !same(c, p.fieldFill, 0); }) == 0,
                  name, "text starts 7 in");
}

// Steps through the live sheets on the message loop, one step every 300 ms, then stops the loop.
class Live : private juce::Timer
{
  public:
    Live(Report& r, mirva::ui::Theme& t, mirva::ui::KitLookAndFeel& l) : report(r), theme(t), look(l)
    {
        // A pop-up menu closes itself as soon as no window of the process has the keyboard focus,
        // so a plain window stands in for the editor and holds it.
        host.setWantsKeyboardFocus(true);
        host.setBounds(600, 500, 200, 100);
        host.addToDesktop(0);
        host.setVisible(true);
        for (const bool light : {true, false})
        {
            // Showing and capturing are separate steps because the menu opens and fades in on the
            // message loop, which has to run in between. With three steps for each palette the
            // last one runs at about 1.8 s, and the tick after it ends the loop.
            steps.push_back([this, light] { showMenu(light); });
            steps.push_back([this, light] { captureMenu(light); });
            steps.push_back([this, light] { tooltip(light); });
        }
        startTimer(300);
    }

    ~Live() override
    {
        // The loop may also be stopped by the deadline while a menu is still open, and that menu
        // uses the look-and-feel that run() destroys next.
        juce::PopupMenu::dismissAllActiveMenus();
        tip.setLookAndFeel(nullptr);
    }

  private:
    void timerCallback() override
    {
        // The tick after the last step does the stopping, which gives that step a full interval on
        // the message loop before run() goes on.
        if (next < steps.size())
            steps[next++]();
        else
        {
            stopTimer();
            juce::MessageManager::getInstance()->stopDispatchLoop();
        }
    }

    void usePalette(bool light)
    {
        theme.palette = theme.paletteFor(light); // not switchLight(): the tool never writes the settings
        // Follows the change of palette, so that the look-and-feel is refreshed from the new
        // colours and not the old.
        look.refresh();
    }

    void showMenu(bool light)
    {
        usePalette(light);
        // Brought to the front and focused before the menu opens, since the menu would close again
        // without a focused window. The check makes a failure here tell apart from a menu that did
        // not open.
        host.toFront(true);
        host.grabKeyboardFocus();
        report.expect(host.hasKeyboardFocus(false), light ? "menu-light" : "menu-dark",
                      "the stand-in editor window has the keyboard focus");
        menu = galleryMenu();
        menu.setLookAndFeel(&look);
        // Returns at once; captureMenu() picks the window up in the next step, 300 ms later.
        menu.showMenuAsync(juce::PopupMenu::Options()
                               .withTargetScreenArea({40, 40, 1, 1})
                               .withMinimumWidth(240)
                               .withInitiallySelectedItem(2));
    }

    void captureMenu(bool light)
    {
        const juce::String name = light ? "menu-light" : "menu-dark";
        auto* window = findMenuWindow();
        report.expect(window != nullptr, name, "the menu window is on the desktop");
        if (window == nullptr) return;
        report.expect(window->getAlpha() == 1.0f, name,
                      "the fade-in has ended opaque (alpha " + juce::String(window->getAlpha()) + ")");
        // Copied together with the snapshot while the window exists, since dismissing the menu
        // makes the window go away. The children come in the order of the items, which checkMenu()
        // relies on.
        std::vector<juce::Rectangle<int>> items;
        for (auto* child : window->getChildren())
            items.push_back(child->getBounds());
        constexpr float zoom = 4.0f;
        const auto image = window->createComponentSnapshot(window->getLocalBounds(), true, zoom);
        juce::PopupMenu::dismissAllActiveMenus();
        const auto back = report.write(name, image);
        // theme.palette is still the one showMenu() set in the step before.
        if (back.isValid()) checkMenu(report, name, back, zoom, items, theme.palette);
    }

    void tooltip(bool light)
    {
        const juce::String name = light ? "tooltip-light" : "tooltip-dark";
        usePalette(light);
        tip.setLookAndFeel(&look);
        const juce::String text("Drag to change, double-click to reset");
        // run() starts the live sheets only when there is a primary display, so the pointer is not
        // null here.
        const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
        // Upper-left quarter: right of and below the mouse; lower-right quarter: above and left.
        for (const auto& mouse : {area.getPosition() + juce::Point<int>(300, 200),
                                  area.getBottomRight() - juce::Point<int>(300, 200)})
        {
            tip.displayTip(mouse, text);
            const auto want = look.getTooltipBounds(text, mouse, area);
            // The height alone decides, which is enough because the two points differ in both
            // directions. The lower one is also the right-hand one.
            const bool lower = mouse.y > area.getCentreY();
            report.expect(tip.getScreenBounds() == want, name,
                          "shown at " + tip.getScreenBounds().toString() + ", the look-and-feel says " +
                              want.toString());
            report.expect(lower ? want.getBottom() <= mouse.y && want.getRight() <= mouse.x
                                : want.getY() > mouse.y && want.getX() > mouse.x,
                          name, "opens away from the mouse at " + mouse.toString());
        }
        constexpr float zoom = 4.0f;
        // Captured once, after the loop, so the picture shows the tip as placed for the second
        // point.
        const auto image = tip.createComponentSnapshot(tip.getLocalBounds(), true, zoom);
        tip.hideTip();
        const auto back = report.write(name, image);
        if (back.isValid()) checkTooltip(report, name, back, zoom, theme.palette);
    }

    // Held by reference and used by the steps, so run() declares these three before it creates
    // this object.
    Report& report;
    mirva::ui::Theme& theme;
    mirva::ui::KitLookAndFeel& look;
    juce::Component host;
    juce::PopupMenu menu;
    // The second argument is the delay in milliseconds before a tip opens by itself. 100 s is
    // longer than the 20 s that the deadline allows the loop.
    juce::TooltipWindow tip{nullptr, 100000}; // shown by hand only
    std::vector<std::function<void()>> steps;
    size_t next = 0;
};

// Stops a run that hangs (a menu that never opens, a display that never answers).
class Deadline : private juce::Timer
{
  public:
    // The steps of Live take about 2 s, so 20 s leaves ample room on a slow machine.
    explicit Deadline(Report& r) : report(r) { startTimer(20000); }
    ~Deadline() override { stopTimer(); }

  private:
    void timerCallback() override
    {
        // A timer repeats, so it is stopped first; the failure is then counted once.
        stopTimer();
        report.expect(false, "gallery", "the live sheets did not finish within 20 s");
        // Ends the loop that run() is waiting in. Steps of Live that have not run yet are dropped
        // when it is destroyed.
        juce::MessageManager::getInstance()->stopDispatchLoop();
    }
    Report& report;
};
} // namespace

// Returns the number of failed checks, so 0 means that the whole gallery passed. A folder that
// cannot be created gives 1 before anything is drawn.
int run(const juce::File& folder)
{
    Report report(folder);
    if (!folder.createDirectory())
    {
        std::cout << "FAIL gallery: cannot create " << folder.getFullPathName() << std::endl;
        return 1;
    }

    mirva::ui::Theme theme;
    const auto light = theme.paletteFor(true);
    const auto dark = theme.paletteFor(false);
    // shadowSheet() reads the theme's current palette, and the look-and-feel below is built on the
    // same theme, while the other functions are handed their palette.
    theme.palette = light;

    swatches(report, theme, light, "swatches-light");
    swatches(report, theme, dark, "swatches-dark");
    roughSheet(report, light);
    boxSheet(report, light);
    dotsSheet(report, light);
    shadowSheet(report, theme);
    grainSheets(report, theme);
    {
        mirva::ui::KitLookAndFeel look(theme);
        widgetSheet(report, light, look);
        alertSheet(report, light, look);
    }

    // These two write and check their own files and hand back counts, which are merged here so
    // that the last line covers everything.
    const auto controls = writeControlSheets(theme, folder);
    report.checks += controls.checks;
    report.failures += controls.failures;
    const auto bar = writeBarSheets(theme, folder);
    report.checks += bar.checks;
    report.failures += bar.failures;

    // Without a display no window can be shown, and the tooltip step needs its area. The missing
    // part counts as one failed check instead of being skipped silently.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        report.expect(false, "gallery", "no display for the menu and the tooltip");
    else
    {
        // The last step runs 300 ms after the last menu was dismissed, so its window (deleted by a
        // posted message) is gone before the look-and-feel is.
        mirva::ui::KitLookAndFeel look(theme);
        Live live(report, theme, look);
        Deadline deadline(report);
        // Blocks until Live has finished or the deadline has passed. The three objects are then
        // destroyed in reverse order, the look-and-feel last, as Live still uses it while it is
        // cleaning up.
        juce::MessageManager::getInstance()->runDispatchLoop();
    }

    std::cout << report.checks - report.failures << " of " << report.checks << " checks passed" << std::endl;
    return report.failures;
}
} // namespace ashfen::gallery
