/*
 * Lays out one sheet of widgets, puts them into fixed states with hand-made mouse events,
 * callbacks and timer ticks, and renders the sheet off screen. build() fills a Sheet and notes
 * where three of the widgets lie, render() swaps the theme's palette around that and takes the
 * snapshot, and writeControlSheets() saves the image, loads it again and counts colours at the
 * noted places. The theme belongs to the caller and is changed in place, so render() puts the
 * palette back before it returns. The processor has to outlive the sheet, whose controls are built
 * on its parameters.
 */
#include "tools/gallery/ControlSheet.h"

#include "kit/ui/DropView.h"
#include "kit/ui/KnobView.h"
#include "kit/ui/PageSwitch.h"
#include "kit/ui/Panel.h"
#include "kit/ui/PolaritySwitch.h"
#include "kit/ui/Riso.h"
#include "kit/ui/SegView.h"
#include "kit/ui/SignatureView.h"
#include "kit/ui/SmallButton.h"
#include "kit/ui/TitleView.h"
#include "plugin/PluginProcessor.h"

#include <iostream>
#include <memory>
#include <vector>

namespace ashfen::gallery
{
namespace
{
using namespace mirva::ui;

// Sheet size in design units; the snapshot multiplies it by the scale, so 560 x 330 at scale 3
// gives 1680 x 990 pixels.
constexpr int kWidth = 560;
constexpr int kHeight = 330;

// Events as the framework would send them, for putting controls into their states.
juce::MouseEvent mouse(juce::Component& c, juce::Point<float> at,
                       juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
{
    // One time and one position serve for both the event and its mouse-down, so the control sees a
    // first click that has not been dragged.
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, mods,
                            juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, at,
                            now, 1, false);
}

// Runs a control's animation to its end by calling its timer callback directly, because the
// snapshot is taken before the message loop could deliver a tick. The limit ends the loop for a
// control whose timer does not stop by itself.
template <typename Timed> void settle(Timed& control, int limit = 100)
{
    for (int i = 0; i < limit && control.isTimerRunning(); ++i)
        control.timerCallback();
}

// Paper, panel shadows and a caption under every control.
class Sheet : public juce::Component
{
  public:
    explicit Sheet(Theme& t) : theme(t) {}

    // Shadows go on right after the paper. The framework paints the child controls after this
    // method, so they cover whatever shadow lies beneath them.
    void paint(juce::Graphics& g) override
    {
        const auto& p = theme.palette;
        g.fillAll(p.paper);
        paintPanelShadows(g, *this, *this);
        g.setFont(theme.font(7.5f));
        g.setColour(p.hint);
        for (const auto& [area, text] : captions)
            g.drawText(text, area, juce::Justification::centredTop, false);
        g.setFont(theme.font(10.0f));
        g.setColour(p.headingText);
        for (const auto& [y, text] : rows)
            g.drawText(text, juce::Rectangle<float>(12.0f, y, 200.0f, 12.0f),
                       juce::Justification::centredLeft);
    }

    // Adds a control at (x, y) with the caption below it.
    template <typename C>
    C& add(std::unique_ptr<C> control, int x, int y, int w, int h, const juce::String& caption)
    {
        // The reference is taken before the pointer moves into `owned`. It stays valid when that
        // vector grows, since the control itself stays where it is on the heap.
        auto& c = *control;
        c.setBounds(x, y, w, h);
        addAndMakeVisible(c);
        // The caption box is 10 wider than the control on both sides and starts 3 below it: a
        // control at (20, 26) of 44 x 57 gets its caption at (10, 86), 64 wide.
        captions.emplace_back(juce::Rectangle<float>(static_cast<float>(x) - 10.0f,
                                                     static_cast<float>(y + h) + 3.0f,
                                                     static_cast<float>(w) + 20.0f, 10.0f),
                              caption);
        owned.push_back(std::move(control));
        return c;
    }

    void row(float y, const juce::String& text) { rows.emplace_back(y, text); }

