// What the editor's cached layers and quiet ticks may not change: the picture of every editor shot
// (held to the plain drawing, which must still draw what it drew before the caches came), the next
// frame after a palette change or a resize, and a tick with nothing changed repaints nothing.
#include "ControlFixture.h"

#include "plugin/PluginEditor.h"
#include "tools/editorshots/Shots.h"

#include <cstdint>
#include <map>

namespace
{
using ashfen::testing::ControlTest;

double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

// The message loop for a while, timers and window paints included.
void runFor(double ms)
{
    const double end = nowMs() + ms;
    while (nowMs() < end)
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
}

// FNV-1a over the straight RGBA bytes, row by row: the same bytes a PNG of the image holds.
std::uint64_t fnv(const juce::Image& image)
{
    std::uint64_t h = 14695981039346656037ull;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = image.getPixelAt(x, y);
            for (auto byte : {c.getRed(), c.getGreen(), c.getBlue(), c.getAlpha()})
                h = (h ^ byte) * 1099511628211ull;
        }
    return h;
}

// Pixels where some channel differs by more than `tolerance` levels, and the largest difference.
struct Difference
{
    long off = 0, total = 0;
    int largest = 0;
};

Difference compare(const juce::Image& a, const juce::Image& b, int tolerance = 1)
{
    Difference d;
    if (a.getBounds() != b.getBounds())
    {
        d.off = d.total = 1;
        d.largest = 255;
        return d;
    }
    const juce::Image::BitmapData pa(a, juce::Image::BitmapData::readOnly), pb(b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto ca = pa.getPixelColour(x, y), cb = pb.getPixelColour(x, y);
            const int m = juce::jmax(std::abs(ca.getRed() - cb.getRed()), std::abs(ca.getGreen() - cb.getGreen()),
                                     std::abs(ca.getBlue() - cb.getBlue()), std::abs(ca.getAlpha() - cb.getAlpha()));
            d.largest = juce::jmax(d.largest, m);
            d.off += m > tolerance ? 1 : 0;
            ++d.total;
        }
    return d;
}

// Within one level per channel on at least 99.9 % of the pixels.
::testing::AssertionResult samePicture(const juce::Image& a, const juce::Image& b)
{
    const auto d = compare(a, b);
    if (d.off * 1000 <= d.total)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << d.off << " of " << d.total << " pixels differ by more than one level (largest "
                                         << d.largest << ")";
}

void drawPlain(AshfenEditor& editor, bool plain)
{
    editor.root->setCached(!plain);
    editor.visualiser->plainPaint = plain;
}

// The hashes of the shots as the editor drew them before it kept any layer cached.
std::map<juce::String, std::uint64_t> baseline()
{
    std::map<juce::String, std::uint64_t> hashes;
    juce::StringArray lines;
    lines.addLines(juce::File(ASHFEN_SOURCE_DIR).getChildFile("tests/gui/editor-shots.fnv").loadFileAsString());
    for (const auto& line : lines)
        if (line.containsChar(' '))
            hashes[line.upToFirstOccurrenceOf(" ", false, false)] =
                (std::uint64_t)line.fromFirstOccurrenceOf(" ", false, false).trim().getHexValue64();
    return hashes;
}

using EditorPaintTest = ControlTest;

TEST_F(EditorPaintTest, EveryShotDrawsThePictureOfThePlainDrawing)
{
    const auto hashes = baseline();
    ASSERT_EQ(hashes.size(), ashfen::shots::all().size());
    ashfen::shots::prepare(processor);
    for (const auto& shot : ashfen::shots::all())
    {
        SCOPED_TRACE(shot.name());
        auto editor = ashfen::shots::open(processor, shot);
        const auto cached = ashfen::shots::snapshot(*editor);
        drawPlain(*editor, true);
        const auto plain = ashfen::shots::snapshot(*editor);
        ASSERT_EQ(cached.getWidth(), shot.size);
        EXPECT_TRUE(samePicture(cached, plain));
        const auto it = hashes.find(shot.name());
        ASSERT_NE(it, hashes.end());
        EXPECT_EQ(fnv(plain), it->second) << "the plain drawing no longer draws what it drew";
    }
}

