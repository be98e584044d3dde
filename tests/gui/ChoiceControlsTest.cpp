// The choice controls on the processor's real choice parameters: segment clicks and the wheel
// rules, the two-way switches, the small button's click rule and press, the title and signature,
// and panels letting clicks through.
#include "ControlFixture.h"

#include "kit/ui/PageSwitch.h"
#include "kit/ui/Panel.h"
#include "kit/ui/PolaritySwitch.h"
#include "kit/ui/SegView.h"
#include "kit/ui/Selection.h"
#include "kit/ui/SignatureView.h"
#include "kit/ui/SmallButton.h"
#include "kit/ui/TitleView.h"

#include <optional>

namespace
{
using ashfen::testing::HostLog;
using ashfen::testing::mouse;
using ashfen::testing::wheel;
using mirva::ui::SegView;

// Gives the controls that are built without a parameter a test suite name of their own. Googletest
// constructs a new fixture for each test, so theme, processor and temporary home are not carried
// from one test to the next.
struct KitTest : ashfen::testing::ControlTest
{
};

// The reference is bound while the fixture is constructed. That works because the base class,
// which owns the processor, is built first.
struct SegTest : ashfen::testing::ControlTest
{
    // "circuit": "vca", "both", "filter", default "both".
    juce::RangedAudioParameter& circuit = param("circuit");

