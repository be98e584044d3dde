// The editor on the real processor: the "hit" count, the effects page, what survives closing and
// reopening, sizes, pages restored from outside, and assigning knobs to LFOs.
#include "ControlFixture.h"

#include "plugin/PluginEditor.h"

namespace
{
using ashfen::testing::HostLog;
using ashfen::testing::mouse;
using mirva::ui::KnobView;

// Keeps one live editor over the processor that ControlTest supplies. The base fixture is set up
// before the editor is built and torn down after it is destroyed, so the editor does not outlive
// the processor it refers to. Tests call component handlers directly, and call timerCallback() by
// hand where the editor picks up a change on its tick. State that must survive close() and open()
// is read back from the processor.
struct EditorTest : ashfen::testing::ControlTest
{
    // Null between close() and open(). Pointers taken from it, such as the result of knobAt(),
    // dangle once it is closed.
    std::unique_ptr<AshfenEditor> editor;

    // make_unique runs before the assignment, so calling this with an editor still open would have
    // two alive for a moment. Reopening therefore goes through close() first.
    void open() { editor = std::make_unique<AshfenEditor>(processor); }
    void close() { editor.reset(); }
    void SetUp() override
    {
        ControlTest::SetUp();
        open();
    }
    void TearDown() override
    {
        close();
        ControlTest::TearDown();
    }

    // Down and up at the same point, so nothing is dragged. The handlers are called directly,
    // without hit testing, so a hidden component reacts as well.
    static void press(juce::Component& c, juce::Point<float> at = {10.0f, 7.0f})
    {
        c.mouseDown(mouse(c, at));
        c.mouseUp(mouse(c, at, at, {}));
    }
    // A press on a knob's face (above its value strip).
    static void pressKnob(KnobView& k) { press(k, {22.0f, 20.0f}); }

