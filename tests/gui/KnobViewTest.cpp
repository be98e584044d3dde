// The knob on real parameters of the processor: what reaches the host for presses, drags, resets,
// the wheel and typed values; its hit areas; the typing field's deferred end; the value arc.
#include "ControlFixture.h"

#include "kit/ui/KnobView.h"

namespace
{
using ashfen::testing::HostLog;
using ashfen::testing::mouse;
using mirva::ui::KnobView;

// Relative to a 44 x 57 knob. kBody lies in the column above the value strip, kStrip in the strip
// alone (y from 46), so each press reaches just one of the two areas.
constexpr juce::Point<float> kBody{22.0f, 29.0f};
constexpr juce::Point<float> kStrip{22.0f, 51.0f};

// Tests call the knob's mouse, timer and typing methods directly and read the outcome from the
// parameter or a HostLog, so drags and animations need neither a real pointer nor a running clock.
struct KnobTest : ashfen::testing::ControlTest
{
    // "level": a plain 0..100 % parameter whose default is 60 %.
    juce::RangedAudioParameter& level = param("level");
    // Must stay below `level`: members are initialised in order of declaration, and make() binds
    // the knob to that reference.
    std::unique_ptr<KnobView> knob = make();

    std::unique_ptr<KnobView> make()
    {
        auto k = std::make_unique<KnobView>(theme, level, "level");
        // The coordinates in these tests hang on this size: the hit edges, the typing field at (0,
        // 44, 44, 13) and the ring's centre at (22, 29).
        k->setSize(44, 57);
        return k;
    }
    // Goes through the host notification like any other change, so call it before creating a
    // HostLog or clear the log afterwards; otherwise the set-up counts as an event.
    void set(float normalised) { level.setValueNotifyingHost(normalised); }

    // Returns null while no typing field is open. Ask again after pump() rather than keep the
    // pointer, since the field is deleted there.
    juce::TextEditor* field() const
    {
        for (auto* child : knob->getChildren())
            if (auto* editor = dynamic_cast<juce::TextEditor*>(child)) return editor;
        return nullptr;
    }

