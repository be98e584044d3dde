// The band visualiser on the real processor: what it prints with the gates closed and open, the
// peak hold, the routing editor's clicks and drags, which clicks it takes, and its PNG renders.
#include "ControlFixture.h"

#include "plugin/Parameters.h"
#include "plugin/Visualizer.h"

namespace
{
using ashfen::testing::HostLog;
using ashfen::testing::mouse;
using ashfen::ui::Visualizer;

// Each test drives the visualiser by hand: it writes state into the real processor, calls
// advance() with a chosen number of seconds, and then reads the component's fields, the parameters
// or the pixels of a snapshot. Time moves only through these advance() calls, so holds and fades
// can be checked against exact figures.
struct VisualizerTest : ashfen::testing::ControlTest
{
    std::unique_ptr<Visualizer> vis;

    void SetUp() override
    {
        // The base comes first because the visualiser is built on its theme and processor.
        ControlTest::SetUp();
        vis = std::make_unique<Visualizer>(theme, processor);
        vis->setSize(536, 185);
    }

    // Stores the level straight into the engine without running an audio block; the visualiser
    // shows it after the next advance(). The band counts from 0 and is not range checked.
    void gate(int band, float level) { processor.engine.gateLevels[band].store(level); }
    // Switches the page and ticks once, because the visualiser takes up the new page in advance().
    // The tick also moves its clock on by 33 ms.
    void effects(bool on)
    {
        processor.effectsPage = on ? 1 : 0;
        vis->advance(0.033f);
    }
    // A whole click on one spot. It calls the handlers directly, so hit testing plays no part; the
    // release carries no modifiers because the button is already up.
    void press(float x, float y)
    {
        vis->mouseDown(mouse(*vis, {x, y}));
        vis->mouseUp(mouse(*vis, {x, y}, {x, y}, {}));
    }
    // Gives the value in the parameter's own units, while setValueNotifyingHost() takes 0 to 1: a
    // send set to 0.2 reads 20 here. The id must exist, since the pointer is not checked.
    float rawValue(const juce::String& id) { return processor.parameters.getRawParameterValue(id)->load(); }

    // Pixels of `area` that differ from the well's colour: whatever was printed there.
    int inked(const juce::Image& image, juce::Rectangle<int> area)
    {
        const auto well = theme.palette.panel;
        int n = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto p = image.getPixelAt(x, y);
                // Sums the red, green and blue differences and ignores alpha. Differences of 4, 4
                // and 4 make 12 and still pass as background; 5, 4 and 4 count as ink.
                n += (std::abs(p.getRed() - well.getRed()) + std::abs(p.getGreen() - well.getGreen()) +
                      std::abs(p.getBlue() - well.getBlue())) > 12;
            }
        return n;
    }
};

TEST_F(VisualizerTest, ClosedGatesPrintNoHillsButStemsLabelsPansAndTheMarker)
{
    for (int i = 0; i < 10; ++i)
        gate(i, 0.0f);
    vis->advance(0.033f);
    auto image = ashfen::testing::snapshot(*vis);

    for (int i = 0; i < 10; ++i)
    {
        const int x = juce::roundToInt(Visualizer::bandX(i));
        SCOPED_TRACE(i);
        // Either flank of where a hill would stand, clear of the stem.
        EXPECT_EQ(inked(image, {x + 3, 60, 9, 64}), 0);
        // The mirror of the right flank: x - 11 to x - 3 here, x + 3 to x + 11 there, both over
        // rows 60 to 123.
        EXPECT_EQ(inked(image, {x - 11, 60, 9, 64}), 0);
        EXPECT_GT(inked(image, {x, 124, 1, 3}), 0);       // stem, 3 units high
        EXPECT_EQ(inked(image, {x, 100, 1, 20}), 0);      // and no higher
        EXPECT_GT(inked(image, {x - 20, 132, 40, 10}), 0); // label
        EXPECT_GT(inked(image, {x - 12, 162, 24, 1}), 0);  // pan track
        EXPECT_GT(inked(image, {x - 2, 160, 5, 5}), 0);    // pan dot
    }
    // The channel marker's line and dot sit at y 13.
    EXPECT_GT(inked(image, {9, 11, 518, 5}), 10);

    // An open gate does print its hill, so the flanks above are a real check.
    gate(4, 1.0f);
    vis->advance(0.033f);
    image = ashfen::testing::snapshot(*vis);
    const int x4 = juce::roundToInt(Visualizer::bandX(4));
    EXPECT_GT(inked(image, {x4 + 3, 60, 9, 64}), 40);
}