    // Coordinates are those of the 560-unit canvas, whatever the window size. The visibility test
    // matters because knobs of the hidden page stay in editor->knobs. The result is null when no
    // visible knob starts exactly at (x, y).
    KnobView* knobAt(int x, int y)
    {
        for (auto& k : editor->knobs)
            if (k->getBounds().getPosition() == juce::Point<int>(x, y) && k->isVisible())
                return k.get();
        return nullptr;
    }
    // Visible knobs of the canvas row at y, by x.
    std::vector<int> visibleKnobs(int y)
    {
        std::vector<int> xs;
        for (auto& k : editor->knobs)
            if (k->isVisible() && k->getY() == y)
                xs.push_back(k->getX());
        // Sorted so that the comparison does not depend on the order in which the editor holds its
        // knobs.
        std::sort(xs.begin(), xs.end());
        return xs;
    }
    // Titles keep the order of editor->panels, so comparing them fixes that order too.
    std::vector<juce::String> visiblePanels()
    {
        std::vector<juce::String> titles;
        for (auto& p : editor->panels)
            if (p->isVisible())
                titles.push_back(p->title);
        return titles;
    }
    // A reference to the live map. Writing to it directly skips rebuild(), which a test must then
    // call itself.
    std::map<juce::String, int>& links() { return processor.bank.links; }
};

TEST_F(EditorTest, HitAddsExactlyOnePerPressHoweverLongItIsHeld)
{
    auto& hit = *editor->hitButton;
    // A running counter, so the test compares with its value at the start instead of assuming
    // zero.
    const int before = processor.exciteRequests.load();
    hit.mouseDown(mouse(hit, {10.0f, 7.0f}));
    EXPECT_TRUE(hit.lit);
    for (int i = 0; i < 20; ++i) // held across many timer ticks
        editor->timerCallback();
    EXPECT_EQ(processor.exciteRequests.load(), before + 1);
    hit.mouseUp(mouse(hit, {10.0f, 7.0f}, {10.0f, 7.0f}, {}));
    EXPECT_FALSE(hit.lit);
    press(hit);
    press(hit);
    // One from the held press and two from the short ones.
    EXPECT_EQ(processor.exciteRequests.load(), before + 3);
}

// Goes from bands to effects and back. The third entry repeats the first, which catches components
// that fail to return or to hide again.
TEST_F(EditorTest, EffectsPageShowsExactlyItsComponents)
{
    // Expected x positions by row: mainRow and effectsRow take turns at y = 263, while bandsRow at
    // 364 and lfoRow at 465 stay the same on both pages.
    const std::vector<int> mainRow{20, 88, 156, 224, 408, 476};
    const std::vector<int> effectsRow{18, 70, 122, 174, 226, 290, 342, 394, 446, 498};
    const std::vector<int> bandsRow{20, 88, 156, 224, 388, 442, 496};
    const std::vector<int> lfoRow{20, 72, 124, 292, 344, 396};

    struct Page
    {
        bool effects;
        std::vector<juce::String> panels;
        // Held by reference, so the row vectors must outlive the pages array.
        const std::vector<int>& row;
    };
    const Page pages[] = {{false, {"scan", "gates", "bands", "output", "lfo 1", "lfo 2"}, mainRow},
                          {true, {"bands", "output", "lfo 1", "lfo 2", "delay", "reverb"}, effectsRow},
                          {false, {"scan", "gates", "bands", "output", "lfo 1", "lfo 2"}, mainRow}};
    bool first = true;
    for (const auto& page : pages)
    {
        // The first pass checks the page as the editor opened it; each later pass flips it once.
        if (!first)
            press(*editor->fxButton);
        first = false;
        SCOPED_TRACE(page.effects);
        EXPECT_EQ(processor.effectsPage.load() != 0, page.effects);
        EXPECT_EQ(editor->fxButton->lit, page.effects);
        EXPECT_EQ(visiblePanels(), page.panels);
        EXPECT_EQ(visibleKnobs(263), page.row);
        EXPECT_EQ(visibleKnobs(364), bandsRow);
        EXPECT_EQ(visibleKnobs(465), lfoRow);
        EXPECT_EQ(editor->hitButton->isVisible(), !page.effects);
        EXPECT_EQ(editor->circuitSelector->isVisible(), !page.effects);
        EXPECT_EQ(editor->modelSelector->isVisible(), !page.effects);
        EXPECT_EQ(editor->delaySyncButton->isVisible(), page.effects);
        for (auto* always : std::initializer_list<juce::Component*>{
                 editor->oscButton.get(), editor->limitButton.get(), editor->fxButton.get(),
                 editor->spreadModeSelector.get(), editor->visualiser.get(), editor->title.get(),
                 editor->signature.get(), &editor->presetBar})
            EXPECT_TRUE(always->isVisible());
    }
}

TEST_F(EditorTest, ReopeningKeepsPageSizeAndLfoPages)
{
    press(*editor->fxButton);
    // Picks page b in box 1. The LFO index is box + 2 * page, so 1 + 2 * 1 = 3, which is the scope
    // expected to be visible after reopening.
    editor->pageSwitches[1]->onPick(1);
    editor->setSize(700, 700);
    // Destroys the editor, so whatever the new one shows can have come only from the processor.
    close();
    open();
    EXPECT_EQ(processor.effectsPage.load(), 1);
    EXPECT_TRUE(editor->fxButton->lit);
    EXPECT_FALSE(editor->hitButton->isVisible());
    EXPECT_EQ(editor->getWidth(), 700);
    EXPECT_TRUE(editor->scopes[3]->isVisible());  // LFO 4: box 1, page b
    EXPECT_FALSE(editor->scopes[1]->isVisible());
    EXPECT_TRUE(editor->scopes[0]->isVisible());
}

TEST_F(EditorTest, StoredSizesAreClampedAndResizingIsStored)
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE(display, nullptr);
    // The upper limit depends on the screen: a user area 1400 high and at least as wide gives
    // min(1400, 1370, width) = 1370.
    const int screenMax = std::min({1400, display->userArea.getHeight() - 30, display->userArea.getWidth()});

    struct Case
    {
        int stored, opened;
    };
    // 300 is raised to 420 and 2000 is lowered to the screen's limit. 784 passes unchanged unless
    // the screen is too small for it.
    const Case cases[] = {{300, 420}, {2000, screenMax}, {560, 560}, {784, std::min(784, screenMax)}};
    for (const auto& c : cases)
    {
        // The size is stored while no editor is open, so the next one starts from exactly the
        // value in the table.
        close();
        processor.editorSize = c.stored;
        open();
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(editor->getWidth(), c.opened);
        EXPECT_EQ(editor->getHeight(), c.opened);
        // The clamped size is written back: after opening with 300 the processor holds 420.
        EXPECT_EQ(processor.editorSize.load(), c.opened);
    }