    // Timer ticks until the knob stops its timer (at most `limit`).
    int ticksUntilIdle(int limit = 100)
    {
        int ticks = 0;
        // The limit keeps a timer that never stops from hanging the test; a result equal to
        // `limit` then fails the comparison.
        while (knob->isTimerRunning() && ticks < limit)
        {
            knob->timerCallback();
            ++ticks;
        }
        return ticks;
    }
};

TEST_F(KnobTest, PressTakenByTheHookReachesTheHostNotAtAll)
{
    set(0.3f);
    int offered = 0;
    // The comma operator counts the press and then returns true, which tells the knob that the
    // hook has taken it.
    knob->onPress = [&] { return ++offered, true; };
    HostLog log(level);

    const auto up = kBody.translated(0.0f, -40.0f);
    knob->mouseDown(mouse(*knob, kBody));
    knob->mouseDrag(mouse(*knob, up, kBody));
    knob->mouseUp(mouse(*knob, up, kBody, {}));
    // Adds two presses to the single one above, which makes the three offers. As both are taken,
    // the double click must not reset the value to 0.6 either.
    ashfen::testing::doubleClick(*knob, kBody);

    EXPECT_EQ(offered, 3) << "every press outside the value strip is offered";
    EXPECT_TRUE(log.events.empty()) << log.shape();
    EXPECT_FLOAT_EQ(level.getValue(), 0.3f);
    EXPECT_FALSE(knob->isTimerRunning()) << "a taken press starts no animation";
}

TEST_F(KnobTest, PressInTheValueStripIsNeverOfferedAndDrags)
{
    set(0.2f);
    int offered = 0;
    // Would take any press it was offered, so the drag below can work only if the strip bypasses
    // the hook.
    knob->onPress = [&] { return ++offered, true; };
    HostLog log(level);

    // A pixel is worth 0.006 of the range, so 50 pixels up add 0.3 and take 0.2 to 0.5.
    const auto up = kStrip.translated(0.0f, -50.0f);
    knob->mouseDown(mouse(*knob, kStrip));
    knob->mouseDrag(mouse(*knob, up, kStrip));
    knob->mouseUp(mouse(*knob, up, kStrip, {}));

    EXPECT_EQ(offered, 0);
    EXPECT_EQ(log.shape(), "begin value end");
    EXPECT_NEAR(level.getValue(), 0.5f, 1e-6f);
}

TEST_F(KnobTest, DragOpensOneGestureAndReleaseClosesIt)
{
    set(0.5f);
    bool hot = false;
    // Returning false declines the press and leaves it to the knob, so the drag goes ahead.
    knob->onPress = [] { return false; };
    knob->onHover = [&](bool h) { hot = h; };
    HostLog log(level);

    knob->mouseDown(mouse(*knob, kBody));
    // No enter event was sent, so the press alone has to report the knob as hot.
    EXPECT_TRUE(hot) << "a dragged knob is hot";
    for (int dy = 1; dy <= 30; ++dy)
        knob->mouseDrag(mouse(*knob, kBody.translated(0.0f, static_cast<float>(-dy)), kBody));
    knob->mouseUp(mouse(*knob, kBody.translated(0.0f, -30.0f), kBody, {}));

    EXPECT_FALSE(hot);
    EXPECT_EQ(log.shape(), "begin value end");
    // shape() folds a run of values into one word, so the number of changes is checked apart from
    // it. Thirty pixels of 0.006 add 0.18, giving 0.68.
    EXPECT_EQ(log.values.size(), 30u) << "one host change per pixel that moves the value";
    EXPECT_NEAR(level.getValue(), 0.68f, 1e-5f);
}

// One drag from a normalised start value, with the normalised value expected while the button is
// still down.
struct DragCase
{
    float from;
    float dy; // pixels, down is positive
    bool shift;
    float expected;
};

TEST_F(KnobTest, DragAmountsRoundToWholePixelsAndClamp)
{
    const DragCase cases[] = {
        {0.2f, -100.0f, false, 0.8f}, {0.2f, -100.0f, true, 0.32f}, {0.2f, 100.0f, false, 0.0f},
        {0.9f, -100.0f, false, 1.0f}, {0.5f, -10.4f, false, 0.56f}, {0.5f, -10.6f, false, 0.566f},
        {0.5f, 20.0f, true, 0.476f},  {0.5f, 0.3f, false, 0.5f},
    };
    for (const auto& c : cases)
    {
        set(c.from);
        const auto to = kBody.translated(0.0f, c.dy);
        const auto mods = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier |
                                             (c.shift ? juce::ModifierKeys::shiftModifier : 0));
        knob->mouseDown(mouse(*knob, kBody));
        // Shift is passed with the drag event and not with the press, so the fine rate has to
        // follow the modifiers of the drag.
        knob->mouseDrag(mouse(*knob, to, kBody, mods));
        EXPECT_NEAR(level.getValue(), c.expected, 1e-5f)
            << c.from << " dragged " << c.dy << " shift " << c.shift;
        // Closes the gesture, so the next case starts its drag from its own `from` value.
        knob->mouseUp(mouse(*knob, to, kBody, {}));
    }
}

TEST_F(KnobTest, DragAsksForTheValueBeforeTheParameterSnapsIt)
{
    // "rvPitch" has whole semitones from -12 to +12: 0.2 + 0.6 asks for 0.8, i.e. +7.2, held at +7.
    auto& pitch = param("rvPitch");
    KnobView k(theme, pitch, "pitch");
    k.setSize(44, 57);
    pitch.setValueNotifyingHost(pitch.convertTo0to1(-7.0f));
    const auto start = k.getLocalBounds().toFloat().getCentre();
    k.mouseDown(mouse(k, start));
    // 100 pixels ask for 0.6 of the 24 semitones, which is 14.4. From -7 that is a little past +7,
    // and the snap drops the fraction.
    k.mouseDrag(mouse(k, start.translated(0.0f, -100.0f), start));
    k.mouseUp(mouse(k, start.translated(0.0f, -100.0f), start, {}));
    EXPECT_FLOAT_EQ(pitch.convertFrom0to1(pitch.getValue()), 7.0f);
}