    Theme& theme;
    // Keeps the controls alive as long as the sheet, including the knob whose parent is a panel
    // rather than the sheet.
    std::vector<std::unique_ptr<juce::Component>> owned;
    std::vector<std::pair<juce::Rectangle<float>, juce::String>> captions;
    std::vector<std::pair<float, juce::String>> rows;
};

void setNorm(juce::RangedAudioParameter& p, float v)
{
    p.setValueNotifyingHost(v);
}

void setIndex(juce::RangedAudioParameter& p, int i)
{
    // The index is in the parameter's own units while the host takes 0 to 1, hence the conversion:
    // index 1 of a choice of three becomes 0.5.
    p.setValueNotifyingHost(p.convertTo0to1(static_cast<float>(i)));
}

// Where the checks look, in design units of the sheet.
struct Marks
{
    // Plain copies of the bounds, because the controls are destroyed with the sheet before the
    // pixels are checked.
    juce::Rectangle<int> knobAtZero, knobOnLfo3, litButton;
};

Marks build(Sheet& sheet, Theme& theme, AshfenProcessor& processor)
{
    // getParameter() returns null for an unknown id, so the ids used below must exist in the
    // processor.
    auto param = [&](const char* id) -> juce::RangedAudioParameter&
    { return *processor.parameters.getParameter(id); };
    Marks marks;

    // Knobs.
    sheet.row(8.0f, "knob");
    const char* knobIds[] = {"level", "radiate",   "strike",   "damp",  "response",
                             "width", "resonance", "feedback", "dryWet"};
    // The ids, values and captions are read with the same index, so the three lists must keep the
    // same order and length as the loop's nine knobs.
    const float values[] = {0.3f, 0.62f, 0.0f, 1.0f, 0.45f, 0.35f, 0.5f, 0.7f, 0.55f};
    const char* captions[] = {"idle",   "hot",    "at 0",   "at 1",  "typing",
                              "lfo 1a", "lfo 2a", "lfo 1b", "lfo 2b"};
    for (int i = 0; i < 9; ++i)
    {
        auto& p = param(knobIds[i]);
        setNorm(p, values[i]);
        auto& knob = sheet.add(std::make_unique<KnobView>(theme, p, p.getName(20).toLowerCase()), 20 + 58 * i,
                               26, 44, 57, captions[i]);
        // Knobs 5 to 8 get LFO 1 to 4 and the others 0, for none. The captions count differently:
        // LFO 3, at i = 7, is captioned "lfo 1b".
        const int lfo = i >= 5 ? i - 4 : 0;
        if (lfo > 0)
        {
            // Captured by value, since the knob calls this while painting, long after the loop
            // variable is gone.
            knob.lfoIndex = [lfo] { return lfo; };
            // Odd LFOs push the shown value up and even ones down: 0.35 becomes 0.60 on LFO 1, and
            // 0.5 becomes 0.28 on LFO 2. The clamp matters once a value lies nearer to an end of
            // the range.
            const float swing = lfo % 2 == 0 ? -0.22f : 0.25f;
            knob.modulatedValue = [v = values[i], swing] { return juce::jlimit(0.0f, 1.0f, v + swing); };
        }
        if (i == 1)
        {
            // No mouse-up follows, so the knob is still held when the snapshot is taken.
            knob.mouseDown(mouse(knob, {22.0f, 51.0f}));
            settle(knob);
        }
        if (i == 4) knob.beginTyping();
        if (i == 2) marks.knobAtZero = knob.getBounds();
        if (i == 7) marks.knobOnLfo3 = knob.getBounds();
    }

    // Segmented and drop-down selectors.
    sheet.row(108.0f, "segments and drop-down");
    auto& circuit = param("circuit");
    // The three selectors in this row are built on this one parameter. The second and third get
    // their own currentIndex callback, so that they can show something else without changing it
    // for the first.
    setIndex(circuit, 1);
    const juce::StringArray circuitNames{"vca", "both", "filter"};
    sheet.add(std::make_unique<SegView>(theme, circuit, "circuit", circuitNames), 20, 126, 92, 44, "idle");
    auto& disabled = sheet.add(std::make_unique<SegView>(theme, circuit, "circuit", circuitNames), 128, 126,
                               92, 44, "filter disabled");
    disabled.isDisabled = [](int i) { return i == 2; };
    disabled.currentIndex = [] { return 0; };
    auto& gliding = sheet.add(std::make_unique<SegView>(theme, circuit, "circuit", circuitNames), 236, 126,
                              92, 44, "gliding 0 to 2");
    // On the heap and shared with the callback, which is still called when the sheet is painted
    // after build() has returned.
    auto shown = std::make_shared<int>(0);
    gliding.currentIndex = [shown] { return *shown; };
    // The two snapshots are thrown away. They are taken for the painting itself, once with index 0
    // and once with index 2, so that the control meets the change as it would on screen.
    gliding.createComponentSnapshot(gliding.getLocalBounds());
    *shown = 2;
    gliding.createComponentSnapshot(gliding.getLocalBounds());
    // A fixed nine ticks instead of settle(), which would carry on until the timer stops and leave
    // no glide to show.
    for (int i = 0; i < 9; ++i)
        gliding.timerCallback();
    // Holds the glide where it is, so a later tick cannot move it.
    gliding.stopTimer();
    auto& model = param("model");
    setIndex(model, 1);
    sheet.add(std::make_unique<SegView>(theme, model, "", juce::StringArray{"a", "b"}), 344, 141, 36, 14,
              "no label");
    auto& mode = param("spreadMode");
    sheet.add(std::make_unique<DropView>(theme, mode, "mode"), 396, 126, 70, 44, "idle");
    auto& hovered = sheet.add(std::make_unique<DropView>(theme, mode, "mode"), 478, 126, 70, 44, "hover");
    // With no mouse-exit sent, the hover lasts until the snapshot.
    hovered.mouseEnter(mouse(hovered, {10.0f, 20.0f}));

    // Switches and small buttons.
    sheet.row(188.0f, "switches and buttons");
    auto& uni = sheet.add(std::make_unique<PolaritySwitch>(theme), 20, 208, 36, 14, "uni");
    uni.unipolar = true;
    sheet.add(std::make_unique<PolaritySwitch>(theme), 66, 208, 36, 14, "bi");
    sheet.add(std::make_unique<PageSwitch>(theme), 116, 208, 32, 14, "a");
    auto& active = sheet.add(std::make_unique<PageSwitch>(theme), 158, 208, 32, 14, "a, b active");
    active.isActive = [](int) { return true; };
    auto& onB = sheet.add(std::make_unique<PageSwitch>(theme), 200, 208, 32, 14, "b, a active");
    onB.currentPage = [] { return 1; };
    onB.isActive = [](int) { return true; };
    onB.accentA = 1;
    onB.accentB = 3;

    struct ButtonCase
    {
        const char* caption;
        bool lit, hover, press;
    };
    // The pressed cases have hover set too, as a real pointer enters a button before it can press
    // it; the loop sends the events in that order.
    const ButtonCase buttons[] = {{"idle", false, false, false},    {"hover", false, true, false},
                                  {"pressed", false, true, true},   {"lit", true, false, false},
                                  {"lit hover", true, true, false}, {"lit pressed", true, true, true}};
    for (int i = 0; i < 6; ++i)
    {
        const auto& c = buttons[i];
        auto& b =
            sheet.add(std::make_unique<SmallButton>(theme, "assign"), 250 + 44 * i, 208, 34, 14, c.caption);
        b.lit = c.lit;
        if (c.hover) b.mouseEnter(mouse(b, {5.0f, 5.0f}));
        if (c.press)
        {
            b.mouseDown(mouse(b, {5.0f, 5.0f}));
            settle(b);
        }
        // The lit button with neither hover nor press is the one measured, so its face has the
        // plain lit colour.
        if (i == 3) marks.litButton = b.getBounds();
    }
    auto& name =
        sheet.add(std::make_unique<SmallButton>(theme, "reykjavik"), 20, 246, 110, 16, "left-aligned");
    name.justification = juce::Justification::centredLeft;

    // Panel, title and signature.
    auto& panel = sheet.add(std::make_unique<Panel>(theme, "delay"), 150, 240, 130, 80, "panel");
    auto& time = param("dlTime");
    auto inside = std::make_unique<KnobView>(theme, time, "time");
    // Relative to the panel: (12, 22) inside a panel at (150, 240) is (162, 262) on the sheet.
    inside->setBounds(12, 22, 44, 57);
    panel.addAndMakeVisible(*inside);
    // The panel is the knob's parent but does not own it, so the sheet must. Going around add()
    // also means the knob gets no caption and does not become a direct child of the sheet.
    sheet.owned.push_back(std::move(inside));
    sheet.add(std::make_unique<TitleView>(theme, "ashfen"), 300, 250, 150, 24, "title");
    sheet.add(std::make_unique<SignatureView>(theme), 448, 300, 100, 16, "signature");
    return marks;
}

juce::Image render(Theme& theme, bool light, float scale, Marks& marks)
{
    // A full copy, as the next line overwrites the palette that the caller and the controls share.
    const auto kept = theme.palette;
    theme.palette = theme.paletteFor(light);
    AshfenProcessor processor;
    juce::Image image;
    {
        // The inner block destroys the sheet and its controls before the palette is put back and
        // before the processor goes.
        Sheet sheet(theme);
        sheet.setSize(kWidth, kHeight);
        marks = build(sheet, theme, processor);
        image = sheet.createComponentSnapshot(sheet.getLocalBounds(), true, scale);
        // The panel's knob is owned by the sheet's list, not by the panel.
        for (auto& c : sheet.owned)
            if (auto* parent = c->getParentComponent()) parent->removeChildComponent(c.get());
    }
    theme.palette = kept;
    return image;
}
} // namespace

juce::Image controlSheet(Theme& theme, bool light, float scale)
{
    Marks marks;
    return render(theme, light, scale, marks);
}

SheetChecks writeControlSheets(Theme& theme, const juce::File& folder)
{
    folder.createDirectory();
    constexpr float scale = 3.0f;
    SheetChecks result;
    for (const bool light : {true, false})
    {
        const auto file = folder.getChildFile(light ? "controls-light.png" : "controls-dark.png");
        Marks marks;
        const auto image = render(theme, light, scale, marks);
        // FileOutputStream opens an existing file at its end, so without this a second run would
        // append to the old PNG.
        file.deleteFile();
        bool written = false;
        {
            // The block closes the stream, so the data is on disk before the file is loaded.
            juce::FileOutputStream out(file);
            written = out.openedOk() && juce::PNGImageFormat().writeImageToStream(image, out);
        }
        const auto name = file.getFileNameWithoutExtension();
        auto back = written ? juce::ImageFileFormat::loadFrom(file) : juce::Image();
        if (!back.isValid() || back.getBounds() != image.getBounds())
        {
            std::cout << "FAIL " << name << ": written and read back as " << file.getFullPathName()
                      << std::endl;
            // A failed file counts as a single failed check and its pixel checks are skipped. A
            // sheet that loads counts four: three for the pixels and one for the file, added at
            // the end of the loop.
            ++result.checks;
            ++result.failures;
            continue;
        }
        std::cout << "wrote " << file.getFullPathName() << " (" << image.getWidth() << " x "
                  << image.getHeight() << ")" << std::endl;
        back = back.convertedToFormat(juce::Image::ARGB);

        const auto palette = theme.paletteFor(light);
        // Counts pixels that differ by less than 10 in red, green and blue; alpha is ignored. The
        // area is in design units and is scaled here: the lit button at (382, 208), 34 x 14,
        // covers 102 x 42 pixels, 4284 in all.
        const auto count = [&](juce::Rectangle<int> area, juce::Colour colour)
        {
            int n = 0;
            const auto px = (area.toFloat() * scale).toNearestInt().getIntersection(back.getBounds());
            for (int y = px.getY(); y < px.getBottom(); ++y)
                for (int x = px.getX(); x < px.getRight(); ++x)
                {
                    const auto c = back.getPixelAt(x, y);
                    const bool close = std::abs(c.getRed() - colour.getRed()) < 10 &&
                                       std::abs(c.getGreen() - colour.getGreen()) < 10 &&
                                       std::abs(c.getBlue() - colour.getBlue()) < 10;
                    n += close ? 1 : 0;
                }
            return n;
        };
        // The first check demands no matching pixel at all, while the other two need just enough
        // to rule out stray edge pixels, not a full count of the shape.
        const struct
        {
            const char* what;
            bool ok;
        } checks[] = {
            {"no value arc (teal) on the knob at 0", count(marks.knobAtZero, palette.teal) == 0},
            {"the arc of a knob on lfo 1b in yellow", count(marks.knobOnLfo3, palette.yellow) > 20},
            {"the lit button's face in teal", count(marks.litButton, palette.teal) > 100},
        };
        for (const auto& c : checks)
        {
            ++result.checks;
            if (!c.ok)
            {
                std::cout << "FAIL " << name << ": " << c.what << std::endl;
                ++result.failures;
            }
        }
        ++result.checks; // written and read back
    }
    return result;
}
} // namespace ashfen::gallery