    editor->setSize(700, 700);
    EXPECT_EQ(processor.editorSize.load(), 700);
    // The canvas stays laid out at 560 x 560 and is scaled by a transform: 700 / 560 = 1.25. That
    // is why the root's own bounds below do not change with the window.
    const auto scale = editor->root->getTransform();
    EXPECT_FLOAT_EQ(scale.mat00, 1.25f);
    EXPECT_FLOAT_EQ(scale.mat11, 1.25f);
    EXPECT_EQ(editor->root->getBounds(), juce::Rectangle<int>(0, 0, 560, 560));
    // The canvas's far corner lands on the window's.
    EXPECT_EQ(editor->getLocalPoint(editor->root.get(), juce::Point<int>(560, 560)), juce::Point<int>(700, 700));
}

TEST_F(EditorTest, PagesChangedFromOutsideShowWithinOneTick)
{
    // Writing the processor's fields does not move the editor by itself; the tick compares and
    // shows the new pages.
    processor.lfoPage[0] = 1;
    processor.lfoPage[1] = 1;
    editor->timerCallback();
    for (int i = 0; i < 4; ++i)
    {
        // Indices 0 and 1 are page a of boxes 0 and 1, and 2 and 3 are their page b. With both
        // boxes on page b, the upper two show.
        const bool shown = i >= 2;
        EXPECT_EQ(editor->scopes[i]->isVisible(), shown) << i;
        for (auto* k : editor->lfoKnobs[i])
            EXPECT_EQ(k->isVisible(), shown) << i;
    }
}

TEST_F(EditorTest, AssignLinksMovesAndUnlinksKnobs)
{
    auto* channel = knobAt(20, 263);
    ASSERT_NE(channel, nullptr);
    // Listens from before the first press, so that a drag or gesture started by an assigning click
    // would be recorded.
    ashfen::testing::HostLog log(param("channel"));

    press(*editor->lfoAssignButtons[0]);
    // armedLfo counts from 1 and uses 0 for nothing armed, while the arrays of buttons, knobs and
    // scopes count from 0.
    EXPECT_EQ(editor->armedLfo, 1);
    // The press sets armedLfo at once; the tick is run before the button's light and the help text
    // are read.
    editor->timerCallback();
    EXPECT_TRUE(editor->lfoAssignButtons[0]->lit);
    EXPECT_EQ(editor->visualiser->helpText, "click knobs to assign them to lfo 1a");

    // Checked only for growth, so a press may raise the version by more than one.
    int version = processor.bank.linksVersion.load();
    pressKnob(*channel);
    EXPECT_EQ(links().at("channel"), 1);
    EXPECT_GT(processor.bank.linksVersion.load(), version);
    EXPECT_EQ(channel->lfoIndex(), 1);

    // Arming LFO 2 in the other box replaces the arming; the click moves the knob over.
    press(*editor->lfoAssignButtons[1]);
    EXPECT_EQ(editor->armedLfo, 2);
    pressKnob(*channel);
    EXPECT_EQ(links().at("channel"), 2);
    // A second press with the same LFO armed unlinks the knob. The entry is erased from the map,
    // not left there with 0.
    pressKnob(*channel);
    EXPECT_EQ(links().count("channel"), 0u);
    EXPECT_EQ(channel->lfoIndex(), 0);
    EXPECT_TRUE(log.events.empty()); // the presses neither dragged nor opened a gesture

    // An LFO's own shape knob can be linked to it.
    press(*editor->lfoAssignButtons[0]);
    pressKnob(*editor->lfoKnobs[0][0]);
    EXPECT_EQ(links().at("lfo1Shape"), 1);

    // The same button disarms; then a press drags the knob as usual.
    press(*editor->lfoAssignButtons[0]);
    EXPECT_EQ(editor->armedLfo, 0);
    editor->timerCallback();
    EXPECT_TRUE(editor->visualiser->helpText.isEmpty());
    // With nothing armed, the press opens and closes a gesture. It does not move, so no value
    // event lies between "begin" and "end".
    channel->mouseDown(mouse(*channel, {22.0f, 20.0f}));
    channel->mouseUp(mouse(*channel, {22.0f, 20.0f}, {22.0f, 20.0f}, {}));
    EXPECT_EQ(log.shape(), "begin end");
}