TEST_F(KnobTest, ResetGlideHoldsOneGestureForItsWholeRun)
{
    set(0.1f);
    HostLog log(level);
    ashfen::testing::doubleClick(*knob, kBody);
    EXPECT_EQ(log.shape(), "begin end begin end begin") << "the two presses change nothing; the glide opens";
    // Drops the events of the double click. The glide's "begin" goes with them, so the log at the
    // end starts with "value".
    log.clear();

    std::vector<float> seen;
    int ticks = 0;
    while (knob->isTimerRunning() && ticks < 100)
    {
        knob->timerCallback();
        ++ticks;
        seen.push_back(level.getValue());
        // 16 ticks make 256 ms, just short of 260, so the gesture must still be open.
        if (ticks == 16) EXPECT_TRUE(log.events.back() == "value") << "still gliding after 16 ticks";
    }
    EXPECT_EQ(log.shape(), "value end");
    // Stops the test before seen[16] could be read out of range. More than 17 entries are allowed,
    // as the timer may tick on after the glide.
    ASSERT_GE(seen.size(), 17u);
    EXPECT_FLOAT_EQ(seen[16], 0.6f) << "260 ms: 17 ticks of 16 ms land exactly on the default";
    // The first tick is 16/260 = 0.0615 of the way; 1 - 0.9385 cubed is 0.1735, and that share of
    // the 0.5 distance gives about 0.187.
    EXPECT_NEAR(seen[0], 0.1f + 0.5f * (1.0f - std::pow(1.0f - 16.0f / 260.0f, 3.0f)), 1e-5f)
        << "ease-out cubic";
    // The glide may not overshoot or step back; equal neighbours are fine once it has arrived.
    for (size_t i = 1; i < seen.size(); ++i)
        EXPECT_GE(seen[i], seen[i - 1]);
}

TEST_F(KnobTest, PressDuringAGlideEndsItsGestureBeforeOpeningItsOwn)
{
    set(0.1f);
    ashfen::testing::doubleClick(*knob, kBody);
    // Five ticks are 80 of the 260 ms, so the press below lands while the glide's gesture is open.
    for (int i = 0; i < 5; ++i)
        knob->timerCallback();
    // Created in mid-glide, so the first event it sees is the "end" of a gesture whose "begin"
    // came earlier.
    HostLog log(level);
    const float held = level.getValue();

    knob->mouseDown(mouse(*knob, kBody));
    EXPECT_EQ(log.shape(), "end begin");
    // 30 ticks are 480 ms, longer than a whole glide, so one that was still alive would have shown
    // itself.
    for (int i = 0; i < 30; ++i)
        knob->timerCallback();
    EXPECT_FLOAT_EQ(level.getValue(), held) << "the glide no longer moves the value";
    knob->mouseUp(mouse(*knob, kBody, kBody, {}));
    // A press and release without movement sends no value, just the pair around it.
    EXPECT_EQ(log.shape(), "end begin end");
}

TEST_F(KnobTest, ResetJumpsNearTheDefaultAndUnderReducedMotion)
{
    struct Case
    {
        float from;
        bool reduced;
        const char* shape;
    };
    const Case cases[] = {
        {0.6004f, false, "begin value end"}, // within 0.0005 of the default
        {0.1f, true, "begin value end"},
        {0.6f, false, ""}, // already there: nothing reaches the host
    };
    for (const auto& c : cases)
    {
        reduceMotion(c.reduced);
        set(c.from);
        knob->mouseDoubleClick(mouse(*knob, kBody, kBody, {}, 2));
        HostLog log(level);
        knob->mouseDoubleClick(mouse(*knob, kBody, kBody, {}, 2));
        EXPECT_FLOAT_EQ(level.getValue(), 0.6f) << c.from;
        set(c.from);
        log.clear();
        // Called without the two presses of a real double click, which would each add "begin end"
        // to the shape.
        knob->mouseDoubleClick(mouse(*knob, kBody, kBody, {}, 2));
        EXPECT_EQ(log.shape(), c.shape) << c.from << " reduced " << c.reduced;
        // Checked before any timer tick, so the value must have jumped and not glided.
        EXPECT_FLOAT_EQ(level.getValue(), 0.6f);
        // Lets a running animation finish so that it can't leak into the next case.
        ticksUntilIdle();
    }
}