TEST_F(VisualizerTest, AFallingGateKeepsItsPeakFor350msThenItFallsAt045PerSecond)
{
    gate(2, 1.0f);
    // Sets the peak to 1 with a full hold of 0.35 s; the tick that sets a peak takes nothing off
    // its hold.
    vis->advance(0.06f);
    gate(2, 0.0f);
    float elapsed = 0.0f;
    for (int k = 0; k < 5; ++k) // 0.30 s: still held
    {
        vis->advance(0.06f);
        elapsed += 0.06f;
        EXPECT_FLOAT_EQ(vis->peak[2], 1.0f) << elapsed;
    }
    EXPECT_FLOAT_EQ(vis->shown[2], 0.0f);
    // Five ticks left 0.05 s of hold. This one uses it up, but its spare 0.01 s does not lower the
    // peak; falling starts with the next tick.
    vis->advance(0.06f); // 0.36 s: the hold runs out during this tick
    EXPECT_FLOAT_EQ(vis->peak[2], 1.0f);
    for (int k = 1; k <= 10; ++k)
    {
        vis->advance(0.06f);
        // Each tick takes off 0.45 * 0.06 = 0.027, so the peak is at 0.73 after ten, below the 0.9
        // that follows.
        EXPECT_NEAR(vis->peak[2], 1.0f - 0.45f * 0.06f * (float)k, 1e-5f) << k;
    }
    // A gate opening again above the falling peak takes it over and restarts the hold.
    gate(2, 0.9f);
    vis->advance(0.06f);
    EXPECT_FLOAT_EQ(vis->peak[2], 0.9f);
    EXPECT_FLOAT_EQ(vis->hold[2], 0.35f);
}

TEST_F(VisualizerTest, RouteLabelCyclesNoneDelayReverbBothAndAFreshRouteGetsHalfASend)
{
    effects(true);
    ASSERT_EQ(vis->routeOf(3), 0);
    ASSERT_FLOAT_EQ(vis->sendOf(3), 0.0f);
    // Parameter ids count from 1 and bands from 0, so band 3 belongs to route4 and send4.
    HostLog route(param("route4")), send(param("send4"));

    const float x = Visualizer::bandX(3);
    press(x, 150.0f);
    EXPECT_EQ(vis->routeOf(3), 1);
    EXPECT_FLOAT_EQ(rawValue("send4"), 50.0f);
    EXPECT_EQ(route.shape(), "begin value end");
    EXPECT_EQ(send.shape(), "begin value end");

    // Forgets the first press, so the check for no events below covers only the three presses that
    // follow.
    send.clear();
    const int expected[] = {2, 3, 0};
    for (int r : expected)
    {
        press(x, 150.0f);
        EXPECT_EQ(vis->routeOf(3), r);
    }
    EXPECT_FLOAT_EQ(rawValue("send4"), 50.0f); // the send keeps its value
    EXPECT_TRUE(send.events.empty());

    // A routed band whose send is already up keeps it.
    param("send4").setValueNotifyingHost(0.2f);
    // The cycle ended on 0, so this press makes a fresh route again; only a send at zero is raised
    // to 50.
    press(x, 150.0f);
    EXPECT_EQ(vis->routeOf(3), 1);
    EXPECT_FLOAT_EQ(rawValue("send4"), 20.0f);
}

TEST_F(VisualizerTest, PressesAwayFromEveryBandOrOffTheLabelDoNothing)
{
    effects(true);
    struct Case
    {
        float dx, y;
        bool routes;
    };
    // dx is measured from the band's centre. The label takes presses up to at least 21.9 units to
    // either side but not at 23, and from y 142 to y 164 with both ends included.
    const Case cases[] = {{0.0f, 142.0f, true},   {0.0f, 164.0f, true},   {21.9f, 150.0f, true},
                          {-21.9f, 150.0f, true}, {23.0f, 150.0f, false}, {-23.0f, 150.0f, false},
                          {25.3f, 150.0f, false}, {0.0f, 164.5f, false},  {0.0f, 141.0f, false}};
    for (const auto& c : cases)
    {
        // A press steps the route on from where it stands, so a route left by an earlier case
        // would make a later miss look like a hit.
        for (int i = 0; i < 10; ++i)
            param(ashfen::id::route(i)).setValueNotifyingHost(0.0f);
        press(Visualizer::bandX(5) + c.dx, c.y);
        int routed = 0;
        // Counts over all ten bands, so a press that lands on a neighbour fails as well.
        for (int i = 0; i < 10; ++i)
            routed += vis->routeOf(i) != 0;
        EXPECT_EQ(routed, c.routes ? 1 : 0) << c.dx << ", " << c.y;
    }
    // Left of the first band and right of the last.
    press(Visualizer::bandX(0) - 23.0f, 150.0f);
    press(Visualizer::bandX(9) + 23.0f, 150.0f);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(vis->routeOf(i), 0);
}