TEST_F(EditorTest, PickingThePageOfTheArmedLfoDisarms)
{
    struct Case
    {
        int box;
        bool disarms;
    };
    // LFO 1 lives in box 0, so turning that box to page b hides the armed LFO. Turning box 1 does
    // not touch it.
    for (const Case c : {Case{0, true}, Case{1, false}})
    {
        // The previous case left a box on page b. The fields are written directly, so showPages()
        // has to bring the editor into line.
        processor.lfoPage[0] = 0;
        processor.lfoPage[1] = 0;
        editor->showPages();
        press(*editor->lfoAssignButtons[0]);
        ASSERT_EQ(editor->armedLfo, 1);
        editor->pageSwitches[c.box]->onPick(1);
        EXPECT_EQ(editor->armedLfo, c.disarms ? 0 : 1) << c.box;
        EXPECT_EQ(processor.lfoPage[c.box].load(), 1);
        // The second case leaves LFO 1 armed, and pressing the assign button of an armed LFO would
        // disarm it.
        editor->armedLfo = 0;
    }
    // With box 0 on page b, its assign button arms LFO 3.
    processor.lfoPage[0] = 1;
    // No tick runs after the page is written, so the press must take the page from the processor:
    // 0 + 2 * 1 + 1 = LFO 3.
    press(*editor->lfoAssignButtons[0]);
    EXPECT_EQ(editor->armedLfo, 3);
    editor->timerCallback();
    EXPECT_EQ(editor->visualiser->helpText, "click knobs to assign them to lfo 1b");
}

TEST_F(EditorTest, ClearRemovesOnlyItsLfoAndAlwaysBumpsTheVersion)
{
    int version = processor.bank.linksVersion.load();
    // Pressed before the test makes any link: the version must rise even when there may be nothing
    // to remove.
    press(*editor->lfoClearButtons[0]);
    EXPECT_GT(processor.bank.linksVersion.load(), version);

    links() = {{"channel", 1}, {"damp", 2}, {"level", 1}, {"shift", 3}};
    processor.bank.rebuild();
    // LFO 1 has links and is page a of box 0, LFO 3 has one and is page b of box 0. LFO 4, page b
    // of box 1, has none.
    EXPECT_TRUE(editor->pageSwitches[0]->isActive(0));
    EXPECT_TRUE(editor->pageSwitches[0]->isActive(1));
    EXPECT_FALSE(editor->pageSwitches[1]->isActive(1));
    // Read again because the links were replaced and rebuilt since the last reading.
    version = processor.bank.linksVersion.load();
    press(*editor->lfoClearButtons[0]);
    EXPECT_GT(processor.bank.linksVersion.load(), version);
    EXPECT_EQ(links(), (std::map<juce::String, int>{{"damp", 2}, {"shift", 3}}));
    EXPECT_FALSE(editor->pageSwitches[0]->isActive(0));
}

TEST_F(EditorTest, ValueStripStillTypesWhileArmed)
{
    auto* level = knobAt(156, 263);
    ASSERT_NE(level, nullptr);
    press(*editor->lfoAssignButtons[0]);
    // y = 52 lies in the value strip, below the face that pressKnob() hits at y = 20. The strip
    // keeps its typing even while a click on the face would link the knob.
    ashfen::testing::doubleClick(*level, {22.0f, 52.0f});
    EXPECT_EQ(links().count("level"), 0u);
    bool typing = false;
    for (auto* child : level->getChildren())
        typing = typing || dynamic_cast<juce::TextEditor*>(child) != nullptr;
    EXPECT_TRUE(typing);
    // Closes the text field so the test does not end in the middle of typing.
    level->endTyping(false);
}