// At 16 ms a tick, 90 ms take six ticks (96 ms); the settling one makes seven. Reduced motion
// needs one tick to snap and one to stop.
TEST_F(KnobTest, HoverFadesIn90msOrSnapsUnderReducedMotion)
{
    for (const bool reduced : {false, true})
    {
        reduceMotion(reduced);
        // A new knob starts cold, so the fade is measured over its full length in both rounds.
        knob = make();
        knob->mouseDown(mouse(*knob, kStrip));
        // Ticks that move the fade, plus the one that finds it settled and stops the timer.
        EXPECT_EQ(ticksUntilIdle(), reduced ? 2 : 7) << "reduced " << reduced;
        knob->mouseUp(mouse(*knob, kStrip, kStrip, {}));
        EXPECT_EQ(ticksUntilIdle(), reduced ? 2 : 7);
    }
}

// A quarter unit adds 0.02, a whole one 0.08. Results past the ends are clamped: 0.98 + 0.08 stops
// at 1.
TEST_F(KnobTest, WheelStepsByEightHundredthsPerUnitInItsOwnGesture)
{
    struct Case
    {
        float from, delta, expected;
    };
    const Case cases[] = {
        {0.5f, 0.25f, 0.52f}, {0.5f, -1.0f, 0.42f}, {0.98f, 1.0f, 1.0f}, {0.03f, -1.0f, 0.0f}};
    knob->onPress = [] { return true; }; // the wheel is not offered to the hook
    for (const auto& c : cases)
    {
        set(c.from);
        HostLog log(level);
        knob->mouseWheelMove(mouse(*knob, kBody), ashfen::testing::wheel(c.delta));
        EXPECT_NEAR(level.getValue(), c.expected, 1e-5f) << c.from << " + " << c.delta;
        EXPECT_EQ(log.shape(), "begin value end");
    }
}

// The points sit on both sides of an edge: x 2 and 3, 40 and 41, y 9 and 10. At x 0 the column
// can't help, so y 45 misses and 46 hits by the strip alone.
TEST_F(KnobTest, HitAreaIsTheBodyColumnAndTheValueStrip)
{
    struct Case
    {
        int x, y;
        bool hit;
    };
    // Column: 3 <= x < 41 for 10 <= y <= 47; strip: 0 <= x < 44 for 46 <= y < 57.
    const Case cases[] = {{22, 29, true},  {3, 10, true},  {40, 47, true}, {2, 29, false},
                          {41, 29, false}, {22, 9, false}, {22, 2, false}, {0, 46, true},
                          {43, 56, true},  {0, 45, false}, {43, 57, false}};
    for (const auto& c : cases)
        EXPECT_EQ(knob->hitTest(c.x, c.y), c.hit) << c.x << ", " << c.y;
}

struct TypingCase
{
    const char* text;
    bool commit;
    float expected; // normalised; negative: unchanged
};