    // The order of the three strings has to follow the parameter's choice indices, since the tests
    // compare the clicked cell with choiceIndex().
    std::unique_ptr<SegView> make(const juce::String& label, int w = 92, int h = 44)
    {
        auto seg =
            std::make_unique<SegView>(theme, circuit, label, juce::StringArray{"vca", "both", "filter"});
        seg->setSize(w, h);
        return seg;
    }
    // Sets the parameter directly, without a gesture, but listeners still get a "value" event.
    // Call it before creating a HostLog, or the setup shows up in the recorded shape. The index is
    // normalised first: 1 in the range 0 to 2 becomes 0.5.
    void choose(int index)
    {
        circuit.setValueNotifyingHost(circuit.convertTo0to1(static_cast<float>(index)));
    }
    int index() const { return mirva::ui::choiceIndex(circuit); }
    // Sends a release with no press before it and no button held, so the tests using it depend on
    // the release position alone.
    static void release(juce::Component& c, float x, float y) { c.mouseUp(mouse(c, {x, y}, {x, y}, {})); }
};

TEST_F(SegTest, ClickPicksTheSegmentUnderTheReleaseInsideTheFace)
{
    struct Case
    {
        float x, y;
        int expected; // -1: ignored
    };
    // 92 wide in three cells of 30.67; the face spans 14 <= y < 44 under the label.
    const Case cases[] = {{0.0f, 20.0f, 0},   {30.6f, 20.0f, 0},  {30.7f, 20.0f, 1},
                          {91.9f, 43.9f, 2},  {92.0f, 20.0f, -1}, {-0.1f, 20.0f, -1},
                          {50.0f, 13.9f, -1}, {50.0f, 44.0f, -1}, {50.0f, 5.0f, -1}};
    auto seg = make("circuit");
    for (const auto& c : cases)
    {
        // Starts on a segment other than the expected one, so that a pick has to change the value:
        // expecting 0 starts from 2, expecting 1 or 2 starts from 0.
        choose(c.expected == 0 ? 2 : 0);
        const int before = index();
        HostLog log(circuit);
        release(*seg, c.x, c.y);
        EXPECT_EQ(index(), c.expected < 0 ? before : c.expected) << c.x << ", " << c.y;
        // An ignored release must not even open a gesture, hence the empty shape rather than
        // "begin end".
        EXPECT_EQ(log.shape(), c.expected < 0 ? "" : "begin value end") << c.x << ", " << c.y;
    }
}

TEST_F(SegTest, EmptyLabelGivesTheWholeHeightToTheFace)
{
    auto bare = make("", 36, 14);
    auto labelled = make("circuit", 36, 44);
    choose(0);
    // At 36 wide each cell is 12, so x = 20 falls in the middle one (20 / 12 = 1.67). With a
    // label, y = 2 would lie in the strip above the face and be ignored.
    release(*bare, 20.0f, 2.0f);
    EXPECT_EQ(index(), 1) << "the face starts at the top";

    // No label strip: the face's fill reaches the top rows; with a label the rows above 14 hold
    // only the label text.
    const auto& p = theme.palette;
    // At 4 pixels per unit, pixel rows 4 to 11 are the units from 1 to 3, well above the 14 where
    // a labelled face begins. Both fills are counted, so the result does not depend on which of
    // them a cell is painted with.
    const auto top = [&](SegView& seg)
    {
        const auto image = ashfen::testing::snapshot(seg, 4.0f);
        return ashfen::testing::countPixels(image, {0, 4, image.getWidth(), 8}, p.fieldFill) +
               ashfen::testing::countPixels(image, {0, 4, image.getWidth(), 8}, p.teal);
    };
    EXPECT_GT(top(*bare), 40);
    EXPECT_EQ(top(*labelled), 0);
}

TEST_F(SegTest, WheelStepsWithoutWrappingAndSkipsDisabledOptions)
{
    struct Case
    {
        int from;
        float delta;
        int disabled; // -1: none
        int override; // what currentIndex returns; -1 leaves the parameter in charge
        int expected;
    };
    const Case cases[] = {
        {2, 1.0f, -1, -1, 2},  // last option, positive: nothing, no wrap
        {0, -1.0f, -1, -1, 0}, // first option, negative: nothing
        {0, 1.0f, -1, -1, 1},  {2, -0.5f, -1, -1, 1}, {1, 0.019f, -1, -1, 1}, // below the dead zone
        {0, 1.0f, 1, -1, 2},                                                  // skips the disabled middle
        {2, -1.0f, 1, -1, 0},  {1, 1.0f, 2, -1, 1}, // the only option that way is disabled
        {2, 1.0f, -1, 0, 1},                        // starts from the shown selection, not the parameter
    };
    for (const auto& c : cases)
    {
        // A new control for each case keeps the callbacks of one case out of the next. It also
        // keeps the 180 ms wheel limit from swallowing an event, because the cases follow each
        // other without a pause.
        auto seg = make("circuit");
        if (c.disabled >= 0) seg->isDisabled = [d = c.disabled](int i) { return i == d; };
        if (c.override >= 0) seg->currentIndex = [o = c.override] { return o; };
        choose(c.from);
        HostLog log(circuit);
        // For the last case the parameter is at 2 but the control shows 0, so one step up gives 1.
        // Counting from the parameter would have left it at 2.
        seg->mouseWheelMove(mouse(*seg, {40.0f, 30.0f}), wheel(c.delta));
        EXPECT_EQ(index(), c.expected) << c.from << " by " << c.delta << " disabled " << c.disabled;
        EXPECT_EQ(log.shape(), c.expected == c.from ? "" : "begin value end");
    }
}

// The gaps are real time, as mouse() stamps each event with the current time. The third event
// comes only 100 ms after the ignored one, so its success shows that an ignored event does not
// restart the 180 ms.
TEST_F(SegTest, WheelEventsCloserThan180msMoveOneStep)
{
    auto seg = make("circuit");
    choose(2);
    seg->mouseWheelMove(mouse(*seg, {40.0f, 30.0f}), wheel(-1.0f));
    juce::Thread::sleep(100);
    seg->mouseWheelMove(mouse(*seg, {40.0f, 30.0f}), wheel(-1.0f));
    EXPECT_EQ(index(), 1) << "the second event came 100 ms after the first";
    juce::Thread::sleep(100);
    seg->mouseWheelMove(mouse(*seg, {40.0f, 30.0f}), wheel(-1.0f));
    EXPECT_EQ(index(), 0) << "200 ms after the last accepted one";
}

TEST_F(SegTest, DisabledOptionCannotBeClicked)
{
    auto seg = make("circuit");
    seg->isDisabled = [](int i) { return i == 2; };
    choose(0);
    HostLog log(circuit);
    // 80 / 30.67 is 2.6, which is the disabled cell 2.
    release(*seg, 80.0f, 30.0f);
    EXPECT_EQ(index(), 0);
    EXPECT_TRUE(log.events.empty());
}

TEST_F(SegTest, SelectionGlides140msPerSegmentOrSnaps)
{
    for (const bool reduced : {false, true})
    {
        // Has to come before the control is made and painted, so that the pass does not run with
        // the previous setting.
        reduceMotion(reduced);
        auto seg = make("circuit");
        choose(0);
        // The first paint must settle on the current option without a glide. Without it there
        // would be no starting position for the later change to glide from.
        ashfen::testing::snapshot(*seg);
        EXPECT_FALSE(seg->isTimerRunning());
        choose(2);
        ashfen::testing::snapshot(*seg);
        int ticks = 0;
        // The ticks are made by hand, so the count does not depend on the message loop. The limit
        // of 100 turns an endless glide into a failed check instead of a hang.
        while (seg->isTimerRunning() && ticks < 100)
        {
            seg->timerCallback();
            ++ticks;
        }
        // Two segments at 16/140 per tick take 280 ms: 18 ticks of 16 ms.
        EXPECT_EQ(ticks, reduced ? 1 : 18) << "reduced " << reduced;
    }
}

// The left half stands for unipolar and starts the right half at width / 2 in whole numbers: at 36
// wide, x = 17 is left and 18 is right. The switch answers to the press, so no release is sent.
TEST_F(KitTest, PolaritySwitchReportsOnlyThePressOnTheOtherHalf)
{
    struct Case
    {
        bool unipolar;
        int width, x;
        std::optional<bool> reported;
    };
    const Case cases[] = {
        {true, 36, 5, std::nullopt},  {true, 36, 17, std::nullopt},
        {true, 36, 18, false},        {false, 36, 30, std::nullopt},
        {false, 36, 17, true},        {false, 35, 17, std::nullopt}, // 35 / 2 is 17
        {true, 35, 16, std::nullopt},
    };
    for (const auto& c : cases)
    {
        mirva::ui::PolaritySwitch sw(theme);
        sw.setSize(c.width, 14);
        sw.unipolar = c.unipolar;
        // An optional tells "not called" apart from "called with false".
        std::optional<bool> reported;
        sw.onChange = [&](bool uni) { reported = uni; };
        const juce::Point<float> at(static_cast<float>(c.x), 7.0f);
        sw.mouseDown(mouse(sw, at));
        EXPECT_EQ(reported, c.reported) << "uni " << c.unipolar << " at " << c.x << " of " << c.width;
        EXPECT_EQ(sw.unipolar, c.unipolar) << "only the owner changes it";
    }
}

// Unlike the polarity switch, this one also reports a click on the page already shown. At 32 wide
// the second page starts at exactly x = 16.
TEST_F(KitTest, PageSwitchPicksOnEveryReleaseInside)
{
    struct Case
    {
        int current;
        float x, y;
        int picked; // -1: nothing
    };
    const Case cases[] = {{0, 5.0f, 7.0f, 0},   {0, 15.9f, 7.0f, 0},  {0, 16.0f, 7.0f, 1},
                          {1, 31.9f, 13.9f, 1}, {1, 2.0f, 2.0f, 0},   {0, 32.0f, 7.0f, -1},
                          {0, -0.5f, 7.0f, -1}, {0, 10.0f, 14.0f, -1}};
    for (const auto& c : cases)
    {
        mirva::ui::PageSwitch sw(theme);
        sw.setSize(32, 14);
        sw.currentPage = [&c] { return c.current; };
        // Collecting the picks in a list also catches a double report, such as one on the press
        // and another on the release.
        std::vector<int> picks;
        sw.onPick = [&](int page) { picks.push_back(page); };
        const juce::Point<float> at(c.x, c.y);
        sw.mouseDown(mouse(sw, at));
        sw.mouseUp(mouse(sw, at, at, {}));
        EXPECT_EQ(picks, c.picked < 0 ? std::vector<int>{} : std::vector<int>{c.picked})
            << c.x << ", " << c.y;
    }
}

TEST_F(KitTest, PageSwitchMarksAnActiveHiddenPageInItsLfoColour)
{
    const auto& p = theme.palette;
    struct Case
    {
        bool active, custom;
        juce::Colour expected; // the colour of "b" while "a" is shown
    };
    const Case cases[] = {
        {false, false, p.optionText}, {true, false, p.accentText[3]}, {true, true, p.violet}};
    for (const auto& c : cases)
    {
        mirva::ui::PageSwitch sw(theme);
        sw.setSize(32, 14);
        sw.accentB = 3;
        // Page 1 is "b". When letterColour is set as well, it wins over the accent colour chosen
        // by accentB.
        if (c.active) sw.isActive = [](int page) { return page == 1; };
        if (c.custom) sw.letterColour = [&p](int) { return p.violet; };
        const auto image = ashfen::testing::snapshot(sw, 4.0f);
        // The 32 by 14 switch becomes 128 by 56 pixels at scale 4, so this is its right half,
        // where "b" is drawn.
        const juce::Rectangle<int> right(64, 0, 64, 56);
        EXPECT_GT(ashfen::testing::countPixels(image, right, c.expected, 24), 4);
        // The colours that do not apply must be absent. This needs palette colours that differ by
        // more than 24 in at least one channel, or a correct pixel would count as the wrong colour
        // too.
        for (const auto& other : {p.accentText[3], p.violet})
            if (other != c.expected) EXPECT_EQ(ashfen::testing::countPixels(image, right, other, 24), 0);
    }
}

// Release is reported wherever the button is let go, so that a press can be ended, and it comes
// before click. The right and bottom edges are outside: 29.9 clicks, 30.0 does not.
TEST_F(KitTest, SmallButtonClicksOnlyOnAReleaseInside)
{
    struct Case
    {
        juce::Point<float> release;
        const char* calls;
    };
    const Case cases[] = {{{10.0f, 7.0f}, "press release click"},
                          {{29.9f, 13.9f}, "press release click"},
                          {{30.0f, 7.0f}, "press release"},
                          {{10.0f, -1.0f}, "press release"},
                          {{-3.0f, 20.0f}, "press release"}};
    for (const auto& c : cases)
    {
        mirva::ui::SmallButton button(theme, "sync");
        button.setSize(30, 14);
        std::string calls;
        const auto note = [&](const char* what) { calls += (calls.empty() ? "" : " ") + std::string(what); };
        button.onPress = [&] { note("press"); };
        button.onRelease = [&] { note("release"); };
        button.onClick = [&] { note("click"); };
        button.mouseDown(mouse(button, {10.0f, 7.0f}));
        button.mouseUp(mouse(button, c.release, {10.0f, 7.0f}, {}));
        EXPECT_EQ(calls, c.calls) << c.release.x << ", " << c.release.y;
    }
}

// The width of the columns holding any ink.
int inkedWidth(const juce::Image& image)
{
    // These starting values make the first inked pixel set both ends. An image without ink returns
    // minus its width, for example -200 for 200 columns, so it cannot pass for a real width.
    int left = image.getWidth(), right = -1;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt(x, y).getAlpha() > 128)
            {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    // Both ends are inclusive: columns 10 to 189 make 180.
    return right - left + 1;
}

TEST_F(KitTest, SmallButtonPressesIn60msToFourPercentSmaller)
{
    for (const bool reduced : {false, true})
    {
        reduceMotion(reduced);
        mirva::ui::SmallButton button(theme, "save");
        button.setSize(50, 16);
        // Measured before the press as the reference. The scale of 4 makes the shrink measurable:
        // 4 percent of 200 pixels is 8, but of 50 only 2.
        const int full = inkedWidth(ashfen::testing::snapshot(button, 4.0f));
        button.mouseDown(mouse(button, {10.0f, 7.0f}));
        int ticks = 0;
        while (button.isTimerRunning() && ticks < 100)
        {
            button.timerCallback();
            ++ticks;
        }
        // 60 ms at 16 ms per tick is 3.75, so the fourth tick finishes. With reduced motion the
        // button still shrinks, but in a single tick.
        EXPECT_EQ(ticks, reduced ? 1 : 4) << "reduced " << reduced;
        const int pressed = inkedWidth(ashfen::testing::snapshot(button, 4.0f));
        EXPECT_NEAR(pressed, 0.96 * full, 2.0) << full;
        button.mouseUp(mouse(button, {10.0f, 7.0f}, {10.0f, 7.0f}, {}));
    }
}

TEST_F(KitTest, TitleAndSignatureClickOnAReleaseInside)
{
    mirva::ui::TitleView title(theme, "ashfen");
    mirva::ui::SignatureView signature(theme);
    title.setSize(296, 24);
    signature.setSize(100, 16);
    for (juce::Component* view :
         {static_cast<juce::Component*>(&title), static_cast<juce::Component*>(&signature)})
    {
        // The handlers hold this counter by reference, so no event may be sent to a view after its
        // own pass of the loop.
        int clicks = 0;
        // onClick is reached through the concrete objects because juce::Component has no such
        // member.
        if (view == &title)
            title.onClick = [&] { ++clicks; };
        else
            signature.onClick = [&] { ++clicks; };
        const juce::Point<float> inside(5.0f, 5.0f),
            outside(5.0f, static_cast<float>(view->getHeight()) + 2.0f);
        view->mouseDown(mouse(*view, inside));
        // Pressing inside and letting go 2 units below the bottom edge cancels the click. The
        // second press then shows that a cancelled one leaves the view working.
        view->mouseUp(mouse(*view, outside, inside, {}));
        EXPECT_EQ(clicks, 0);
        view->mouseDown(mouse(*view, inside));
        view->mouseUp(mouse(*view, inside, inside, {}));
        EXPECT_EQ(clicks, 1);
    }
}

TEST_F(KitTest, PanelLetsClicksThroughToWhatLiesBelowButNotPastItsChildren)
{
    juce::Component root, below;
    mirva::ui::Panel panel(theme, "delay");
    mirva::ui::SmallButton child(theme, "sync");
    root.setSize(200, 200);
    // getComponentAt() finds nothing in an invisible component, and a root without a parent is not
    // made visible by addAndMakeVisible().
    root.setVisible(true);
    below.setBounds(0, 0, 200, 200);
    panel.setBounds(20, 20, 100, 100);
    child.setBounds(10, 30, 30, 14);
    // Added before the panel so that it lies underneath. In the other order it would cover the
    // panel and the first check would prove nothing.
    root.addAndMakeVisible(below);
    root.addAndMakeVisible(panel);
    panel.addAndMakeVisible(child);
    // (60, 100) is (40, 80) inside the panel, clear of the child. The child covers 30 to 60 across
    // and 50 to 64 down in root coordinates, so (35, 57) hits it.
    EXPECT_EQ(root.getComponentAt(60, 100), &below);
    EXPECT_EQ(root.getComponentAt(35, 57), &child);
}
} // namespace