TEST_F(VisualizerTest, SendSliderRunsFrom123UpTo23InOneGesture)
{
    effects(true);
    param("route2").setValueNotifyingHost(param("route2").convertTo0to1(2.0f));
    HostLog send(param("send2"));
    const float x = Visualizer::bandX(1);

    struct Step
    {
        float y, expected;
    };
    // The send is 123 - y, limited to 0 to 100: y 73 gives 50, y 5 would give 118 and stops at
    // 100, y 140 would give -17 and stops at 0.
    const Step steps[] = {{73.0f, 50.0f}, {23.0f, 100.0f}, {5.0f, 100.0f}, {123.0f, 0.0f}, {140.0f, 0.0f}, {98.0f, 25.0f}};
    // The press already sets the value, 123 - 100 = 23, before any drag.
    vis->mouseDown(mouse(*vis, {x, 100.0f}));
    EXPECT_NEAR(rawValue("send2"), 23.0f, 1e-3f);
    for (const auto& s : steps)
    {
        // The pointer is 30 units beside the band, further than a label press may be, yet the drag
        // stays with the band it began on.
        vis->mouseDrag(mouse(*vis, {x + 30.0f, s.y}, {x, 100.0f}));
        EXPECT_NEAR(rawValue("send2"), s.expected, 1e-3f) << s.y;
    }
    vis->mouseUp(mouse(*vis, {x, 98.0f}, {x, 100.0f}, {}));
    EXPECT_EQ(send.shape(), "begin value end");
    EXPECT_EQ(vis->dragBand, -1);

    // An unrouted band's slider does not move.
    HostLog other(param("send3"));
    vis->mouseDown(mouse(*vis, {Visualizer::bandX(2), 50.0f}));
    vis->mouseDrag(mouse(*vis, {Visualizer::bandX(2), 30.0f}, {Visualizer::bandX(2), 50.0f}));
    vis->mouseUp(mouse(*vis, {Visualizer::bandX(2), 30.0f}, {Visualizer::bandX(2), 50.0f}, {}));
    // Not even an empty gesture may reach the host.
    EXPECT_TRUE(other.events.empty());
}

TEST_F(VisualizerTest, ClicksPassThroughOnTheBandsPageUnlessSoloIsOn)
{
    juce::Component parent, beneath;
    parent.setSize(536, 185);
    // getComponentAt() finds nothing in an invisible parent.
    parent.setVisible(true);
    beneath.setBounds(parent.getLocalBounds());
    parent.addAndMakeVisible(beneath);
    // Added last and so in front: the component beneath is found only when the visualiser declines
    // the point.
    parent.addAndMakeVisible(*vis);
    const juce::Point<int> inside{200, 90};

    vis->advance(0.033f);
    EXPECT_EQ(parent.getComponentAt(inside), &beneath);

    effects(true);
    EXPECT_EQ(parent.getComponentAt(inside), vis.get());

    effects(false);
    param("fxSolo").setValueNotifyingHost(1.0f);
    vis->advance(0.033f);
    EXPECT_EQ(parent.getComponentAt(inside), vis.get());

    // The solo label toggles solo inside a gesture; on the bands page no band reacts.
    HostLog solo(param("fxSolo"));
    press(536.0f - 20.0f, 185.0f - 10.0f);
    EXPECT_LT(rawValue("fxSolo"), 0.5f);
    EXPECT_EQ(solo.shape(), "begin value end");
    vis->advance(0.033f);
    EXPECT_EQ(parent.getComponentAt(inside), &beneath);
    // press() goes past hit testing, so this shows that the mouse handlers themselves leave the
    // bands alone on this page.
    press(Visualizer::bandX(3), 150.0f);
    EXPECT_EQ(vis->routeOf(3), 0);
    // The fixture owns the visualiser, which outlives this local parent.
    parent.removeChildComponent(vis.get());
}

