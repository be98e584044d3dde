/*
 * Builds the plug-in window, connects its controls to the processor and draws the window through a
 * cached pixel canvas. The constructor lays out two pages of knobs and two LFO boxes in fixed
 * canvas units, and resized() scales that canvas to the window. Clicks change parameters, LFO
 * links or page numbers kept in the processor, and a timer reads them back, so changes by the host
 * or a restored state show up too. Root keeps a backdrop layer and a grain layer and recomposes
 * only the invalid areas, with the moving children painted between the two. Child faces move into
 * the backdrop once setCached(true) runs, which must follow the creation of the children.
 */
#include "plugin/PluginEditor.h"

#include "kit/ui/KeepOnScreen.h"
#include "kit/ui/Motion.h"
#include "kit/ui/PixelBlend.h"
#include "kit/ui/Riso.h"
#include "modulation/Waves.h"
#include "plugin/Parameters.h"
#include "plugin/Patches.h"

#include <cmath>
#include <thread>

using mirva::ui::KnobView;
using mirva::ui::SmallButton;
using ashfen::lfo::Bank;

namespace
{
// Limits of the window's side in pixels. One number is enough because the constructor fixes the
// aspect ratio at 1.
constexpr int kMinSize = 420;
constexpr int kMaxSize = 1400;
// Sizes in canvas units, not window pixels; the transform set in resized() scales them.
constexpr int kKnobW = 44, kKnobH = 57;
constexpr int kPanelW = 264, kPanelH = 93;

// The rate is the 0 to 1 parameter value. Synced, it picks a name from the division table; free,
// it is a frequency on an exponential scale.
juce::String lfoRateText(float rate, bool synced)
{
    // A rate of 0.34 gives floor(5.1) = 5. The clamp keeps a rate of 1.0, which gives 15, inside
    // the table whatever its length.
    if (synced)
        return ashfen::lfo::kDivisionNames[juce::jlimit(0, ashfen::lfo::kNumDivisions - 1, (int)std::floor(15.0f * rate))];
    // Four decades over the knob's travel: 0 gives 0.02 hz, 0.5 gives 2.00 hz and 1 gives 200 hz.
    const double f = 0.02 * std::pow(10000.0, (double)rate);
    // Fewer decimals as the number grows, so the text stays short under a narrow knob.
    const juce::String number = f < 10.0 ? juce::String(f, 2) : f < 100.0 ? juce::String(f, 1) : juce::String(juce::roundToInt(f));
    return number + " hz";
}
} // namespace

// ---- the canvas ----

AshfenEditor::Root::Root(mirva::ui::Theme& t) : theme(&t)
{
    setOpaque(true); // the paper covers it all
}

namespace
{
// The children whose faces the root keeps in its cached layer: they paint only what moves.
bool* faceFlagOf(juce::Component& c)
{
    // The result serves two purposes: setCached() writes through the pointer, while the painting
    // and key code only test it for null to find the children that have a face.
    if (auto* panel = dynamic_cast<mirva::ui::Panel*>(&c))
        return &panel->faceDrawnBelow;
    if (auto* visualiser = dynamic_cast<ashfen::ui::Visualizer*>(&c))
        return &visualiser->faceDrawnBelow;
    if (auto* scope = dynamic_cast<ashfen::ui::LfoScope*>(&c))
        return &scope->faceDrawnBelow;
    return nullptr;
}

// Must handle the same three types as faceFlagOf(). A type flagged there but absent here would
// lose its face, since the child no longer paints it and neither would the layer.
void paintFaceOf(juce::Component& c, juce::Graphics& g)
{
    if (auto* panel = dynamic_cast<mirva::ui::Panel*>(&c))
        panel->paintFace(g);
    else if (auto* visualiser = dynamic_cast<ashfen::ui::Visualizer*>(&c))
        visualiser->paintFace(g);
    else if (auto* scope = dynamic_cast<ashfen::ui::LfoScope*>(&c))
        scope->paintFace(g);
}

// Widened from 32 unsigned bits, so a colour with full alpha stays positive and fits in a key next
// to sizes and pointers.
juce::int64 argb(juce::Colour c)
{
    return (juce::int64)c.getARGB();
}
} // namespace

// The canvas kept as opaque pixels at the window's pixel size; the framework tells it which parts
// a repaint of the canvas or of any child makes invalid.
class AshfenEditor::Root::Canvas : public juce::CachedComponentImage
{
public:
    explicit Canvas(Root& r) : root(r) {}
    void paint(juce::Graphics& g) override { root.paintCanvas(g, *this); }
    bool invalidateAll() override
    {
        // Returning true lets the framework pass the repaint on to the window; false would stop it
        // here and the new pixels would not be shown.
        invalid = root.getLocalBounds();
        return true;
    }
    bool invalidate(const juce::Rectangle<int>& area) override
    {
        // Areas collect here until the next paintCanvas(). Cutting them to the bounds keeps
        // children that reach past the edge from growing the list.
        invalid.add(area.getIntersection(root.getLocalBounds()));
        return true;
    }
    void releaseResources() override
    {
        // Emptying these is enough to force a rebuild: paintCanvas() allocates an invalid image
        // again and splits the grain again when the alpha is empty, which also marks the whole
        // canvas invalid.
        image = {};
        grainColour = {};
        grainAlpha = {};
    }

    Root& root;
    juce::Image image;                // RGB
    juce::RectangleList<int> invalid; // in canvas units
    // The layer generations these pixels were made from. -1 stands for none yet, so the next paint
    // takes the layer up.
    int belowGeneration = -1, grainGeneration = -1;
    juce::Image grainColour;              // RGB: the grain's premultiplied colour, pixel for pixel
    std::vector<std::uint8_t> grainAlpha; // its alpha once for every colour byte, rows as in grainColour
};