TEST_F(EditorPaintTest, TheNextFrameAfterAPaletteChangeOrAResizeShowsIt)
{
    struct Case
    {
        const char* name;
        std::function<void(AshfenEditor&)> change;
        bool shows; // the picture differs from the one before
    };
    const Case cases[] = {
        {"light to dark", [](AshfenEditor& e) { e.title->onClick(); }, true},
        {"dark back to light", [](AshfenEditor& e) { e.title->onClick(); e.title->onClick(); }, false},
        {"an edited paper and teal",
         [](AshfenEditor& e) {
             const juce::String prefix = e.theme.palette.light ? "riso.light." : "riso.dark.";
             e.theme.settings->setValue(prefix + "paper", "d0e8f0");
             e.theme.settings->setValue(prefix + "teal", "b03020");
             e.theme.palette = e.theme.paletteFor(e.theme.palette.light);
             e.palettePanel->onChange();
         },
         true},
        {"a resize", [](AshfenEditor& e) { e.setSize(1000, 1000); }, true},
        {"hidden and shown again (the canvas lets its pixels go)",
         [](AshfenEditor& e) {
             e.root->setVisible(false);
             e.root->setVisible(true);
         },
         false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        processor.editorSize = 784;
        auto editor = std::make_unique<AshfenEditor>(processor);
        const auto before = ashfen::testing::snapshot(*editor); // fills the caches
        c.change(*editor);
        const auto after = ashfen::testing::snapshot(*editor);
        drawPlain(*editor, true);
        const auto plain = ashfen::testing::snapshot(*editor);
        EXPECT_TRUE(samePicture(after, plain));
        if (c.shows)
            EXPECT_FALSE(samePicture(before, after)) << "the change shows in the picture";
        for (const char* key : {"riso.light.paper", "riso.light.teal", "riso.dark.paper", "riso.dark.teal"})
            editor->theme.settings->removeValue(key);
        editor.reset();
    }
}

// The canvas keeps its pixels and paints only what ticks and edits make invalid: after every step,
// the picture it puts back is the one it paints afresh.
TEST_F(EditorPaintTest, EveryTickRepaintsAllItChanges)
{
    processor.prepareToPlay(48000.0, 512);
    processor.bank.links = {{"volume", 1}, {"damp", 2}};
    processor.bank.rebuild();
    processor.editorSize = 784;
    auto editor = std::make_unique<AshfenEditor>(processor);
    auto& engine = processor.engine;
    auto& bank = processor.bank;
    auto gate = [&](int band, float level) { engine.gateLevels[band].store(level); };
    struct Step
    {
        const char* name;
        std::function<void()> change;
        int ticks;
    };
    const Step steps[] = {
        {"first frames", [] {}, 3},
        {"one gate opens", [&] { gate(4, 0.8f); }, 1},
        {"it falls, its peak holds", [&] { gate(4, 0.3f); }, 2},
        {"the peak falls through the grain frames", [] {}, 14},
        {"gates at both ends", [&] { gate(0, 1.0f), gate(9, 0.6f); }, 1},
        {"every gate at once", [&] { for (int i = 0; i < 10; ++i) gate(i, 0.05f * (float)(i + 1)); }, 4},
        {"a band moves in the stereo field", [&] { engine.bandPans[2].store(-0.8f); }, 3},
        {"the channel knob turns", [&] { ashfen::scenarios::set(processor, "channel", 8.0f); }, 6},
        {"radiate", [&] { ashfen::scenarios::set(processor, "radiate", 0.9f); }, 1},
        {"width", [&] { ashfen::scenarios::set(processor, "width", 0.9f); }, 1},
        {"resonance", [&] { ashfen::scenarios::set(processor, "resonance", 0.1f); }, 1},
        {"shift", [&] { ashfen::scenarios::set(processor, "shift", 0.8f); }, 1},
        {"the gates close", [&] { for (int i = 0; i < 10; ++i) gate(i, 0.0f); }, 30},
        {"LFO values move the rings of their knobs",
         [&] {
             for (int i : {0, 1, 2})
                 bank.liveDepth[i].store(1.0f);
             bank.liveValue[0].store(0.9f), bank.liveValue[1].store(-0.8f);
         },
         2},
        {"and back", [&] { bank.liveValue[0].store(-0.9f), bank.liveValue[1].store(0.8f); }, 2},
        {"the scopes' dots move on", [&] { bank.livePhase[0].store(0.6f), bank.livePhase[1].store(0.2f); }, 2},
        {"a scope's shape turns", [&] { ashfen::scenarios::set(processor, "lfo1Shape", 0.4f); }, 2},
        {"a knob is assigned to another LFO", [&] { bank.links = {{"volume", 3}, {"damp", 2}}, bank.rebuild(); }, 2},
        {"the help line", [&] { editor->lfoAssignButtons[0]->onClick(); }, 2},
        {"the effects page and back", [&] { editor->toggleEffectsPage(); }, 2},
        {"back", [&] { editor->toggleEffectsPage(); }, 2},
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.name);
        step.change();
        for (int t = 0; t < step.ticks; ++t)
        {
            editor->visualiser->advance(0.033f);
            editor->timerCallback();
            const auto kept = ashfen::shots::snapshot(*editor);
            editor->root->repaint();
            const auto fresh = ashfen::shots::snapshot(*editor);
            // A fill clipped at the edge of a repainted rectangle covers the rectangle's last column
            // 255/256 of the way: a level or two off there for the one or two inks laid over it.
            const auto d = compare(kept, fresh, 2);
            ASSERT_EQ(d.off, 0) << "tick " << t << ": pixels left from before (largest difference " << d.largest << ")";
        }
    }
}