TEST_F(VisualizerTest, ReducedMotionJumpsTheEmphasisAndTheMarker)
{
    param("channel").setValueNotifyingHost(0.0f);
    // Settles the marker on the first channel, the starting point of the figures below.
    vis->advance(0.033f);
    param("channel").setValueNotifyingHost(1.0f);
    vis->focusId = "channel";
    vis->focusActive = true;

    reduceMotion(false);
    vis->advance(0.033f);
    // The emphasis rises evenly over 90 ms, so one 33 ms tick brings it to about 0.367.
    EXPECT_NEAR(vis->emphasis, 33.0f / 90.0f, 1e-4f);
    // The marker closes in exponentially with a time constant of 45 ms: of the 9 steps to the last
    // channel it covers about 4.68 in this tick.
    EXPECT_NEAR(vis->channelShown, 9.0f * (1.0f - std::exp(-33.0f / 45.0f)), 1e-3f);

    reduceMotion(true);
    vis->advance(0.033f);
    EXPECT_FLOAT_EQ(vis->emphasis, 1.0f);
    EXPECT_FLOAT_EQ(vis->channelShown, 9.0f);
    vis->focusActive = false;
    vis->advance(0.033f);
    EXPECT_FLOAT_EQ(vis->emphasis, 0.0f);
}

TEST_F(VisualizerTest, GrainFramesAreTheSameForEverySizeRebuild)
{
    // JUCE images share their pixels when copied, so a real copy is needed to compare with after
    // the rebuild.
    const auto first = vis->frames[1].createCopy();
    // Setting the same size again would not call resized(), hence the detour through another size.
    vis->setSize(300, 100);
    vis->setSize(536, 185);
    ASSERT_EQ(vis->frames[1].getWidth(), 1072);
    ASSERT_EQ(vis->frames[1].getHeight(), 370);
    int differ = 0, opaque = 0;
    for (int y = 0; y < 370; y += 7)
        for (int x = 0; x < 1072; x += 7)
        {
            differ += first.getPixelAt(x, y) != vis->frames[1].getPixelAt(x, y);
            opaque += vis->frames[1].getPixelAt(x, y).getAlpha() > 0;
        }
    EXPECT_EQ(differ, 0);
    // The grain lets roughly half of the ink through: neither empty nor solid.
    const int samples = (370 / 7 + 1) * (1072 / 7 + 1);
    // Every seventh pixel each way gives 53 * 154 = 8162 samples, so between 1632 and 7345 of them
    // must carry ink.
    EXPECT_GT(opaque, samples / 5);
    EXPECT_LT(opaque, samples * 9 / 10);
}

// PNGs of both pages in both palettes, for looking at (not asserted).
TEST_F(VisualizerTest, RendersPngs)
{
    const auto folder = juce::File(ASHFEN_BINARY_DIR).getChildFile("gallery/editor");
    folder.createDirectory();
    const float gates[] = {0.0f, 0.1f, 0.45f, 0.9f, 1.0f, 0.7f, 0.3f, 0.05f, 0.0f, 0.0f};
    for (bool light : {true, false})
    {
        theme.palette = theme.paletteFor(light);
        for (bool fx : {false, true})
        {
            for (int i = 0; i < 10; ++i)
            {
                // Opens every gate first, so that each band has a peak at 1 to show above its
                // final level.
                gate(i, 1.0f);
                processor.engine.bandPans[i].store(i % 2 ? 0.6f : -0.6f);
            }
            vis->advance(0.05f);
            for (int i = 0; i < 10; ++i)
                gate(i, gates[i]);
            // These 0.4 s outlast the 0.35 s hold, so the peaks have begun to fall by the time of
            // the snapshot.
            for (int k = 0; k < 8; ++k)
                vis->advance(0.05f);
            param("route3").setValueNotifyingHost(param("route3").convertTo0to1(1.0f));
            param("send3").setValueNotifyingHost(0.7f);
            param("route6").setValueNotifyingHost(param("route6").convertTo0to1(3.0f));
            param("send6").setValueNotifyingHost(0.35f);
            processor.effectsPage = fx ? 1 : 0;
            vis->helpText = fx ? "" : "click knobs to assign them to lfo 1a";
            // Needed after the changes above, as the page is taken up only in advance().
            vis->advance(0.05f);
            const auto image = ashfen::testing::snapshot(*vis, 2.0f);
            juce::PNGImageFormat png;
            auto file = folder.getChildFile(juce::String("visualiser-") + (fx ? "effects" : "bands") + "-" +
                                            (light ? "light" : "dark") + ".png");
            // A FileOutputStream writes on at the end of an existing file, so an old picture has
            // to go first.
            file.deleteFile();
            juce::FileOutputStream out(file);
            ASSERT_TRUE(out.openedOk());
            png.writeImageToStream(image, out);
        }
    }
}
} // namespace