// Moves the faces between the children and the root. It looks at the children present at the call,
// so one added later keeps its own flag and would have its face drawn twice.
void AshfenEditor::Root::setCached(bool on)
{
    cached = on;
    for (auto* child : getChildren())
        if (auto* flag = faceFlagOf(*child))
            *flag = on;
    // Dropping both layers matters because paintBelow() draws different content with and without
    // faces, and the cached flag is not part of belowKey().
    below = {};
    grain = {};
    // The component takes ownership of the Canvas and deletes the previous one; passing null
    // returns to plain painting.
    setCachedComponentImage(on ? new Canvas(*this) : nullptr);
    repaint();
}

// Draws paper, dots and panel shadows, and in cached mode the faces on top. Uncached, the children
// paint their own faces, so it stops after the shadows.
void AshfenEditor::Root::paintBelow(juce::Graphics& g)
{
    const auto& p = theme->palette;
    const auto area = getLocalBounds().toFloat();
    {
        // With the faces drawn here too, what lies under an opaque face is covered whole: the paper,
        // the dots and the shadows are left out of the pixels well inside each face (clear of its
        // rounded corners and outline).
        juce::Graphics::ScopedSaveState s(g);
        // Only an opaque face may cut its area out. Under a translucent one the paper has to be
        // there, because it shows through.
        if (cached)
            for (auto* child : getChildren())
                if (child->isVisible() && faceFlagOf(*child) != nullptr
                    && (dynamic_cast<ashfen::ui::LfoScope*>(child) != nullptr ? p.fieldFill : p.panel).isOpaque())
                    g.excludeClipRegion(child->getBounds().reduced(4));
        g.setColour(p.paper);
        g.fillRect(area);
        mirva::ui::riso::fillDots(g, area, p.dots);
        mirva::ui::paintPanelShadows(g, *this, *this);
    }
    if (!cached)
        return;
    // The faces, as each child would paint itself: clipped to its bounds, from its origin, in child
    // order. Nothing else on the canvas overlaps them.
    for (auto* child : getChildren())
        if (child->isVisible() && faceFlagOf(*child) != nullptr)
        {
            // Saved for each child, so that its origin and clip don't carry over to the next one.
            juce::Graphics::ScopedSaveState s(g);
            // False means that nothing of this child lies inside the clip, so its face is skipped.
            if (g.reduceClipRegion(child->getBounds()))
            {
                g.setOrigin(child->getPosition());
                paintFaceOf(*child, g);
            }
        }
}

// The tile is drawn at half scale, so one tile pixel covers half a canvas unit. Uncached painting
// and the grain layer share this method, which keeps the two looks alike.
void AshfenEditor::Root::paintGrain(juce::Graphics& g)
{
    g.setFillType(juce::FillType(mirva::ui::riso::grainTile(theme->palette.light), juce::AffineTransform::scale(0.5f)));
    g.fillRect(getLocalBounds());
}

// The values that decide whether the backdrop must be redrawn. Anything new that paintBelow() or a
// face draws from has to be added here, or the old pixels stay until some other entry changes.
std::vector<juce::int64> AshfenEditor::Root::belowKey(int w, int h) const
{
    const auto& p = theme->palette;
    std::vector<juce::int64> key{w, h, getWidth(), getHeight(), argb(p.paper), argb(p.dots), argb(p.teal), argb(p.panel),
                                 argb(p.keyInk), argb(p.headingText), argb(p.fieldFill), argb(p.grid)};
    for (const auto& a : p.accent)
        key.push_back(argb(a));
    // Hidden children are left out, so switching between the main and effects pages changes the
    // key and redraws the layer.
    for (auto* child : getChildren())
        if (child->isVisible() && faceFlagOf(*child) != nullptr)
        {
            const auto b = child->getBounds();
            // The address stands for the child's identity: the "scan" and "delay" panels share the
            // same bounds, yet give different keys.
            key.insert(key.end(), {(juce::int64)(juce::pointer_sized_int)child, b.getX(), b.getY(), b.getWidth(), b.getHeight()});
            if (auto* panel = dynamic_cast<mirva::ui::Panel*>(child))
                key.insert(key.end(), {panel->lfoBox, panel->title.hashCode64()});
        }
    return key;
}

// The grain depends on the size and on light or dark alone, so editing a palette colour redraws
// the backdrop but not the grain.
std::vector<juce::int64> AshfenEditor::Root::grainKey(int w, int h) const
{
    return {w, h, getWidth(), getHeight(), theme->palette.light ? 1 : 0};
}

// Redraws a layer only when its key has changed, with the key and drawing methods passed in so
// that both layers share this path. Returns false, leaving the layer as it was, when the size
// rounds to less than one pixel.
bool AshfenEditor::Root::update(Layer& layer, bool opaque, float k, std::vector<juce::int64> (Root::*keyOf)(int, int) const,
                                void (Root::*draw)(juce::Graphics&))
{
    // paintCanvas() rounds the same way before it asks whether a layer is stale. The two must
    // agree, or it would judge a different key from the one stored here.
    const int w = juce::roundToInt((float)getWidth() * k), h = juce::roundToInt((float)getHeight() * k);
    if (w < 1 || h < 1)
        return false;
    auto key = (this->*keyOf)(w, h);
    if (layer.staleFor(key))
    {
        layer.taken = false;
        layer.image = {}; // the old one goes before the new one is made
        // Only the transparent image is cleared. The opaque one starts with undefined pixels, so
        // its draw method has to cover the whole area.
        layer.image = juce::Image(opaque ? juce::Image::RGB : juce::Image::ARGB, w, h, !opaque);
        juce::Graphics ig(layer.image);
        ig.addTransform(juce::AffineTransform::scale(k));
        (this->*draw)(ig);
        layer.key = std::move(key);
        // The canvas compares this number with its own copy to learn that the layer has new
        // pixels.
        ++layer.generation;
        ++layersDrawn;
    }
    return true;
}