// The editor in a window of its own, with the number of frames painted.
struct Window : juce::Component
{
    long frames = 0;
    AshfenEditor* editor = nullptr;
    void paint(juce::Graphics&) override { ++frames; } // every frame: the canvas inside is scaled
};

TEST_F(EditorPaintTest, ATickWithNothingChangedRepaintsNothing)
{
    processor.prepareToPlay(48000.0, 512);
    processor.bank.links = {{"volume", 1}};
    processor.bank.rebuild();

    processor.editorSize = 784;
    Window window;
    auto editor = std::make_unique<AshfenEditor>(processor);
    window.addAndMakeVisible(*editor);
    window.setBounds(40, 40, 784, 784);
    window.addToDesktop(0);
    window.setVisible(true);
    juce::Desktop::getInstance().getMainMouseSource().setScreenPosition({2.0f, 2.0f}); // no hover

    struct Case
    {
        const char* name;
        std::function<void()> poke; // changes one thing a tick shows
        std::function<void()> undo; // and back, so the next case starts quiet
    };
    auto& engine = processor.engine;
    auto& bank = processor.bank;
    const Case cases[] = {
        {"a gate opens", [&] { engine.gateLevels[3].store(0.5f); }, [&] { engine.gateLevels[3].store(0.0f); }},
        {"a band moves in the stereo field", [&] { engine.bandPans[6].store(0.4f); },
         [&] { engine.bandPans[6].store(0.0f); }},
        {"an LFO's phase moves", [&] { bank.livePhase[0].store(bank.livePhase[0].load() + 0.1f); }, [] {}},
        {"an LFO's value moves its knob's ring", [&] { bank.liveValue[0].store(bank.liveValue[0].load() + 0.2f); },
         [] {}},
        {"the channel knob turns", [&] { ashfen::scenarios::set(processor, "channel", 7.0f); }, [] {}},
        {"the help line changes", [&] { editor->lfoAssignButtons[0]->onClick(); },
         [&] { editor->lfoAssignButtons[0]->onClick(); }},
    };

    auto& visualiser = *editor->visualiser;
    auto tick = [&] {
        visualiser.advance(0.033f);
        editor->timerCallback();
        runFor(40);
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < 40; ++i) // the marker and pans glide to rest, the first frames are painted
            tick();
        const long frames = window.frames;
        const int asked = visualiser.repaintsAsked;
        for (int i = 0; i < 12; ++i) // four grain frames go by
            tick();
        EXPECT_EQ(window.frames, frames) << "quiet ticks painted";
        EXPECT_EQ(visualiser.repaintsAsked, asked);

        c.poke();
        tick();
        tick();
        EXPECT_GT(window.frames, frames) << "the change was not painted";
        c.undo();
    }
    window.removeFromDesktop();
    editor.reset();
}
} // namespace
