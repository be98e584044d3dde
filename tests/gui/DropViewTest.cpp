// The drop-down on the real "spreadMode" parameter, with its menu open on the desktop and driven
// from the keyboard: what a choice, a dismissal and an answer after the drop-down is gone do.
#include "ControlFixture.h"

#include "kit/ui/DropView.h"
#include "kit/ui/Selection.h"

namespace
{
using ashfen::testing::HostLog;
using ashfen::testing::mouse;

struct DropTest : ashfen::testing::ControlTest
{
    // "spreadMode": "odd / even", "low to high", "scattered".
    juce::RangedAudioParameter& mode = param("spreadMode");
    juce::Component window;
    std::unique_ptr<mirva::ui::DropView> drop = std::make_unique<mirva::ui::DropView>(theme, mode, "mode");

    void SetUp() override
    {
        ControlTest::SetUp();
        window.setBounds(100, 100, 200, 100);
        drop->setBounds(20, 20, 88, 44);
        window.addAndMakeVisible(*drop);
        window.addToDesktop(0);
        window.setVisible(true);
    }
    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        pump();
        ControlTest::TearDown();
    }

    // The open menu's window, found among the desktop's top-level components.
    static juce::Component* menuWindow()
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = desktop.getNumComponents(); --i >= 0;)
            if (auto* c = desktop.getComponent(i); c != nullptr && c->isCurrentlyModal(false)) return c;
        return nullptr;
    }
    void open()
    {
        drop->mouseUp(mouse(*drop, {40.0f, 22.0f}, {40.0f, 22.0f}, {}));
        pump();
    }
    // Walks the highlight down `steps` items and presses Return, as the keyboard would.
    static void pick(int steps)
    {
        auto* menu = menuWindow();
        ASSERT_NE(menu, nullptr);
        for (int i = 0; i < steps; ++i)
            menu->keyPressed(juce::KeyPress(juce::KeyPress::downKey));
        menu->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    }
};

TEST_F(DropTest, OnlyAClickOnTheFaceOpensTheMenu)
{
    for (const float y : {5.0f, 13.9f, 30.0f, 40.0f})
    {
        drop->mouseUp(mouse(*drop, {40.0f, y}, {40.0f, y}, {}));
        pump();
        EXPECT_EQ(menuWindow(), nullptr) << y;
    }
    open();
    ASSERT_NE(menuWindow(), nullptr);
    EXPECT_GE(menuWindow()->getWidth(), drop->getWidth()) << "at least as wide as the drop-down";
}

TEST_F(DropTest, ChosenItemSetsItsIndexInOneGesture)
{
    HostLog log(mode);
    open();
    pick(3);
    pump();
    EXPECT_EQ(mirva::ui::choiceIndex(mode), 2);
    EXPECT_EQ(log.shape(), "begin value end");
}

TEST_F(DropTest, DismissedMenuLeavesTheParameterAlone)
{
    HostLog log(mode);
    open();
    ASSERT_NE(menuWindow(), nullptr);
    menuWindow()->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey));
    pump();
    EXPECT_EQ(menuWindow(), nullptr);
    EXPECT_EQ(mirva::ui::choiceIndex(mode), 0);
    EXPECT_TRUE(log.events.empty());
}

TEST_F(DropTest, AnswerAfterTheDropDownIsGoneChangesNothing)
{
    HostLog log(mode);
    open();
    pick(2);
    drop.reset();
    pump();
    EXPECT_EQ(mirva::ui::choiceIndex(mode), 0);
    EXPECT_TRUE(log.events.empty());
}

} // namespace