// Paints in stages: bring the layers up to date, then for the invalid areas copy the backdrop,
// paint the children and blend the grain, and last put the canvas on the context. The order
// matters, since the grain must lie over the children and the copy must wipe what was there
// before.
void AshfenEditor::Root::paintCanvas(juce::Graphics& g, Canvas& canvas)
{
    // Everything is drawn at the pixel scale of the context and put back 1:1, so it lands on the
    // same pixels the plain drawing covers, with the same values.
    const float k = g.getInternalContext().getPhysicalPixelScaleFactor();
    // Outside this range of scales no layers are made and the window is painted directly.
    bool drawn = k > 0.05f && k < 8.0f;
    if (drawn)
    {
        // When both layers are drawn afresh (a new size or palette), the grain, which is an image
        // fill and nothing else, is drawn on a second thread while this one draws the layer under.
        const int w = juce::roundToInt((float)getWidth() * k), h = juce::roundToInt((float)getHeight() * k);
        bool grainDrawn = true;
        std::thread worker;
        // The thread touches only the grain layer while this one works on the backdrop. The lambda
        // refers to locals of this call, so it must be joined before they go out of scope.
        if (below.staleFor(belowKey(w, h)) && grain.staleFor(grainKey(w, h)))
            worker = std::thread([&] { grainDrawn = update(grain, false, k, &Root::grainKey, &Root::paintGrain); });
        drawn = update(below, true, k, &Root::belowKey, &Root::paintBelow);
        // Joined before grainDrawn is read. Destroying a thread that is still joinable would end
        // the program.
        if (worker.joinable())
            worker.join();
        else
            grainDrawn = update(grain, false, k, &Root::grainKey, &Root::paintGrain);
        drawn = drawn && grainDrawn;
    }
    if (!drawn)
    {
        // This skips the cached image, so it does not come back here. With intoCanvas false,
        // paint() and paintOverChildren() draw the backdrop and the grain themselves.
        paintEntireComponent(g, false);
        return;
    }
    auto& image = canvas.image;
    const auto area = below.image.getBounds();
    // The canvas must match the layer pixel for pixel, because rows are copied between them at
    // equal coordinates.
    if (image.getBounds() != area || !image.isValid())
    {
        image = {};
        image = juce::Image(juce::Image::RGB, area.getWidth(), area.getHeight(), false);
        // Forces the split below, which in turn marks the whole canvas invalid, so the uncleared
        // pixels of the new image all get filled.
        canvas.grainGeneration = -1;
    }
    if (canvas.grainGeneration != grain.generation || canvas.grainAlpha.empty())
    {
        if (!grain.image.isValid()) // let go after an earlier split; the canvas needs it again
        {
            // The grain's key may be unchanged here, as after releaseResources(). A taken layer
            // counts its missing image as intended, so the mark is cleared first to get it drawn
            // again.
            grain.taken = false;
            update(grain, false, k, &Root::grainKey, &Root::paintGrain);
        }
        // The grain split once into colour and alpha rows that line up with the canvas's bytes.
        canvas.grainColour = {};
        canvas.grainColour = juce::Image(juce::Image::RGB, area.getWidth(), area.getHeight(), false);
        const juce::Image::BitmapData from(grain.image, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData colour(canvas.grainColour, juce::Image::BitmapData::writeOnly);
        // Uses the colour image's line stride, padding included, so one byte offset finds a colour
        // byte and its alpha alike.
        canvas.grainAlpha.assign((size_t)colour.lineStride * (size_t)colour.height, 0);
        // The casts below and the three alpha bytes per pixel rely on these strides; the assertion
        // checks them in debug builds only.
        jassert(colour.pixelStride == 3 && from.pixelStride == 4);
        for (int y = 0; y < colour.height; ++y)
        {
            auto* alpha = canvas.grainAlpha.data() + (size_t)y * (size_t)colour.lineStride;
            const auto* in = reinterpret_cast<const juce::PixelARGB*>(from.getLinePointer(y));
            auto* out = reinterpret_cast<juce::PixelRGB*>(colour.getLinePointer(y));
            for (int x = 0; x < colour.width; ++x)
            {
                // Copies the colour channels as they are, already multiplied by alpha, and drops
                // the alpha, which is kept in its own array.
                out[x].set(in[x]);
                const auto a = in[x].getAlpha();
                // Repeating the alpha lets the blend run byte by byte without knowing where a
                // pixel starts: pixel 2 fills bytes 6, 7 and 8.
                alpha[3 * x] = a;
                alpha[3 * x + 1] = a;
                alpha[3 * x + 2] = a;
            }
        }
        canvas.grainGeneration = grain.generation;
        // New grain lies over every pixel, so none of the old ones can be kept.
        canvas.invalid = getLocalBounds();
        grain.image = {}; // the canvas keeps it split; the layer is drawn again when it changes
        grain.taken = true;
    }
    if (canvas.belowGeneration != below.generation)
    {
        // A redrawn backdrop can differ anywhere, so the whole canvas is composed again.
        canvas.belowGeneration = below.generation;
        canvas.invalid = getLocalBounds();
    }

    if (!canvas.invalid.isEmpty())
    {
        juce::RectangleList<int> pixels;
        // Rounded outwards so partly covered pixels are redone: at k = 1.5 a span from 3 to 8
        // becomes 4.5 to 12, hence pixels 4 to 11. Adding to a RectangleList also removes
        // overlaps, which matters because grain blended twice over a pixel would come out too
        // strong.
        for (const auto& r : canvas.invalid)
            pixels.add((r.toFloat() * k).getSmallestIntegerContainer().getIntersection(area));
        // Cleared before the children paint, so an area that one of them invalidates while
        // painting is kept for the next pass.
        canvas.invalid.clear();
        {
            const juce::Image::BitmapData from(below.image, juce::Image::BitmapData::readOnly);
            const juce::Image::BitmapData to(image, juce::Image::BitmapData::writeOnly);
            // The copy removes the old children and the old grain together. Without it the grain
            // would build up with every repaint.
            for (const auto& r : pixels)
                for (int y = r.getY(); y < r.getBottom(); ++y)
                    std::memcpy(to.getPixelPointer(r.getX(), y), from.getPixelPointer(r.getX(), y),
                                (size_t)(r.getWidth() * to.pixelStride));
        }
        {
            // One rectangle at a time: under a clip of many rectangles every fill first cuts the
            // gaps between them out of its own edge table.
            juce::Graphics ig(image);
            // Turns off the root's own painting for this block, so paintEntireComponent() adds
            // just the children over the copied backdrop.
            const juce::ScopedValueSetter<bool> into(intoCanvas, true);
            for (const auto& r : pixels)
            {
                juce::Graphics::ScopedSaveState s(ig);
                // The clip comes before the scale because r is in pixels; after the transform it
                // would be read as canvas units.
                ig.reduceClipRegion(r);
                ig.addTransform(juce::AffineTransform::scale(k));
                paintEntireComponent(ig, false);
            }
        }
        {
            const juce::Image::BitmapData to(image, juce::Image::BitmapData::readWrite);
            const juce::Image::BitmapData colour(canvas.grainColour, juce::Image::BitmapData::readOnly);
            // The same rectangles as in the copy, so each refreshed pixel gets its grain once and
            // untouched pixels keep the grain they have.
            for (const auto& r : pixels)
                for (int y = r.getY(); y < r.getBottom(); ++y)
                    mirva::ui::blendOver(to.getPixelPointer(r.getX(), y), colour.getPixelPointer(r.getX(), y),
                                         canvas.grainAlpha.data() + (size_t)y * (size_t)colour.lineStride
                                             + (size_t)(r.getX() * colour.pixelStride),
                                         (size_t)(r.getWidth() * to.pixelStride));
        }
    }

    // Back in bands of rows: the context cuts its clip's gaps out of the area an image covers line by
    // line, so a clip of many small rectangles costs in proportion to the image's height.
    juce::Graphics::ScopedSaveState s(g);
    // Pixels go back one to one, so no smoothing between neighbours is wanted.
    g.setImageResamplingQuality(juce::Graphics::lowResamplingQuality);
    // Images are drawn with the opacity of the current colour; an opaque one makes sure the canvas
    // is not put back faded.
    g.setColour(juce::Colours::black);
    constexpr int band = 32;
    for (int y = 0; y < area.getHeight(); y += band)
    {
        // The last band may be shorter: 100 rows give bands of 32, 32, 32 and 4.
        const juce::Rectangle<int> rows(0, y, area.getWidth(), juce::jmin(band, area.getHeight() - y));
        // The clip is in canvas units, so the band is divided by k and rounded outwards, which
        // keeps a band that the clip only just touches.
        if (!g.clipRegionIntersects((rows.toFloat() * (1.0f / k)).getSmallestIntegerContainer()))
            continue;
        // The clipped image refers to the same pixels, without a copy. The shift is in pixels and
        // comes before the scale by 1/k, which cancels the context's own scale.
        g.drawImageTransformed(image.getClippedImage(rows),
                               juce::AffineTransform::translation(0.0f, (float)y).scaled(1.0f / k));
    }
}

void AshfenEditor::Root::paint(juce::Graphics& g)
{
    if (!intoCanvas) // the canvas holds the layer under already
        paintBelow(g);
}

void AshfenEditor::Root::paintOverChildren(juce::Graphics& g)
{
    if (!intoCanvas) // the canvas blends the grain over its pixels itself
        paintGrain(g);
}

// ---- construction ----

AshfenEditor::AshfenEditor(AshfenProcessor& p)
    : juce::AudioProcessorEditor(p), processor(p), lookAndFeel(theme), store(p.parameters, "ashfen"),
      presetBar(theme, store), tooltips(this, 2000), updateLink(theme)
{
    lookAndFeel.refresh();
    // The processor keeps the size between openings of the editor. The clamp guards against a
    // stored value outside the limits.
    const int size = juce::jlimit(kMinSize, kMaxSize, processor.editorSize.load());

    lookAndFeel.refresh();
    setLookAndFeel(&lookAndFeel);
    tooltips.setLookAndFeel(&lookAndFeel);

    ashfen::patches::attach(store, processor);

    // Made before any control, because knob(), panel() and button() add their components to it.
    root = std::make_unique<Root>(theme);
    addAndMakeVisible(*root);
    // The bounds of the controls below are in these fixed units, whatever the window's size.
    root->setBounds(0, 0, kCanvas, kCanvas);

    // The fixed parts of the canvas.
    title = std::make_unique<mirva::ui::TitleView>(theme, "ashfen");
    title->setBounds(12, 10, 296, 24);
    title->setTitle("ashfen, switch light or dark");
    title->setTooltip("click to switch light and dark");
    title->setMouseCursor(juce::MouseCursor::PointingHandCursor);
    title->onClick = [this] {
        theme.switchLight();
        lookAndFeel.refresh();
        if (palettePanel != nullptr)
            palettePanel->fill();
        // A repaint is enough to recolour the cached layers: the palette is part of their keys, so
        // the next paint finds them stale.
        root->repaint();
    };
    root->addAndMakeVisible(*title);

    presetBar.showReset = true;
    presetBar.setBounds(348, 15, 200, 16);
    root->addAndMakeVisible(presetBar);

    button(fxButton, "fx", {316, 15, 26, 16},
           "the effects page. send any band to a tape delay, a reverb, or the delay into the reverb");
    fxButton->onClick = [this] { toggleEffectsPage(); };

    visualiser = std::make_unique<ashfen::ui::Visualizer>(theme, processor);
    visualiser->setBounds(12, 42, 536, 185);
    root->addAndMakeVisible(*visualiser);

    signature = std::make_unique<mirva::ui::SignatureView>(theme);
    signature->setBounds(440, 535, 100, 16);
    signature->setTitle("mirvasound, open the palette");
    signature->setTooltip("click to edit the colours");
    signature->setMouseCursor(juce::MouseCursor::PointingHandCursor);
    // Opens or closes the palette. The panel is created further down, which is fine because a
    // click can only arrive after construction.
    signature->onClick = [this] {
        if (!palettePanel->isVisible())
        {
            if (theme.settings != nullptr)
                theme.reloadSettings();
            palettePanel->fill();
            // Brings the panel over the visualiser, whose bounds it shares, without taking the
            // keyboard focus.
            palettePanel->toFront(false);
            palettePanel->setVisible(true);
        }
        else
            palettePanel->setVisible(false);
    };
    root->addAndMakeVisible(*signature);

    root->addChildComponent(updateLink);
    updateLink.placeBeside(kCanvas, 535, 16);

    palettePanel = std::make_unique<mirva::ui::PalettePanel>(theme);
    palettePanel->setBounds(12, 42, 536, 185);
    root->addChildComponent(*palettePanel);
    palettePanel->fill();
    palettePanel->onChange = [this] {
        lookAndFeel.refresh();
        root->repaint();
    };
    palettePanel->onClose = [this] { palettePanel->setVisible(false); };

    // Panels, in this order; the two LFO boxes are tinted in their LFOs' colours.
    auto* scan = panel("scan", 12, 235);
    auto* gates = panel("gates", 284, 235);
    panel("bands", 12, 336);
    panel("output", 284, 336);
    panel("lfo 1", 12, 437)->lfoBox = 0;
    panel("lfo 2", 284, 437)->lfoBox = 1;
    auto* delay = panel("delay", 12, 235);
    auto* reverb = panel("reverb", 284, 235);
    mainPage = {scan, gates};
    effectsPageControls = {delay, reverb};

    // The main page.
    const struct
    {
        const char* id;
        const char* label;
        int x, y;
        const char* help;
    } mainKnobs[] = {
        {"channel", "channel", 20, 263, "the band the gates open around"},
        {"radiate", "scope", 88, 263, "how far the opening reaches into the neighbouring bands"},
        {"level", "level", 156, 263, "how far the chosen gates are held open"},
        {"strike", "excite", 224, 263,
         "how hard a hit lands. assign an lfo here and every upward turn of its wave hits the gates"},
        {"damp", "dampen", 408, 263, "shortens the tail after a hit"},
        {"response", "response", 476, 263, "how fast the gates react, opening and closing"},
    };
    for (const auto& k : mainKnobs)
    {
        auto* view = knob(k.id, k.label, k.help, k.x, k.y);
        mainPage.push_back(view);
        // Shows the band's frequency instead of its number, following the modulated shift. The 0
        // to 1 value becomes -12 to 12 semitones: channel 5 reads "411 hz" at 0.5, and at 0.75,
        // six semitones up, "580 hz".
        if (juce::String(k.id) == "channel")
            view->valueText = [this] {
                const int band = juce::roundToInt(raw("channel"));
                const float shift = 24.0f * processor.bank.modulatedNorm("shift") - 12.0f;
                return ashfen::params::bandText(band - 1, shift, true);
            };
    }

    button(hitButton, "hit", {242, 243, 26, 14}, "excite the gates once");
    hitButton->onPress = [this] {
        // A counter rather than a flag, so several presses in quick succession add up. It is
        // raised on the press, without waiting for the release.
        processor.exciteRequests.fetch_add(1);
        setLit(*hitButton, true);
    };
    hitButton->onRelease = [this] { setLit(*hitButton, false); };
    mainPage.push_back(hitButton.get());

    // The selectors take the parameter by reference, so the id must exist in createLayout(). The
    // labels here follow the order of the choices there.
    circuitSelector = std::make_unique<mirva::ui::SegView>(theme, *processor.parameters.getParameter("circuit"),
                                                           "circuit", juce::StringArray{"vca", "both", "filter"});
    circuitSelector->setBounds(292, 263, 92, 44);
    circuitSelector->setTooltip("what a gate does as it closes: turn down, turn down and darken, or mostly darken");
    root->addAndMakeVisible(*circuitSelector);
    mainPage.push_back(circuitSelector.get());

    modelSelector = std::make_unique<mirva::ui::SegView>(theme, *processor.parameters.getParameter("model"), "",
                                                         juce::StringArray{"a", "b"});
    modelSelector->setBounds(504, 243, 36, 14);
    modelSelector->setTooltip("two low pass gate models");
    root->addAndMakeVisible(*modelSelector);
    mainPage.push_back(modelSelector.get());

    // The effects page.
    const struct
    {
        const char* id;
        const char* label;
        int x;
        const char* help;
    } effectKnobs[] = {
        {"dlTime", "time", 18, "delay time, or a note length when synced. turning it glides like tape changing speed"},
        {"dlFeedback", "feedback", 70, "how many repeats. the top of the knob runs away"},
        {"dlWear", "wear", 122, "tape wear: wobble, duller repeats, more grit"},
        {"dlFilter", "filter", 174, "filters every repeat. left darkens them, right thins them, centre is off"},
        {"dlReturn", "return", 226, "how loud the delay comes back"},
        {"rvSize", "size", 290, "the size of the room, from a small tiled one to a hall"},
        {"rvDecay", "decay", 342, "how long the reverb rings"},
        {"rvPitch", "pitch", 394, "shifts the tail each time it goes round, so it climbs or sinks. 0 is a plain reverb"},
        {"rvTone", "tone", 446, "how dark or bright the tail is"},
        {"rvReturn", "return", 498, "how loud the reverb comes back"},
    };
    for (const auto& k : effectKnobs)
    {
        auto* view = knob(k.id, k.label, k.help, k.x, 263);
        effectsPageControls.push_back(view);
        // Shows the note length or the time that the knob stands for. At 0.6 that is index
        // floor(6.6) = 6, "1/4 t", when synced and "317 ms" when not; at 1.0 the clamp turns 11
        // into 10.
        if (juce::String(k.id) == "dlTime")
            view->valueText = [this] {
                const float v = raw("dlTime");
                if (raw("dlSync") > 0.5f)
                    return juce::String(ashfen::params::kDelayNames[juce::jlimit(0, 10, (int)std::floor(11.0f * v))]);
                return ashfen::params::delayTimeText(v);
            };
    }
    button(delaySyncButton, "sync", {238, 243, 30, 14}, "lock the delay time to the host tempo");
    delaySyncButton->onClick = [this] { toggleSwitch("dlSync"); };
    effectsPageControls.push_back(delaySyncButton.get());

    // "bands" and "output", on both pages.
    knob("shift", "shift", "moves all ten bands up or down together", 20, 364);
    knob("width", "width", "how wide each band is", 88, 364);
    knob("resonance", "resonance", "how much each band rings. with osc on, how loud the bands sing", 156, 364);
    knob("feedback", "feedback", "feeds the output back into the bands", 224, 364);
    button(oscButton, "osc", {242, 344, 26, 14},
           "the bands sing on their own, so the gates can be played with no input. resonance sets how loud, "
           "feedback goes much further");
    oscButton->onClick = [this] { toggleSwitch("osc"); };

    spreadModeSelector =
        std::make_unique<mirva::ui::DropView>(theme, *processor.parameters.getParameter("spreadMode"), "mode");
    spreadModeSelector->labelJustification = juce::Justification::centred;
    spreadModeSelector->setBounds(292, 364, 88, 44);
    spreadModeSelector->setTooltip("how spread places the bands left and right");
    root->addAndMakeVisible(*spreadModeSelector);
    knob("spread", "spread",
         "centre keeps every band in the middle. right spreads them, left spreads them the other way", 388, 364);
    knob("dryWet", "dry/wet", "balance between the track and the gated bands", 442, 364);
    knob("volume", "volume", "output level. above 0 db adds warm drive", 496, 364);
    button(limitButton, "limit", {514, 344, 26, 14}, "output limiter");
    limitButton->onClick = [this] { toggleSwitch("limit"); };

    buildLfoBoxes();
    // Needs the knobs and scopes that buildLfoBoxes() has just made.
    showPages();

    // The page number lives in the processor, so an editor that is opened again returns to the
    // page last shown.
    applyEffectsPage();

    setResizable(true, true);
    setResizeLimits(kMinSize, kMinSize, kMaxSize, kMaxSize);
    if (auto* c = getConstrainer())
        c->setFixedAspectRatio(1.0);
    // Calls resized(), which does not store the size while ready is false, so sizes passed through
    // during construction don't overwrite the saved one.
    setSize(size, size);
    mirva::ui::keepOnScreen(*this);
    // Only inside a plug-in format's window: the standalone app's window is its own.
    if (processor.wrapperType != juce::AudioProcessor::wrapperType_Standalone
        && processor.wrapperType != juce::AudioProcessor::wrapperType_Undefined)
    {
        hostKeys = std::make_unique<ashfen::ui::HostKeys>();
        hostKeys->attach(getTopLevelComponent());
    }
    // Comes after the last child is added, since setCached() flags only the children it finds.
    root->setCached(true);
    ready = true;
    // Stores the final size once, after the limits and keepOnScreen() have had their say.
    processor.editorSize.store(getWidth());
    // About 30 ticks a second.
    startTimer(33);
}

AshfenEditor::~AshfenEditor()
{
    // The key hook goes first, while the editor and its window still exist.
    hostKeys.reset();
    stopTimer();
    // The tooltips and the editor both point to the lookAndFeel member, so they must let go of it
    // before it is destroyed.
    tooltips.setLookAndFeel(nullptr);
    setLookAndFeel(nullptr);
}

void AshfenEditor::parentHierarchyChanged()
{
    // The format wrapper puts the editor inside its own component, which the window is made for.
    if (hostKeys != nullptr)
        hostKeys->attach(getTopLevelComponent());
}

// Makes four LFOs in two boxes: i % 2 is the box and i / 2 the page. Both LFOs of a box occupy the
// same place, and showPages() decides which one is visible.
void AshfenEditor::buildLfoBoxes()
{
    for (int i = 0; i < 4; ++i)
    {
        const int n = i + 1;
        const int x0 = (i % 2) * 272;
        const juce::String label = lfoLabel(n);
        auto* shape = knob(Bank::pid(n, "Shape"), "shape", "lfo " + label + " wave shape. the last fourteen are excite waves",
                           x0 + 20, 465);
        auto* rate = knob(Bank::pid(n, "Rate"), "rate", "lfo " + label + " rate, or a note division when synced", x0 + 72, 465);
        auto* depth = knob(Bank::pid(n, "Depth"), "depth", "how far lfo " + label + " moves its knobs", x0 + 124, 465);
        shape->valueText = [this, n] {
            // Rounds to the nearest of 32 shapes: 0.5 gives 15.5, which becomes 16, and 1.0 gives
            // 31, the last.
            const float x = juce::jlimit(0.0f, 1.0f, raw(Bank::pid(n, "Shape"))) * 31.0f;
            return juce::String(ashfen::lfo::kShapeNames[juce::jmin(31, (int)std::floor(x + 0.5f))]);
        };
        rate->valueText = [this, n] { return lfoRateText(raw(Bank::pid(n, "Rate")), raw(Bank::pid(n, "Sync")) > 0.5f); };
        depth->valueText = [this, n] { return juce::String(juce::roundToInt(100.0f * raw(Bank::pid(n, "Depth")))); };
        lfoKnobs[i][0] = shape;
        lfoKnobs[i][1] = rate;
        lfoKnobs[i][2] = depth;

        scopes[i] = std::make_unique<ashfen::ui::LfoScope>(theme, processor.bank, i);
        scopes[i]->setBounds(x0 + 176, 465, 92, 44);
        // The scope only displays, so clicks pass through to whatever lies behind it.
        scopes[i]->setInterceptsMouseClicks(false, false);
        root->addAndMakeVisible(*scopes[i]);
    }

    for (int b = 0; b < 2; ++b)
    {
        const int x0 = b * 272;
        auto& pages = pageSwitches[b];
        pages = std::make_unique<mirva::ui::PageSwitch>(theme);
        pages->setBounds(x0 + 50, 445, 32, 14);
        pages->setTooltip("this box holds two lfos. pick which one it shows");
        // Accents count LFOs from 0, so page b of a box is two above page a.
        pages->accentA = b;
        pages->accentB = b + 2;
        pages->currentPage = [this, b] { return pageOf(b); };
        pages->isActive = [this, b](int page) {
            // Links store LFO numbers from 1: box 1 on page 1 gives 4, the one labelled "2b". The
            // page counts as active once at least one knob is linked to it.
            const int lfo = b + 2 * page + 1;
            for (const auto& link : processor.bank.links)
                if (link.second == lfo)
                    return true;
            return false;
        };
        pages->onPick = [this, b](int page) {
            // Disarms before the page is stored, because lfoInView() follows the page. Otherwise
            // knob clicks would go on assigning to an LFO that is no longer in view.
            if (armedLfo == lfoInView(b))
                armedLfo = 0;
            processor.lfoPage[b].store(page);
            showPages();
        };
        root->addAndMakeVisible(*pages);

        auto& polarity = polaritySwitches[b];
        polarity = std::make_unique<mirva::ui::PolaritySwitch>(theme);
        polarity->setBounds(x0 + 126, 445, 36, 14);
        polarity->setTooltip("uni: the lfo pushes one way from where the knob sits (depth left of 0 pushes down). "
                             "bi: it swings both ways around the knob");
        polarity->onChange = [this, b](bool uni) {
            // The LFO is looked up at the click, so one switch serves both pages of the box.
            if (auto* p = processor.parameters.getParameter(Bank::pid(lfoInView(b), "Uni")))
                p->setValueNotifyingHost(uni ? 1.0f : 0.0f);
        };
        root->addAndMakeVisible(*polarity);

        button(lfoSyncButtons[b], "sync", {x0 + 166, 445, 30, 14}, "lock this lfo to the host tempo");
        lfoSyncButtons[b]->onClick = [this, b] { toggleSwitch(Bank::pid(lfoInView(b), "Sync")); };

        button(lfoAssignButtons[b], "assign", {x0 + 200, 445, 34, 14}, "click, then click knobs to assign them to this lfo");
        lfoAssignButtons[b]->onClick = [this, b] {
            const int n = lfoInView(b);
            // A second click on the same LFO disarms it. There is one armed number for both boxes,
            // so arming here replaces an LFO armed in the other.
            armedLfo = armedLfo == n ? 0 : n;
        };

        button(lfoClearButtons[b], "clear", {x0 + 238, 445, 30, 14}, "remove every knob from this lfo");
        lfoClearButtons[b]->onClick = [this, b] {
            const int n = lfoInView(b);
            auto& links = processor.bank.links;
            for (auto it = links.begin(); it != links.end();)
                it = it->second == n ? links.erase(it) : std::next(it);
            // Called after the links are edited, as in assignPress(), so that the bank works from
            // the new set.
            processor.bank.rebuild();
        };
    }
}

// ---- factories ----

KnobView* AshfenEditor::knob(const juce::String& id, const juce::String& label, const juce::String& help, int x, int y)
{
    auto* parameter = processor.parameters.getParameter(id);
    jassert(parameter != nullptr); // every id here is in the layout
    auto view = std::make_unique<KnobView>(theme, *parameter, label);
    view->setTooltip(help);
    // 0 means that no LFO is linked. The id is captured by value because the callback outlives
    // this call's arguments.
    view->lfoIndex = [this, id] {
        const auto it = processor.bank.links.find(id);
        return it == processor.bank.links.end() ? 0 : it->second;
    };
    view->modulatedValue = [this, id] { return processor.bank.modulatedNorm(id); };
    // assignPress() answers true when the press was used for assigning.
    view->onPress = [this, id] { return assignPress(id); };
    view->onHover = [this, id](bool hot) {
        if (hot)
        {
            visualiser->focusId = id;
            visualiser->focusActive = true;
        }
        else if (visualiser->focusId == id)
            visualiser->focusActive = false;
    };
    view->setBounds(x, y, kKnobW, kKnobH);
    root->addAndMakeVisible(*view);
    knobs.push_back(std::move(view));
    // The vector owns the knob, and the pointer stays valid when the vector grows because only the
    // unique_ptr moves.
    return knobs.back().get();
}

mirva::ui::Panel* AshfenEditor::panel(const juce::String& text, int x, int y)
{
    auto view = std::make_unique<mirva::ui::Panel>(theme, text);
    // -1 marks a panel that is no LFO box; the constructor sets 0 or 1 on the two that are.
    view->lfoBox = -1;
    view->setBounds(x, y, kPanelW, kPanelH);
    root->addAndMakeVisible(*view);
    panels.push_back(std::move(view));
    return panels.back().get();
}

SmallButton* AshfenEditor::button(std::unique_ptr<SmallButton>& slot, const juce::String& text,
                                  juce::Rectangle<int> bounds, const juce::String& help)
{
    // The slot is the member that owns the button, and filling it again would delete the one
    // before. Callers set the callbacks afterwards.
    slot = std::make_unique<SmallButton>(theme, text);
    slot->fontSize = 8.47f;
    slot->justification = juce::Justification::centred;
    slot->setBounds(bounds);
    slot->setTooltip(help);
    root->addAndMakeVisible(*slot);
    return slot.get();
}

// ---- wiring ----

float AshfenEditor::raw(const juce::String& id) const
{
    // Gives the value in the parameter's own units, such as 1 to 10 for "channel", and 0 for an id
    // that does not exist.
    if (auto* v = processor.parameters.getRawParameterValue(id))
        return v->load();
    return 0.0f;
}

int AshfenEditor::pageOf(int box) const
{
    // Any stored number other than 0 counts as page 1, so an odd value still leads to an existing
    // page.
    return processor.lfoPage[box].load() != 0 ? 1 : 0;
}

juce::String AshfenEditor::lfoLabel(int lfo)
{
    // LFO 3 gives (2 % 2) + 1 = 1 and 2 / 2 = 1, so "1b", in line with the parameter names in
    // createLayout().
    return juce::String((lfo - 1) % 2 + 1) + ((lfo - 1) / 2 == 0 ? "a" : "b");
}

void AshfenEditor::toggleSwitch(const juce::String& id)
{
    if (auto* p = processor.parameters.getParameter(id))
    {
        // The gesture marks the change as one complete user edit for the host.
        p->beginChangeGesture();
        p->setValueNotifyingHost(p->getValue() > 0.5f ? 0.0f : 1.0f);
        p->endChangeGesture();
    }
}

void AshfenEditor::setLit(SmallButton& b, bool lit)
{
    // The timer calls this for several buttons on every tick, so a repaint is asked for only when
    // the light changes.
    if (b.lit != lit)
    {
        b.lit = lit;
        b.repaint();
    }
}

// Handles a knob press while an LFO is armed. False means that none is armed and the press is an
// ordinary one; true means that the press has been used up.
bool AshfenEditor::assignPress(const juce::String& id)
{
    if (armedLfo == 0)
        return false;
    if (processor.parameters.getParameter(id) == nullptr)
        return true;
    auto& links = processor.bank.links;
    const auto it = links.find(id);
    // Pressing a knob already linked to the armed LFO removes the link. A link to another LFO is
    // replaced, since the map holds one LFO for each parameter.
    if (it != links.end() && it->second == armedLfo)
        links.erase(it);
    else
        links[id] = armedLfo;
    processor.bank.rebuild();
    return true;
}

void AshfenEditor::toggleEffectsPage()
{
    processor.effectsPage.store(processor.effectsPage.load() == 0 ? 1 : 0);
    applyEffectsPage();
}

void AshfenEditor::applyEffectsPage()
{
    const bool on = processor.effectsPage.load() != 0;
    // Controls in neither list, such as the "bands" and "output" knobs and the LFO boxes, stay
    // visible on both pages.
    for (auto* c : mainPage)
        c->setVisible(!on);
    for (auto* c : effectsPageControls)
        c->setVisible(on);
    setLit(*fxButton, on);
    root->repaint();
    visualiser->repaint();
}

void AshfenEditor::showPages()
{
    for (int i = 0; i < 4; ++i)
    {
        // With box 0 on page 1, index 2 passes the test and index 0 does not, so LFO "1b" takes
        // the place of "1a".
        const bool shown = pageOf(i % 2) == i / 2;
        for (auto* k : lfoKnobs[i])
            k->setVisible(shown);
        scopes[i]->setVisible(shown);
    }
    for (auto& p : pageSwitches)
        p->repaint();
}

void AshfenEditor::resized()
{
    // The framework can call this before the constructor has made the root.
    if (root == nullptr)
        return;
    root->setBounds(0, 0, kCanvas, kCanvas);
    // The width alone sets the scale, which relies on the window being square.
    root->setTransform(juce::AffineTransform::scale((float)getWidth() / (float)kCanvas));
    if (ready)
        processor.editorSize.store(getWidth());
}

void AshfenEditor::timerCallback()
{
    // The lights follow the parameter values, so automation and loaded patches show as well as
    // clicks.
    setLit(*limitButton, raw("limit") > 0.5f);
    setLit(*oscButton, raw("osc") > 0.5f);
    setLit(*delaySyncButton, raw("dlSync") > 0.5f);

    for (int b = 0; b < 2; ++b)
    {
        int n = lfoInView(b);
        // An LFO in view whose scope is hidden shows that the stored page has moved on, so the
        // visibility is brought up to date before the lights are set.
        if (!scopes[n - 1]->isVisible())
        {
            showPages(); // the page changed from outside, e.g. a restored state
            n = lfoInView(b);
        }
        setLit(*lfoSyncButtons[b], raw(Bank::pid(n, "Sync")) > 0.5f);
        auto* uni = processor.bank.uniParams[n - 1];
        // A missing parameter pointer counts as bipolar.
        const bool unipolar = uni != nullptr && uni->load(std::memory_order_acquire) > 0.5f;
        if (polaritySwitches[b]->unipolar != unipolar)
        {
            polaritySwitches[b]->unipolar = unipolar;
            polaritySwitches[b]->repaint();
        }
        setLit(*lfoAssignButtons[b], armedLfo == n);
    }

    // Read once and stored at the end, so links that change during this pass are noticed on the
    // next tick.
    const int version = processor.bank.linksVersion.load();
    const bool changed = version != lastLinksVersion;
    // A ring or a scope that would be drawn the same as last time is left alone.
    for (auto& k : knobs)
        if (changed)
            k->repaint();
        else if (k->isVisible() && k->lfoIndex() > 0 && k->modulationChanged())
            k->repaintModulation();
    // Changed links repaint all the knobs, because one may have lost its link and must clear its
    // ring. Scopes do not depend on that and are asked separately.
    for (auto& s : scopes)
        if (s->isVisible() && s->changed())
            s->repaintChange();
    if (changed)
        for (auto& p : pageSwitches)
            p->repaint();
    lastLinksVersion = version;

    // Set on every tick, so the hint disappears soon after an LFO is disarmed, whichever way that
    // happened.
    visualiser->helpText = armedLfo >= 1 && armedLfo <= 4 ? "click knobs to assign them to lfo " + lfoLabel(armedLfo)
                                                          : juce::String();
}