TEST_F(EditorTest, SwitchesAndValueTextsFollowTheirParameters)
{
    struct Case
    {
        const char* id;
        mirva::ui::SmallButton* button;
    };
    const Case cases[] = {{"limit", editor->limitButton.get()},
                          {"osc", editor->oscButton.get()},
                          {"dlSync", editor->delaySyncButton.get()},
                          {"lfo1Sync", editor->lfoSyncButtons[0].get()}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.id);
        HostLog log(param(c.id));
        // The starting state is read, not assumed, so the case checks a flip whichever way the
        // parameter begins.
        const bool was = param(c.id).getValue() > 0.5f;
        editor->timerCallback();
        EXPECT_EQ(c.button->lit, was);
        // The delay's sync button is hidden on the bands page, where the editor opens.
        c.button->setVisible(true);
        press(*c.button);
        // The press changes the parameter directly, in one complete gesture; the light follows on
        // the tick below.
        EXPECT_EQ(param(c.id).getValue() > 0.5f, !was);
        EXPECT_EQ(log.shape(), "begin value end");
        editor->timerCallback();
        EXPECT_EQ(c.button->lit, !was);
    }

    // Polarity: the parameter moves at once, the switch on the next tick.
    editor->polaritySwitches[1]->onChange(true);
    EXPECT_GT(param("lfo2Uni").getValue(), 0.5f);
    EXPECT_FALSE(editor->polaritySwitches[1]->unipolar);
    editor->timerCallback();
    EXPECT_TRUE(editor->polaritySwitches[1]->unipolar);

    // Value texts: channel follows shift, synced delay names, LFO shape/rate/depth.
    auto text = [&](int x, int y) { return knobAt(x, y)->valueText(); };
    param("channel").setValueNotifyingHost(param("channel").convertTo0to1(5.0f));
    // The channel stays put while shift moves, so a changed text on the same knob shows that it is
    // computed from both.
    param("shift").setValueNotifyingHost(0.5f);
    EXPECT_EQ(text(20, 263), "411 hz");
    param("shift").setValueNotifyingHost(1.0f);
    EXPECT_NE(text(20, 263), "411 hz");
    // Brings the delay knob to (18, 263). Without the page change knobAt() would return null there
    // and text() would dereference it.
    press(*editor->fxButton);
    param("dlSync").setValueNotifyingHost(1.0f);
    param("dlTime").setValueNotifyingHost(0.5f);
    EXPECT_EQ(text(18, 263), "1/8");
    param("dlSync").setValueNotifyingHost(0.0f);
    param("dlTime").setValueNotifyingHost(0.0f);
    EXPECT_EQ(text(18, 263), "20 ms");
    param("lfo1Shape").setValueNotifyingHost(1.0f);
    EXPECT_EQ(text(20, 465), "6 stroke");
    // The rate reads in hertz once sync is off, so this comes before both ends of its range are
    // checked.
    param("lfo1Sync").setValueNotifyingHost(0.0f);
    param("lfo1Rate").setValueNotifyingHost(0.0f);
    EXPECT_EQ(text(72, 465), "0.02 hz");
    param("lfo1Rate").setValueNotifyingHost(1.0f);
    EXPECT_EQ(text(72, 465), "200 hz");
    // The depth is shown in hundredths: -0.37 becomes "-37".
    param("lfo1Depth").setValueNotifyingHost(param("lfo1Depth").convertTo0to1(-0.37f));
    EXPECT_EQ(text(124, 465), "-37");
}
} // namespace

namespace
{
TEST_F(EditorTest, HoverFocusIsClearedOnlyByTheKnobThatSetIt)
{
    auto* width = knobAt(88, 364);
    auto* shift = knobAt(20, 364);
    ASSERT_TRUE(width != nullptr && shift != nullptr);
    auto& vis = *editor->visualiser;
    width->onHover(true);
    EXPECT_EQ(vis.focusId, "width");
    EXPECT_TRUE(vis.focusActive);
    shift->onHover(true);
    width->onHover(false); // late leave of the first knob: the second keeps the focus
    EXPECT_EQ(vis.focusId, "shift");
    EXPECT_TRUE(vis.focusActive);
    // Leaving the focused knob clears the active flag but keeps its id, so the visualiser still
    // holds which knob was last.
    shift->onHover(false);
    EXPECT_EQ(vis.focusId, "shift");
    EXPECT_FALSE(vis.focusActive);
}
} // namespace
