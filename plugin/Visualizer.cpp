#include "plugin/Visualizer.h"

#include "kit/ui/Motion.h"
#include "kit/ui/Riso.h"
#include "plugin/Parameters.h"
#include "plugin/PluginProcessor.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace ashfen::ui
{
namespace
{
// The smoothed pans and channel creep towards their targets for hundreds of ticks after they are
// there to the eye: a pan dot that moved by less than 12e-4 units, or a marker by less than 5e-4,
// lands on the same 1/256 of a pixel even at 1400 pixels.
constexpr float kPanStep = 1e-4f, kChannelStep = 1e-5f;

// Vertical layout in component pixels, y growing downwards. The send track is exactly 100 pixels
// long, so one pixel is one percent; setSend and the slider drawing both depend on that.
constexpr float kBase = 127.0f;     // hills stand here
constexpr float kSendTop = 23.0f;   // full send
constexpr float kSendFloor = 123.0f; // no send
constexpr float kTextHeight = 8.47f;

// The grain's generator: a 64-bit LCG, so every frame set is the same on every machine.
struct Lcg
{
    uint64_t state = 17;
    float next()
    {
        state = state * 25214903917ull + 11ull;
        // Takes bits 16 to 47 of the state, since the lowest bits of such a generator repeat with
        // short periods, and divides by 2^32.
        const double v = (double)(uint32_t)(state >> 16) * (1.0 / 4294967296.0);
        // The largest values would round up to 1.0f in the conversion to float; the cap keeps the
        // result below 1.
        return (float)juce::jmin(v, 0.9999999);
    }
};

juce::Colour tealAt(const mirva::ui::Palette& p, float a)
{
    return p.teal.withAlpha(juce::jlimit(0.0f, 1.0f, a));
}

const char* routeName(int route)
{
    switch (route)
    {
    case 1: return "delay";
    case 2: return "reverb";
    case 3: return "both";
    default: return "____";
    }
}
} // namespace

Visualizer::Visualizer(mirva::ui::Theme& t, AshfenProcessor& p) : theme(&t), processor(p)
{
    lastTick = juce::Time::getMillisecondCounterHiRes();
    // Starts out letting clicks through; advance decides again on every tick.
    setInterceptsMouseClicks(false, false);
    startTimer(33);
}

Visualizer::~Visualizer()
{
    stopTimer();
}

float Visualizer::raw(const juce::String& id) const
{
    // An id without a parameter reads as 0 instead of failing.
    if (auto* v = processor.parameters.getRawParameterValue(id))
        return v->load();
    return 0.0f;
}

bool Visualizer::effectsShown() const
{
    return processor.effectsPage.load(std::memory_order_acquire) != 0;
}

bool Visualizer::soloOn() const
{
    return raw("fxSolo") > 0.5f;
}

int Visualizer::routeOf(int band) const
{
    // The choice is held as a float, so it is rounded to its index: 0 none, 1 delay, 2 reverb, 3
    // both.
    return juce::roundToInt(raw(ashfen::id::route(band)));
}

float Visualizer::sendOf(int band) const
{
    return raw(ashfen::id::send(band)) / 100.0f;
}

// Turns a pointer height into a normalised send: y 23 gives 1, y 73 gives 0.5, y 123 gives 0, and
// anything beyond the track is clamped. It opens no gesture itself; mouseDown and mouseUp put one
// around the whole drag.
void Visualizer::setSend(int band, float y)
{
    if (auto* p = processor.parameters.getParameter(ashfen::id::send(band)))
        p->setValueNotifyingHost(juce::jlimit(0.0f, 1.0f, (kSendFloor - y) / 100.0f));
}

// For single clicks: the change is a complete gesture of its own, so a host can record it as one
// edit. The value must already be normalised.
void Visualizer::setGestured(const juce::String& id, float normalised)
{
    if (auto* p = processor.parameters.getParameter(id))
    {
        p->beginChangeGesture();
        p->setValueNotifyingHost(normalised);
        p->endChangeGesture();
    }
}

// Two mirrored cubic curves, foot to peak and back. The control points lie level with the feet and
// the peak, so the curve is flat at both; a small bend gives a sharp tip, a large one a round top.
juce::Path Visualizer::bell(float cx, float peakY, float halfWidth, float bend)
{
    juce::Path path;
    path.startNewSubPath(cx - halfWidth, kBase);
    path.cubicTo(cx - 0.5f * halfWidth, kBase, cx - bend, peakY, cx, peakY);
    path.cubicTo(cx + bend, peakY, cx + 0.5f * halfWidth, kBase, cx + halfWidth, kBase);
    path.closeSubPath();
    return path;
}

// Four grain masks at twice the size (drawn scaled by 0.5): value noise on a 22-pixel lattice mixed
// with per-pixel noise. One generator runs through all four, always from the same seed, so every
// editor of a size prints the same frames: they are made once for the process.
static const std::array<juce::Image, 4>& grainFrames(int w, int h)
{
    static std::array<juce::Image, 4> made;
    static int madeW = 0, madeH = 0;
    if (madeW == w && madeH == h)
        return made;
    Lcg random;
    const int gw = w / 22 + 2, gh = h / 22 + 2;
    std::vector<float> grid((size_t)(gw * gh));
    for (auto& frame : made)
    {
        frame = juce::Image(juce::Image::ARGB, w, h, true);
        for (auto& v : grid)
            v = random.next();
        juce::Image::BitmapData data(frame, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < h; ++y)
        {
            const float gy = (float)y / 22.0f;
            const int iy = (int)gy;
            const float fy = gy - (float)iy;
            for (int x = 0; x < w; ++x)
            {
                const float gx = (float)x / 22.0f;
                const int ix = (int)gx;
                const float fx = gx - (float)ix;
                const float* row0 = &grid[(size_t)(iy * gw)];
                const float* row1 = &grid[(size_t)((iy + 1) * gw)];
                const float top = row0[ix] + (row0[ix + 1] - row0[ix]) * fx;
                const float bottom = row1[ix] + (row1[ix + 1] - row1[ix]) * fx;
                const float v = top + (bottom - top) * fy;
                const float r = random.next();
                const float a = juce::jlimit(0.0f, 1.0f, (0.78f * r + 0.42f * v - 0.36f) * 2.6f);
                const auto byte = (uint8_t)juce::roundToInt(a * 255.0f);
                auto* pixel = reinterpret_cast<juce::PixelARGB*>(data.getPixelPointer(x, y));
                pixel->setARGB(byte, byte, byte, byte); // white, premultiplied
            }
        }
    }
    madeW = w;
    madeH = h;
    return made;
}

void Visualizer::resized()
{
    pixelFrames = PixelFrames{};
    const auto& made = grainFrames(juce::jmax(2 * getWidth(), 8), juce::jmax(2 * getHeight(), 8));
    for (size_t i = 0; i < made.size(); ++i)
        frames[i] = made[i];
}

const juce::Image& Visualizer::pixelFrame(int index, float scale, juce::Point<float> origin)
{
    const float fx = origin.x - std::floor(origin.x), fy = origin.y - std::floor(origin.y);
    auto& f = pixelFrames;
    if (f.scale != scale || f.fractionX != fx || f.fractionY != fy || f.width != getWidth() || f.height != getHeight())
    {
        f = PixelFrames{};
        f.scale = scale;
        f.fractionX = fx;
        f.fractionY = fy;
        f.width = getWidth();
        f.height = getHeight();
    }
    auto& mask = f.masks[index];
    if (!mask.isValid())
    {
        // Pixel (0, 0) of the mask is the whole pixel the component's origin falls in; one pixel to
        // spare on every side, so the mask's own edge lies outside every hill.
        const int w = (int)std::ceil((float)getWidth() * scale + fx) + 2;
        const int h = (int)std::ceil((float)getHeight() * scale + fy) + 2;
        juce::Image resampled(juce::Image::ARGB, w, h, true);
        {
            juce::Graphics g(resampled);
            g.addTransform(juce::AffineTransform::scale(scale).translated(fx, fy));
            g.drawImageTransformed(frames[index], juce::AffineTransform::scale(0.5f));
        }
        mask = resampled.convertedToFormat(juce::Image::SingleChannel);
    }
    return mask;
}

void Visualizer::timerCallback()
{
    const double now = juce::Time::getMillisecondCounterHiRes();
    // Milliseconds to seconds, capped at 0.1 so that a stalled message thread does not make the
    // animation leap.
    const float dt = (float)juce::jlimit(0.0, 0.1, (now - lastTick) / 1000.0);
    lastTick = now;
    advance(dt);
}

void Visualizer::advance(float dt)
{
    const bool reduced = mirva::ui::Motion::reduced();

    if (reduced)
        emphasis = focusActive ? 1.0f : 0.0f;
    else
        emphasis = juce::jlimit(0.0f, 1.0f, emphasis + (focusActive ? 1.0f : -1.0f) * dt * 1000.0f / 90.0f);

    const float target = processor.bank.modulatedNorm("channel") * 9.0f;
    if (channelShown >= 0.0f && !reduced)
        channelShown += (target - channelShown) * (1.0f - std::exp(-dt * 1000.0f / 45.0f));
    else
        channelShown = target;

    for (int i = 0; i < kBands; ++i)
    {
        const float g = juce::jlimit(0.0f, 1.0f, processor.engine.gateLevels[i].load(std::memory_order_acquire));
        if (peak[i] <= g)
        {
            peak[i] = g;
            hold[i] = 0.35f;
        }
        else if (hold[i] > 0.0f)
            hold[i] -= dt;
        else
            peak[i] = juce::jmax(g, peak[i] - 0.45f * dt);
        shown[i] = g;
        panShown[i] += (processor.engine.bandPans[i].load(std::memory_order_acquire) - panShown[i]) * 0.5f;
    }

    if (++ticks % 3 == 0)
        frameIndex = (frameIndex + 1) % 4;

    setInterceptsMouseClicks(effectsShown() || soloOn(), false);

    // The grain frame changes every third tick, but a picture with no hill or shadow in it stays the
    // same: only a tick that changes what the paint reads repaints.
    auto now = picture();
    if (!pictureAsked || !(now == lastPicture))
    {
        if (pictureAsked)
            repaintChanges(lastPicture, now);
        else
            repaint();
        lastPicture = std::move(now);
        pictureAsked = true;
        ++repaintsAsked;
    }
}

void Visualizer::repaintChanges(const Picture& a, Picture& b)
{
    // What the focus, the effects page, the help text or the solo mark change is spread over the
    // whole display; the rest stays in the rows and hills it belongs to.
    if (a.effects || b.effects || a.emphasis != b.emphasis || a.focusActive != b.focusActive || a.focusId != b.focusId
        || a.helpText != b.helpText || a.solo != b.solo)
    {
        repaint();
        return;
    }
    const float width = (float)getWidth();
    auto area = [this](juce::Rectangle<float> r) { repaint(r.getSmallestIntegerContainer().getIntersection(getLocalBounds())); };
    const bool marker = std::abs(a.channel - b.channel) >= kChannelStep || a.radiate != b.radiate;
    if (marker) // the dot, the reach of "radiate" and the label of the nearest band
        area({0.0f, 8.0f, width, 12.0f});
    else
        b.channel = a.channel; // a step too small to see is measured from what was painted
    if (marker || a.shift != b.shift)
        area({0.0f, 130.0f, width, 14.0f});

    // A hill's ink, its pink copy (1.6 right, 1.1 down), its peak shadow and its stem, from the
    // higher of its two pictures down to the base; and a band's stereo place, whose dot is as
    // strong as the band is open. Each kind is repainted as one rectangle around the bands it
    // touches: a clip of many small pieces costs every fill more than the pixels it spares.
    const float halfWidth = 13.0f + 24.0f * juce::jmax(a.width, b.width);
    const float scale = 92.0f + 8.0f * juce::jmax(a.resonance, b.resonance);
    const bool everyHill = a.width != b.width || a.resonance != b.resonance || a.frame != b.frame;
    juce::Rectangle<float> hills, places;
    for (int i = 0; i < kBands; ++i)
    {
        const bool level = a.shown[i] != b.shown[i] || a.peak[i] != b.peak[i];
        if (level || everyHill)
        {
            const float top = 124.0f - juce::jmax(juce::jmax(a.shown[i], a.peak[i]), juce::jmax(b.shown[i], b.peak[i])) * scale;
            const auto hill = juce::Rectangle<float>::leftTopRightBottom(bandX(i) - halfWidth - 2.0f, top - 3.0f,
                                                                         bandX(i) + halfWidth + 4.0f, kBase + 4.0f);
            hills = hills.isEmpty() ? hill : hills.getUnion(hill);
        }
        if (level || std::abs(a.pan[i] - b.pan[i]) >= kPanStep)
        {
            const juce::Rectangle<float> place(bandX(i) - 15.0f, 158.0f, 32.0f, 9.0f);
            places = places.isEmpty() ? place : places.getUnion(place);
        }
        else
            b.pan[i] = a.pan[i];
    }
    if (!hills.isEmpty())
        area(hills);
    if (!places.isEmpty())
        area(places);
}

bool Visualizer::Picture::operator==(const Picture& o) const
{
    for (int i = 0; i < kBands; ++i)
        if (shown[i] != o.shown[i] || peak[i] != o.peak[i] || std::abs(pan[i] - o.pan[i]) >= kPanStep
            || send[i] != o.send[i] || route[i] != o.route[i])
            return false;
    return radiate == o.radiate && resonance == o.resonance && width == o.width && shift == o.shift
        && std::abs(channel - o.channel) < kChannelStep && emphasis == o.emphasis && frame == o.frame && effects == o.effects
        && solo == o.solo && focusActive == o.focusActive && focusId == o.focusId && helpText == o.helpText;
}

Visualizer::Picture Visualizer::picture() const
{
    auto& bank = processor.bank;
    Picture p;
    p.radiate = bank.modulatedNorm("radiate");
    p.resonance = bank.modulatedNorm("resonance");
    p.width = bank.modulatedNorm("width");
    p.shift = bank.modulatedNorm("shift");
    p.channel = channelShown >= 0.0f ? channelShown : bank.modulatedNorm("channel") * 9.0f;
    p.emphasis = emphasis;
    p.effects = effectsShown();
    p.solo = soloOn();
    p.focusActive = focusActive;
    p.focusId = focusId;
    p.helpText = helpText;
    bool grained = false;
    for (int i = 0; i < kBands; ++i)
    {
        p.shown[i] = shown[i];
        p.peak[i] = peak[i];
        p.pan[i] = panShown[i];
        p.route[i] = p.effects ? routeOf(i) : 0;
        p.send[i] = p.effects ? sendOf(i) : 0.0f;
        grained = grained || shown[i] >= 0.02f || (!p.effects && peak[i] > shown[i] + 0.02f);
    }
    p.frame = grained ? frameIndex : -1;
    return p;
}

void Visualizer::paintFace(juce::Graphics& g) const
{
    const auto& pal = theme->palette;
    const float width = (float)getWidth(), height = (float)getHeight();
    g.setColour(pal.panel);
    g.fillRoundedRectangle(0.0f, 0.0f, width, height, 3.0f);
    g.setColour(pal.keyInk);
    mirva::ui::riso::roughOutline(g, {0.5f, 0.5f, width - 1.0f, height - 1.0f}, 3.0f);
}

void Visualizer::paint(juce::Graphics& g)
{
    const auto& pal = theme->palette;
    const float width = (float)getWidth(), height = (float)getHeight();
    // What the last tick asked for, so a repaint of any part draws the same picture as its
    // neighbours (a glide too small to see moves the marker and the stereo places only once it adds
    // up to a step that shows).
    const Picture p = pictureAsked ? lastPicture : picture();
    const bool effects = p.effects;
    const float radiate = p.radiate, resonance = p.resonance, widthKnob = p.width, shift = p.shift, c = p.channel;
    const int grainFrame = p.frame >= 0 ? p.frame : frameIndex;
    const auto& pointedAt = p.focusId;

    const float halfWidth = 13.0f + 24.0f * widthKnob;
    const float scale = 92.0f + 8.0f * resonance;
    const float bend = (0.62f - 0.45f * resonance) * halfWidth;
    auto hill = [&](int i, float level) { return bell(bandX(i), 124.0f - level * scale, halfWidth, bend); };

    const bool fCr = pointedAt == "channel" || pointedAt == "radiate";
    const bool fS = pointedAt == "shift";
    const bool fRes = pointedAt == "resonance";
    const bool fW = pointedAt == "width";
    const float e = p.emphasis;
    const float dim = (fCr || fS || fRes || fW) ? 1.0f - 0.35f * e : 1.0f;

    // 1. The well the hills stand in.
    if (!faceDrawnBelow)
        paintFace(g);

    const auto clip = juce::Rectangle<float>(2.0f, 2.0f, width - 3.0f, height - 3.0f).toNearestInt();

    // 3. Pink misregistration: a pink copy nudged right and down, covered by the well colour.
    if (!effects)
    {
        juce::Graphics::ScopedSaveState s(g);
        g.reduceClipRegion(clip);
        for (int i = 0; i < kBands; ++i)
        {
            if (p.shown[i] < 0.02f)
                continue;
            const auto path = hill(i, p.shown[i]);
            const float a = dim * (0.18f + 0.82f * p.shown[i]) * 0.85f * 255.0f;
            g.setColour(pal.pink.withAlpha((uint8_t)juce::jmin(255, (int)a)));
            g.fillPath(path, juce::AffineTransform::translation(1.6f, 1.1f));
            g.setColour(pal.well);
            g.fillPath(path);
        }
    }

    // Where the component's pixels are: the grain frames can be taken pixel for pixel when the
    // context draws at the scale the component has on its window (a window's paint, or a snapshot
    // of the window at scale 1).
    const float pixelScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    auto* window = getTopLevelComponent();
    const auto origin = window->getLocalPoint(this, juce::Point<float>());
    const float unitsToPixels = window->getLocalPoint(this, juce::Point<float>(1.0f, 0.0f)).x - origin.x;
    const bool pixelExact = !plainPaint && unitsToPixels > 0.0f && std::abs(pixelScale / unitsToPixels - 1.0f) < 1e-4f
                         && pixelScale > 0.05f && pixelScale < 8.0f;
    // Off the window's own pixels (a snapshot at another scale): prints the hills of `levels` marked
    // in `drawn` through grain frame `frame`, each in the colour `colourOf` gives it. Turning the frame into a clip costs in proportion to the area it
    // covers, so it is taken only over the hills printed: one rectangle for each run of overlapping
    // hills, 2 units larger than they are (a hill's ink never reaches the rectangle's edge).
    auto printThrough = [&](int frame, const bool (&drawn)[kBands], const float (&levels)[kBands], auto&& colourOf) {
        for (int first = 0; first < kBands;)
        {
            if (!drawn[first])
            {
                ++first;
                continue;
            }
            float left = bandX(first) - halfWidth - 2.0f, right = bandX(first) + halfWidth + 2.0f;
            float top = 124.0f - levels[first] * scale - 2.0f;
            int last = first;
            while (last + 1 < kBands && drawn[last + 1] && bandX(last + 1) - halfWidth - 2.0f < right)
            {
                ++last;
                right = bandX(last) + halfWidth + 2.0f;
                top = juce::jmin(top, 124.0f - levels[last] * scale - 2.0f);
            }
            {
                juce::Graphics::ScopedSaveState s(g);
                g.reduceClipRegion(clip);
                const auto area = juce::Rectangle<float>(left, top, right - left, kBase + 2.0f - top).getSmallestIntegerContainer();
                g.reduceClipRegion(area);
                if (!g.isClipEmpty())
                {
                    g.reduceClipRegion(frames[frame], juce::AffineTransform::scale(0.5f));
                    for (int i = first; i <= last; ++i)
                    {
                        g.setColour(colourOf(i));
                        g.fillPath(hill(i, levels[i]));
                    }
                }
            }
            first = last + 1;
        }
    };
    // The plain way: the whole clip through the frame, every time.
    auto printThroughAll = [&](int frame, const bool (&drawn)[kBands], const float (&levels)[kBands], auto&& colourOf) {
        juce::Graphics::ScopedSaveState s(g);
        g.reduceClipRegion(clip);
        g.reduceClipRegion(frames[frame], juce::AffineTransform::scale(0.5f));
        for (int i = 0; i < kBands; ++i)
            if (drawn[i])
            {
                g.setColour(colourOf(i));
                g.fillPath(hill(i, levels[i]));
            }
    };
    // On the window's own pixels a hill is printed as the frame's pixels under it, each coloured as
    // the clip to the frame would leave it, drawn through the hill's outline: the frame is turned
    // into coloured pixels over the hill's bounds only, and no clip of one run per pixel is made.
    auto printHill = [&](int frame, int i, float level, juce::Colour colour) {
        const auto path = hill(i, level);
        const float fx = origin.x - std::floor(origin.x), fy = origin.y - std::floor(origin.y);
        const auto& mask = pixelFrame(frame, pixelScale, origin);
        // Only the pixels the clip lets through: a repaint of a row leaves the hills alone.
        const auto part = (path.getBounds().getIntersection(clip.toFloat()).getIntersection(g.getClipBounds().toFloat()) * pixelScale)
                              .translated(fx, fy)
                              .getSmallestIntegerContainer()
                              .expanded(1)
                              .getIntersection(mask.getBounds());
        if (part.isEmpty())
            return;
        if (brush.getBounds() != mask.getBounds())
            brush = juce::Image(juce::Image::ARGB, mask.getWidth(), mask.getHeight(), false);
        {
            // A pixel of level m takes the colour as a fill with that alpha level blends it:
            // each premultiplied component scaled by m / 256, or whole at 255.
            const auto ink = colour.getPixelARGB(); // premultiplied
            const juce::uint32 a = ink.getAlpha(), r = ink.getRed(), gr = ink.getGreen(), b = ink.getBlue();
            auto frameImage = mask; // a handle to the same pixels
            const juce::Image::BitmapData from(frameImage, part.getX(), part.getY(), part.getWidth(), part.getHeight(),
                                               juce::Image::BitmapData::readOnly);
            const juce::Image::BitmapData to(brush, part.getX(), part.getY(), part.getWidth(), part.getHeight(),
                                             juce::Image::BitmapData::writeOnly);
            for (int y = 0; y < part.getHeight(); ++y)
            {
                const auto* m = from.getLinePointer(y);
                auto* out = reinterpret_cast<juce::PixelARGB*>(to.getLinePointer(y));
                for (int x = 0; x < part.getWidth(); ++x)
                {
                    const juce::uint32 v = m[x * from.pixelStride];
                    out[x] = v >= 255 ? ink
                                      : juce::PixelARGB((juce::uint8)((a * v) >> 8), (juce::uint8)((r * v) >> 8),
                                                        (juce::uint8)((gr * v) >> 8), (juce::uint8)((b * v) >> 8));
                }
            }
        }
        juce::Graphics::ScopedSaveState s(g);
        g.reduceClipRegion(clip);
        g.reduceClipRegion(path);
        g.setImageResamplingQuality(juce::Graphics::lowResamplingQuality);
        g.setColour(juce::Colours::black);
        // Brush pixel j lands on pixel floor(origin) + j.
        g.drawImageTransformed(brush, juce::AffineTransform::translation(-fx, -fy).scaled(1.0f / pixelScale));
    };
    auto print = [&](int frame, const bool (&drawn)[kBands], const float (&levels)[kBands], auto&& colourOf) {
        if (plainPaint)
            printThroughAll(frame, drawn, levels, colourOf);
        else if (pixelExact)
        {
            for (int i = 0; i < kBands; ++i)
                if (drawn[i])
                    printHill(frame, i, levels[i], colourOf(i));
        }
        else
            printThrough(frame, drawn, levels, colourOf);
    };

    // 4. Peak shadows, through one grain frame.
    if (!effects)
    {
        bool drawn[kBands];
        for (int i = 0; i < kBands; ++i)
            drawn[i] = p.peak[i] > p.shown[i] + 0.02f;
        const auto shadow = pal.keyInk.withAlpha(juce::jlimit(0.0f, 1.0f, dim * 0.55f));
        print(grainFrame, drawn, p.peak, [&](int) { return shadow; });
    }

    // 5. The teal ink, through another grain frame. A closed gate (below 0.02) prints no hill.
    {
        bool drawn[kBands];
        for (int i = 0; i < kBands; ++i)
            drawn[i] = p.shown[i] >= 0.02f;
        print((grainFrame + 2) % 4, drawn, p.shown, [&](int i) {
            const float C = 0.18f + 0.82f * p.shown[i];
            const float D = fW ? juce::jmax(C, 0.5f * e + (1.0f - e) * C) : C * (fRes ? 1.0f : dim);
            return tealAt(pal, (effects ? 0.45f : 1.0f) * D);
        });
    }

    // 6. Outlines of the shapes the pointed-at knob changes.
    if (e > 0.01f && !effects && (fRes || fW))
    {
        const juce::PathStrokeType stroke(1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
        g.setColour(tealAt(pal, 0.85f * e));
        for (int i = 0; i < kBands; ++i)
        {
            const float level = juce::jmax(p.shown[i], 0.3f * e);
            const auto path = hill(i, level);
            if (fRes)
            {
                const float E = 124.0f - level * scale;
                juce::Graphics::ScopedSaveState s(g);
                g.reduceClipRegion(juce::Rectangle<float>(0.0f, E - 2.0f, width, juce::jmax((kBase - E) * 0.3f, 6.0f))
                                       .toNearestInt());
                g.strokePath(path, stroke);
            }
            else
                g.strokePath(path, stroke);
        }
    }

    // 7.
    g.setFont(theme->font(kTextHeight));
    const float shiftSemitones = 24.0f * shift - 12.0f;

    if (effects)
    {
        // 8. Routing: a send slider per band, its frequency and its route.
        for (int i = 0; i < kBands; ++i)
        {
            const float x = bandX(i);
            const int r = p.route[i];
            const float s = p.send[i];
            const auto colour = r == 1 ? pal.accent[3] : r == 2 ? pal.accent[2] : r == 3 ? pal.accent[1] : pal.trace;
            const float H = r != 0 ? kSendFloor - 100.0f * s : kSendFloor;
            g.setColour(pal.trace);
            g.fillRect(x, kSendTop, 1.0f, 100.0f);
            if (r != 0)
            {
                g.setColour(colour);
                g.fillRoundedRectangle(x - 1.0f, H, 3.0f, kSendFloor - H, 1.0f);
            }
            g.setColour(r != 0 ? colour : pal.trace);
            g.fillRoundedRectangle(x - 5.0f, H - 2.0f, 11.0f, 4.0f, 1.0f);
            g.setColour(r != 0 ? pal.strongText : pal.hint);
            g.drawText(ashfen::params::bandText(i, shiftSemitones, true), juce::Rectangle<float>(x - 20.0f, 132.0f, 40.0f, 10.0f),
                       juce::Justification::centred, false);
            g.setColour(r != 0 ? colour : pal.hint);
            g.drawText(routeName(r), juce::Rectangle<float>(x - 20.0f, 148.0f, 40.0f, 10.0f), juce::Justification::centred,
                       false);
        }
    }
    else
    {
        // 9. Stems, labels and stereo places.
        const float A = (fCr || fS) ? 1.0f : dim;
        const int nearest = juce::jlimit(0, kBands - 1, juce::roundToInt(c));
        for (int i = 0; i < kBands; ++i)
        {
            const float x = bandX(i);
            g.setColour(tealAt(pal, (fRes ? 1.0f : dim) * (0.18f + 0.82f * p.shown[i])));
            g.fillRect(x, 124.0f - p.shown[i] * scale, 1.0f, p.shown[i] * scale + 3.0f);

            juce::Colour label;
            if (i == nearest)
                label = pal.strongText.withMultipliedAlpha(A);
            else if (fS)
                label = pal.hint.interpolatedWith(pal.strongText, e);
            else
                label = pal.hint.withMultipliedAlpha(dim);
            g.setColour(label);
            g.drawText(ashfen::params::bandText(i, shiftSemitones, true), juce::Rectangle<float>(x - 20.0f, 132.0f, 40.0f, 10.0f),
                       juce::Justification::centred, false);

            g.setColour(pal.trace);
            g.fillRect(x - 12.0f, 162.0f, 24.0f, 1.0f);
            g.setColour(tealAt(pal, dim * (0.35f + 0.65f * p.shown[i])));
            g.fillEllipse(x + 0.5f + 12.0f * p.pan[i] - 2.0f, 160.5f, 4.0f, 4.0f);
        }
    }

    // 10. The channel marker and the reach of "radiate".
    {
        const float X = 40.0f + 50.67f * c + 0.5f;
        const float reach = (9.0f * radiate + 0.5f) * 50.67f;
        const float left = juce::jmax(X - reach, 9.0f), right = juce::jmin(X + reach, 527.0f);
        const float E = fCr ? e : 0.0f;
        const float focus = fCr ? 1.0f : dim;
        g.setColour(tealAt(pal, (0.55f + 0.45f * E) * focus));
        g.fillRect(left, 13.0f - 0.5f * E, right - left, 1.0f + E);
        const float d = 4.0f + 2.0f * E;
        g.setColour(pal.teal.withMultipliedAlpha(focus));
        g.fillEllipse(X - 0.5f * d, 13.5f - 0.5f * d, d, d);
    }

    // 11.
    const bool solo = p.solo;
    if (effects || solo)
    {
        g.setFont(theme->titleFont(11.7f));
        g.setColour(solo ? pal.strongText : pal.hint.withAlpha((uint8_t)0x99));
        g.drawText("solo", juce::Rectangle<float>(width - 46.0f, height - 20.0f, 38.0f, 14.0f),
                   juce::Justification::centredRight, false);
    }

    // 12.
    juce::String help = p.helpText;
    if (effects && help.isEmpty())
    {
        bool anyRouted = false;
        for (int i = 0; i < kBands; ++i)
            anyRouted = anyRouted || p.route[i] != 0;
        if (!anyRouted)
            help = "click ____ under a band to send it to an effect, then drag its slider";
    }
    if (help.isNotEmpty())
    {
        g.setColour(pal.hint);
        g.setFont(theme->font(kTextHeight));
        g.drawText(help, juce::Rectangle<float>(8.0f, 171.0f, 400.0f, 10.0f), juce::Justification::centredLeft, false);
    }
}

void Visualizer::mouseDown(const juce::MouseEvent& e)
{
    dragBand = -1;
    const bool effects = effectsShown();
    const float x = e.position.x, y = e.position.y;
    const float width = (float)getWidth(), height = (float)getHeight();

    // The click area extends 4 pixels beyond the drawn label on every side. It is tested before
    // the bands, so it wins where they overlap.
    if ((effects || soloOn()) && x >= width - 50.0f && x < width - 4.0f && y >= height - 24.0f && y < height - 2.0f)
    {
        setGestured("fxSolo", soloOn() ? 0.0f : 1.0f);
        return;
    }
    if (!effects)
        return;

    // Nearest band from the pointer: x = 195 gives 155 / 50.67 = 3.06, band 3. The 22-pixel limit
    // leaves a narrow dead strip between neighbouring columns.
    const int band = juce::roundToInt((x - 40.0f) / 50.67f);
    if (band < 0 || band >= kBands || std::abs(x - bandX(band)) > 22.0f)
        return;

    if (y >= 142.0f && y <= 164.0f)
    {
        // Each click steps none, delay, reverb, both and back to none. The index has to be
        // converted, as the host interface takes normalised values.
        const int route = (routeOf(band) + 1) % 4;
        if (auto* p = processor.parameters.getParameter(ashfen::id::route(band)))
            setGestured(ashfen::id::route(band), p->convertTo0to1((float)route));
        // A freshly routed band with no send would stay silent: start it at half.
        if (route != 0 && sendOf(band) < 0.005f)
            setGestured(ashfen::id::send(band), 0.5f);
    }
    else if (y < 142.0f && routeOf(band) != 0)
    {
        // The send jumps to the pointer at once, and the gesture stays open until mouseUp.
        // Unrouted bands do not start a drag.
        dragBand = band;
        if (auto* p = processor.parameters.getParameter(ashfen::id::send(band)))
            p->beginChangeGesture();
        setSend(band, y);
    }
}

void Visualizer::mouseDrag(const juce::MouseEvent& e)
{
    if (dragBand >= 0)
        setSend(dragBand, e.position.y);
}

void Visualizer::mouseUp(const juce::MouseEvent&)
{
    // Closes the gesture mouseDown opened; clearing dragBand afterwards keeps it from being ended
    // twice.
    if (dragBand >= 0)
        if (auto* p = processor.parameters.getParameter(ashfen::id::send(dragBand)))
            p->endChangeGesture();
    dragBand = -1;
}
} // namespace ashfen::ui