// 42 on the 0..100 scale becomes 0.42, and numbers out of range are clamped. Escape, empty text
// and blanks leave the parameter untouched without opening a gesture.
TEST_F(KnobTest, TypedTextIsTrimmedAndReadByTheParameter)
{
    const TypingCase cases[] = {
        {"  42 ", true, 0.42f}, {"42", false, -1.0f}, {"", true, -1.0f},     {"   ", true, -1.0f},
        {"500", true, 1.0f},    {"-20", true, 0.0f},  {"7.5", true, 0.075f},
    };
    for (const auto& c : cases)
    {
        set(0.3f);
        ashfen::testing::doubleClick(*knob, kStrip);
        auto* f = field();
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->getText(), "30") << "starts with the parameter's own text";
        EXPECT_EQ(f->getHighlightedText(), "30") << "all selected";
        EXPECT_EQ(f->getBounds(), juce::Rectangle<int>(0, 44, 44, 13));

        // Created after the double click, so the log holds nothing but what the typed entry
        // causes.
        HostLog log(level);
        f->setText(c.text, false);
        f->keyPressed(juce::KeyPress(c.commit ? juce::KeyPress::returnKey : juce::KeyPress::escapeKey));
        EXPECT_EQ(field(), f) << "the field outlives its own callback";
        // Runs the posted message that deletes the field; from here `f` may not be dereferenced.
        ashfen::testing::ControlTest::pump();
        EXPECT_EQ(field(), nullptr) << "and goes on the next message";

        if (c.expected < 0.0f)
        {
            EXPECT_TRUE(log.events.empty()) << "'" << c.text << "'";
            EXPECT_FLOAT_EQ(level.getValue(), 0.3f);
        }
        else
        {
            EXPECT_EQ(log.shape(), "begin value end") << "'" << c.text << "'";
            EXPECT_NEAR(level.getValue(), c.expected, 1e-6f) << "'" << c.text << "'";
        }
    }
}

// After the first endTyping the field still exists until the next message, so further endings can
// arrive and must do nothing.
TEST_F(KnobTest, TypingFieldEndsOnceAndSurvivesTheKnobsDeletion)
{
    HostLog log(level);
    knob->beginTyping();
    auto* f = field();
    ASSERT_NE(f, nullptr);
    f->setText("80", false);
    knob->endTyping(true);
    knob->endTyping(true); // a focus loss right after Return
    // If this second Return were accepted, the value would fall to 0.1 and the log would show
    // another gesture.
    f->setText("10", false);
    f->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    EXPECT_EQ(log.shape(), "begin value end") << "one entry";
    EXPECT_NEAR(level.getValue(), 0.8f, 1e-6f);

    knob.reset(); // before the message that would drop the field arrives
    ashfen::testing::ControlTest::pump();
    SUCCEED() << "the posted message found the knob gone";
}

TEST_F(KnobTest, HotWhileTypingAndNotAfterTheFieldIsGone)
{
    // Keeps the reports in order, so a repeated or missing one fails as well as a wrong final
    // state.
    std::vector<bool> reports;
    knob->onHover = [&](bool h) { reports.push_back(h); };
    knob->beginTyping();
    field()->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey));
    ashfen::testing::ControlTest::pump();
    EXPECT_EQ(reports, (std::vector<bool>{true, false}));
}

// A normalised value, the LFO index the knob is told (0 for none) and whether an arc is expected.
struct ArcCase
{
    float value;
    int lfo;
    bool arc;
};

TEST_F(KnobTest, ValueArcIsDrawnAboveFiveThousandthsInTheLfoColour)
{
    const ArcCase cases[] = {{0.005f, 0, false}, {0.004f, 2, false}, {0.005f, 3, false},
                             {0.006f, 0, true},  {0.05f, 0, true},   {1.0f, 0, true},
                             {1.0f, 1, true},    {1.0f, 3, true},    {1.0f, 4, true}};
    const auto& p = theme.palette;
    for (const auto& c : cases)
    {
        // Refers to this round's case, so it has to be set anew before each snapshot.
        knob->lfoIndex = [&c] { return c.lfo; };
        const auto colour = c.lfo == 0 ? p.teal : (c.lfo == 3 ? p.yellow : p.accent[c.lfo - 1]);
        // Against the same knob at 0, which has no arc: only the arc can add pixels of its colour
        // (the outline of an assigned knob shares it, the pointer is key ink).
        set(0.0f);
        // Four image pixels per unit, so that even the short arc at 0.006 yields pixels to count.
        const auto bare = ashfen::testing::snapshot(*knob, 4.0f);
        set(c.value);
        const auto image = ashfen::testing::snapshot(*knob, 4.0f);
        const int added = ashfen::testing::countPixels(image, image.getBounds(), colour) -
                          ashfen::testing::countPixels(bare, bare.getBounds(), colour);
        if (c.arc)
            EXPECT_GT(added, 4) << c.value << " lfo " << c.lfo;
        else
            EXPECT_EQ(added, 0) << c.value << " lfo " << c.lfo;
        // Without an LFO the outline isn't teal, so here the count can be an absolute zero instead
        // of a difference.
        if (c.lfo == 0)
            EXPECT_EQ(ashfen::testing::countPixels(bare, bare.getBounds(), p.teal), 0)
                << "no arc at all at 0";
    }
}

// From 0.5 to 0.75 the ring covers 0.625 but not 0.375; to 0.25 it is the other way round. With no
// distance to cover, or no LFO, neither probe finds it.
TEST_F(KnobTest, ModulationRingGrowsFromTheSettingTowardsTheModulatedValue)
{
    struct Case
    {
        int lfo;
        float modulated;
        bool right, left; // ring pixels beside twelve o'clock on either side
    };
    const Case cases[] = {
        {1, 0.75f, true, false}, {2, 0.25f, false, true}, {4, 0.5f, false, false}, {0, 0.75f, false, false}};
    const auto& p = theme.palette;
    set(0.5f); // the pointer at twelve o'clock
    for (const auto& c : cases)
    {
        knob->lfoIndex = [&c] { return c.lfo; };
        knob->modulatedValue = [&c] { return c.modulated; };
        const auto image = ashfen::testing::snapshot(*knob, 4.0f);
        const auto colour = c.lfo == 0 ? p.keyInk : p.accent[c.lfo - 1];
        // On the ring (radius 17.5 around (22, 29)) at the angles of 0.625 and 0.375, clear of the
        // outline at radius 14.
        const auto probe = [&](float v)
        {
            const float a = KnobView::angleFor(v);
            // Angles run clockwise from twelve o'clock and y points down, hence plus sine and
            // minus cosine: angle 0 gives (22, 11.5).
            const juce::Point<float> at(22.0f + 17.5f * std::sin(a), 29.0f - 17.5f * std::cos(a));
            // The point is scaled by 4 to match the snapshot, and the small square allows for
            // rounding to whole pixels.
            return ashfen::testing::countPixels(
                image, juce::Rectangle<float>(1.5f, 1.5f).withCentre(at * 4.0f).toNearestInt(), colour);
        };
        EXPECT_EQ(probe(0.625f) > 0, c.right) << "lfo " << c.lfo << " to " << c.modulated;
        EXPECT_EQ(probe(0.375f) > 0, c.left) << "lfo " << c.lfo << " to " << c.modulated;
    }
}

TEST_F(KnobTest, TypingFieldTakesThePrintedStyleOfEitherPalette)
{
    for (const bool light : {true, false})
    {
        // Swapped before the field opens, so the colours checked are those a new field picks up.
        theme.palette = theme.paletteFor(light);
        knob->beginTyping();
        auto* f = field();
        ASSERT_NE(f, nullptr);
        const auto& p = theme.palette;
        const std::pair<int, juce::Colour> table[] = {
            {juce::TextEditor::backgroundColourId, p.fieldFill},
            {juce::TextEditor::textColourId, p.fieldText},
            {juce::TextEditor::highlightedTextColourId, p.fieldText},
            {juce::CaretComponent::caretColourId, p.fieldText},
            {juce::TextEditor::outlineColourId, p.fieldOutline},
            {juce::TextEditor::focusedOutlineColourId, p.focus},
            {juce::TextEditor::highlightColourId, p.focus.withAlpha(static_cast<juce::uint8>(0x59))},
        };
        // Compared as strings so that a failure prints readable colour values.
        for (const auto& [id, colour] : table)
            EXPECT_EQ(f->findColour(id).toString(), colour.toString())
                << std::hex << id << " light " << light;
        EXPECT_FLOAT_EQ(f->getFont().getHeight(), theme.font(8.47f).getHeight());
        EXPECT_EQ(f->getJustificationType().getFlags(), juce::Justification::centred);
        EXPECT_EQ(f->getBorder(), juce::BorderSize<int>(0));
        knob->endTyping(false);
        // Deletes the field of this round; otherwise field() could find the old one, with the
        // other palette's colours, in the next.
        pump();
    }
}
} // namespace
