// The preset bar and the save window on real patch files in a throw-away home, with the real
// processor and its store wired as the editor wires it: the bar's layout and name, the patch menu
// for a folder tree, loads and the reset through the morph, "show patches folder", and the save
// window driven by synthesized keys and clicks, including a save that cannot be written.
#include "gui/ControlFixture.h"
#include "gui/FakeOpener.h"
#include "kit/ui/PresetBar.h"
#include "kit/ui/PresetStore.h"
#include "plugin/Patches.h"
#include "unit/PresetTestHome.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
using ashfen::testing::click;
using ashfen::testing::countPixels;
using mirva::ui::PresetBar;
using mirva::ui::SaveWindow;

// The menu as lines: "[header]", "---", "id text" (" *" when ticked), "text >" before a submenu's
// lines, which are indented by two spaces.
void describe(const juce::PopupMenu& menu, std::vector<std::string>& out, const std::string& indent = "")
{
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        const auto& item = it.getItem();
        const auto text = item.text.toStdString();
        if (item.isSectionHeader)
            out.push_back(indent + "[" + text + "]");
        else if (item.isSeparator)
            out.push_back(indent + "---");
        else if (item.subMenu != nullptr)
        {
            out.push_back(indent + text + " >");
            describe(*item.subMenu, out, indent + "  ");
        }
        else
            out.push_back(indent + std::to_string(item.itemID) + " " + text + (item.isTicked ? " *" : "") +
                          (item.isEnabled ? "" : " (disabled)"));
    }
}

struct BarTest : ashfen::testing::ControlTest
{
    mirva::ui::PresetStore store{processor.parameters, "ashfen"};
    juce::Component root;
    std::unique_ptr<PresetBar> bar;

    void SetUp() override
    {
        ControlTest::SetUp();
        reduceMotion(false); // the glides are what shows that a load went through the morph
        ashfen::patches::attach(store, processor);
        root.setSize(560, 560);
        bar = std::make_unique<PresetBar>(theme, store);
        bar->showReset = true;
        bar->setBounds(348, 15, 200, 16);
        root.addAndMakeVisible(*bar);
    }
    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        pump();
        bar.reset();
        ControlTest::TearDown();
    }

    std::vector<std::string> menuLines(juce::StringArray& names)
    {
        std::vector<std::string> lines;
        describe(bar->buildMenu(names), lines);
        return lines;
    }

    // A file in the patch folder; the menu only looks at names.
    void touch(const juce::String& relative)
    {
        const auto file = store.folder().getChildFile(relative);
        ASSERT_TRUE(file.getParentDirectory().createDirectory());
        ASSERT_TRUE(file.replaceWithText("<ashfen/>"));
    }

    float value(const char* id) const { return processor.parameters.getRawParameterValue(id)->load(); }
    float volume() const { return value("volume"); }
    void setVolume(float dB)
    {
        auto& p = *processor.parameters.getParameter("volume");
        p.setValueNotifyingHost(p.convertTo0to1(dB));
    }

    // Runs the message loop (timers included) until `done` or 3 s have passed.
    template <typename Done> static bool settle(Done done)
    {
        for (int i = 0; i < 300 && !done(); ++i)
        {
            for (int k = 0; k < 50 && juce::dispatchNextMessageOnSystemQueue(true); ++k)
            {
            }
            juce::Thread::sleep(10);
        }
        return done();
    }

    SaveWindow& window()
    {
        EXPECT_NE(bar->saveWindow, nullptr);
        return *bar->saveWindow;
    }
    // Keys as the keyboard gives them, each followed by the message its change posts.
    static void type(juce::TextEditor& field, const juce::String& keys)
    {
        for (auto c : keys)
        {
            field.keyPressed(juce::KeyPress(static_cast<int>(c), {}, c));
            pump();
        }
    }
    static void press(juce::TextEditor& field, const juce::KeyPress& key)
    {
        field.keyPressed(key);
        pump();
    }
    static void enter(juce::TextEditor& field) { press(field, juce::KeyPress(juce::KeyPress::returnKey)); }

    juce::StringArray patchFiles() const
    {
        juce::StringArray names;
        for (const auto& f : store.folder().findChildFiles(juce::File::findFiles, true, "*.patch"))
            names.add(f.getRelativePathFrom(store.folder()).upToLastOccurrenceOf(".patch", false, false));
        names.sort(true);
        return names;
    }

    // Pixels of strongText in the middle rows of the line between the field and the buttons of a
    // grown panel, where the question and the failure notice are printed. The area is clear of the
    // field and the buttons in either layout.
    int noticeInk()
    {
        auto& w = window();
        constexpr int zoom = 3;
        const int a = (w.getWidth() - 264) / 2;
        const int f = (w.getHeight() - 106) / 2;
        const auto image = ashfen::testing::snapshot(w, static_cast<float>(zoom));
        const juce::Rectangle<int> line(a + 64, f + 48, 130, 6);
        return countPixels(image, line * zoom, theme.palette.strongText, 40);
    }
};

TEST_F(BarTest, ConstructionAndLayout)
{
    EXPECT_EQ(bar->nameButton.getBounds(), juce::Rectangle<int>(0, 0, 120, 16));
    EXPECT_EQ(bar->saveButton.getBounds(), juce::Rectangle<int>(126, 0, 34, 16));
    EXPECT_EQ(bar->resetButton.getBounds(), juce::Rectangle<int>(166, 0, 34, 16));
    EXPECT_TRUE(bar->resetButton.isVisible());
    EXPECT_EQ(bar->nameButton.text, "init");
    EXPECT_EQ(bar->nameButton.justification, juce::Justification(juce::Justification::centredLeft));
    EXPECT_EQ(bar->saveButton.justification, juce::Justification(juce::Justification::centred));
    EXPECT_EQ(bar->saveButton.text, "save");
    EXPECT_EQ(bar->resetButton.text, "reset");
    EXPECT_EQ(bar->nameButton.getTooltip(), "choose a patch");
    EXPECT_EQ(bar->saveButton.getTooltip(), "save these settings as a patch");
    EXPECT_EQ(bar->resetButton.getTooltip(), "every setting back to its default");
    EXPECT_EQ(bar->getTimerInterval(), 250);

    // As built, before the editor turns the reset button on.
    PresetBar plain(theme, store);
    EXPECT_EQ(plain.getBounds(), juce::Rectangle<int>(0, 0, 160, 16));
    EXPECT_FALSE(plain.resetButton.isVisible());
    EXPECT_EQ(plain.nameButton.getBounds(), juce::Rectangle<int>(0, 0, 120, 16));
    EXPECT_EQ(plain.saveButton.getBounds(), juce::Rectangle<int>(126, 0, 34, 16));
}

// The name button shows the current name after its last "/", whoever changed it.
TEST_F(BarTest, NameFollowsCurrent)
{
    const char* const cases[][2] = {
        {"drones/dusk", "dusk"}, {"a/b/c/deep", "deep"}, {"reykjavik", "reykjavik"}};
    for (const auto& c : cases)
    {
        store.setCurrent(c[0]);
        bar->timerCallback();
        EXPECT_EQ(bar->nameButton.text, juce::String(c[1]));
    }
    PresetBar fresh(theme, store);
    EXPECT_EQ(fresh.nameButton.text, "reykjavik");
}

TEST_F(BarTest, MenuWithoutUserPatches)
{
    for (const bool folderExists : {false, true})
    {
        if (folderExists) ASSERT_TRUE(store.folder().getChildFile("empty").createDirectory());
        juce::StringArray names;
        const std::vector<std::string> expected{"[factory]", "1 init *", "2 reykjavik", "---",
                                                "9999 show patches folder"};
        EXPECT_EQ(menuLines(names), expected) << (folderExists ? "empty folders" : "no folder");
        EXPECT_TRUE(names.isEmpty());
    }
}

// Subfolders before files at every level, ids in depth-first order from 1000; dot-folders, empty
// folders (also ones holding only empty folders), other files and a seventh level left out.
TEST_F(BarTest, MenuOfAFolderTree)
{
    for (const char* f :
         {"b.patch", "A.patch", "notes.txt", "drones/dusk.patch", "drones/Dawn.patch", "drones/deep/x.patch",
          ".cache/hidden.patch", "l1/l2/l3/l4/l5/l6/six.patch", "l1/l2/l3/l4/l5/l6/l7/seven.patch"})
        touch(f);
    ASSERT_TRUE(store.folder().getChildFile("empty").createDirectory());
    ASSERT_TRUE(store.folder().getChildFile("hollow/inner").createDirectory());
    store.setCurrent("drones/dusk");

    juce::StringArray names;
    const std::vector<std::string> expected{"[factory]",
                                            "1 init",
                                            "2 reykjavik",
                                            "[yours]",
                                            "drones >",
                                            "  deep >",
                                            "    1000 x",
                                            "  1001 Dawn",
                                            "  1002 dusk *",
                                            "l1 >",
                                            "  l2 >",
                                            "    l3 >",
                                            "      l4 >",
                                            "        l5 >",
                                            "          l6 >",
                                            "            1003 six",
                                            "1004 A",
                                            "1005 b",
                                            "---",
                                            "9999 show patches folder"};
    EXPECT_EQ(menuLines(names), expected);
    EXPECT_EQ(names, juce::StringArray(
                         {"drones/deep/x", "drones/Dawn", "drones/dusk", "l1/l2/l3/l4/l5/l6/six", "A", "b"}));
}

// Every menu choice and the reset load through the morph: right after the choice the continuous
// parameters still hold their old values and then glide to the new ones.
TEST_F(BarTest, ChoicesLoadThroughTheMorph)
{
    setVolume(-20.0f);
    ASSERT_TRUE(store.save("drones/dusk"));
    setVolume(-5.0f);
    store.setCurrent("init");
    juce::StringArray names;
    menuLines(names);
    ASSERT_EQ(names, juce::StringArray("drones/dusk"));

    bar->choose(1000, names);
    EXPECT_EQ(store.current(), "drones/dusk");
    EXPECT_NEAR(volume(), -5.0f, 1e-3f);
    EXPECT_TRUE(settle([&] { return std::abs(volume() + 20.0f) < 1e-3f; }));

    click(bar->resetButton, {10.0f, 8.0f});
    EXPECT_EQ(store.current(), "init");
    EXPECT_NEAR(volume(), -20.0f, 1e-3f);
    EXPECT_TRUE(settle([&] { return std::abs(volume()) < 1e-3f; }));

    // reykjavik's delay feedback is 87.6 %.
    const float initFeedback = value("dlFeedback");
    ASSERT_GT(std::abs(initFeedback - 87.6f), 1.0f);
    bar->choose(2, names);
    EXPECT_EQ(store.current(), "reykjavik");
    EXPECT_NEAR(value("dlFeedback"), initFeedback, 1e-3f);
    EXPECT_TRUE(settle([&] { return std::abs(value("dlFeedback") - 87.6f) < 1e-3f; }));

    bar->choose(1, names);
    EXPECT_EQ(store.current(), "init");
    EXPECT_NEAR(value("dlFeedback"), 87.6f, 1e-3f);
    EXPECT_TRUE(settle([&] { return std::abs(value("dlFeedback") - initFeedback) < 1e-3f; }));

    // Dismissed, and ids out of every range, change nothing.
    for (const int id : {0, 9000, 9998, 10000, -3})
    {
        bar->choose(id, names);
        EXPECT_EQ(store.current(), "init") << id;
    }
    // A user id past the list loads nothing (the store refuses the empty name).
    bar->choose(1001, names);
    EXPECT_EQ(store.current(), "init");
}

TEST_F(BarTest, ResetHookReplacesTheGlide)
{
    setVolume(-12.0f);
    int resets = 0;
    bar->onReset = [&] { ++resets; };
    click(bar->resetButton, {10.0f, 8.0f});
    EXPECT_EQ(resets, 1);
    EXPECT_NEAR(volume(), -12.0f, 1e-3f);
}

// The real pop-up: opened by the name button, answered from the keyboard.
TEST_F(BarTest, PopupMenuChoosesAndDismisses)
{
    juce::Component window;
    window.setBounds(100, 100, 560, 560);
    window.addAndMakeVisible(root);
    window.addToDesktop(juce::ComponentPeer::windowIsTemporary);
    window.setVisible(true);
    const auto menuWindow = []() -> juce::Component*
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = desktop.getNumComponents(); --i >= 0;)
            if (auto* c = desktop.getComponent(i); c != nullptr && c->isCurrentlyModal(false)) return c;
        return nullptr;
    };

    click(bar->nameButton, {20.0f, 8.0f});
    pump();
    auto* menu = menuWindow();
    ASSERT_NE(menu, nullptr);
    menu->keyPressed(juce::KeyPress(juce::KeyPress::downKey)); // init
    menu->keyPressed(juce::KeyPress(juce::KeyPress::downKey)); // reykjavik
    menu->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    pump();
    EXPECT_EQ(store.current(), "reykjavik");

    bar->showMenu();
    pump();
    ASSERT_NE(menuWindow(), nullptr);
    menuWindow()->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey));
    pump();
    EXPECT_EQ(menuWindow(), nullptr);
    EXPECT_EQ(store.current(), "reykjavik");

    // An answer that comes after the bar is gone is dropped.
    bar->showMenu();
    pump();
    ASSERT_NE(menuWindow(), nullptr);
    menuWindow()->keyPressed(juce::KeyPress(juce::KeyPress::downKey));
    menuWindow()->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    bar.reset();
    pump();
    EXPECT_EQ(store.current(), "reykjavik");
    window.removeFromDesktop();
}

TEST_F(BarTest, ShowPatchesFolderCreatesIt)
{
    ashfen::testing::FakeOpener opener(home.root);
    const auto folder = store.folder();
    ASSERT_FALSE(folder.exists());
    bar->choose(PresetBar::kShowFolderId, {});
    EXPECT_TRUE(folder.isDirectory());
    EXPECT_EQ(opener.opened(), juce::StringArray(folder.getFullPathName()));
}

// ---- the save window ----

TEST_F(BarTest, SaveWindowOpensWithTheCurrentName)
{
    bar->askName();
    auto& w = window();
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.getParentComponent(), &root);
    EXPECT_EQ(w.getBounds(), root.getLocalBounds());
    EXPECT_EQ(w.field.getText(), "") << "init is a factory name";
    EXPECT_EQ(w.field.getTextToShowWhenEmpty(), "patch name");
    EXPECT_EQ(w.title, "save patch");
    EXPECT_TRUE(w.saveButton.lit);
    EXPECT_EQ(w.saveButton.text, "save");
    EXPECT_EQ(w.cancelButton.text, "cancel");
    w.cancel();

    // The layout for 560 x 560: a = 148, f = 236.
    EXPECT_EQ(w.field.getBounds(), juce::Rectangle<int>(156, 258, 248, 16));
    EXPECT_EQ(w.cancelButton.getBounds(), juce::Rectangle<int>(156, 282, 52, 14));
    EXPECT_EQ(w.saveButton.getBounds(), juce::Rectangle<int>(352, 282, 52, 14));

    ASSERT_TRUE(store.save("drones/dusk"));
    bar->timerCallback();
    EXPECT_EQ(bar->nameButton.text, "dusk");
    bar->askName();
    EXPECT_EQ(bar->saveWindow.get(), &w) << "created once, reused";
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.field.getText(), "drones/dusk");
    EXPECT_EQ(w.field.getHighlightedRegion(), juce::Range<int>(0, 11));

    store.loadFactory(1);
    bar->askName();
    EXPECT_EQ(w.field.getText(), "");
}

TEST_F(BarTest, SaveWindowRefusesEmptyNames)
{
    bar->askName();
    auto& w = window();
    for (const char* text : {"", "   ", " / .. / . "})
    {
        w.field.setText(text, false);
        enter(w.field);
        EXPECT_TRUE(w.isVisible()) << "'" << text << "'";
        EXPECT_FALSE(w.confirming);
    }
    EXPECT_TRUE(patchFiles().isEmpty());
    EXPECT_EQ(store.current(), "init");
}

// Another patch's name asks; one more character withdraws the question; return twice replaces.
TEST_F(BarTest, SaveWindowAsksBeforeReplacing)
{
    setVolume(-20.0f);
    ASSERT_TRUE(store.save("drones/dusk"));
    store.setCurrent("init");
    setVolume(-7.0f);

    bar->askName();
    auto& w = window();
    EXPECT_EQ(noticeInk(), 0);
    type(w.field, " drones\\dusk ");
    enter(w.field);
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(w.confirming);
    EXPECT_EQ(w.saveButton.text, "replace");
    EXPECT_EQ(w.cancelButton.getY(), (w.getHeight() - 106) / 2 + 64);
    EXPECT_GT(noticeInk(), 20) << "the question is printed";

    type(w.field, "x");
    EXPECT_FALSE(w.confirming);
    EXPECT_EQ(w.saveButton.text, "save");
    EXPECT_EQ(noticeInk(), 0);
    press(w.field, juce::KeyPress(juce::KeyPress::backspaceKey));
    EXPECT_FALSE(w.confirming);

    enter(w.field);
    EXPECT_TRUE(w.confirming);
    enter(w.field);
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(w.confirming);
    EXPECT_EQ(store.current(), "drones/dusk");
    EXPECT_EQ(patchFiles(), juce::StringArray("drones/dusk"));

    setVolume(0.0f);
    ASSERT_TRUE(store.load("drones/dusk"));
    EXPECT_NEAR(volume(), -7.0f, 1e-3f) << "the file was replaced";
}

TEST_F(BarTest, SaveWindowReplaceButton)
{
    ASSERT_TRUE(store.save("dusk"));
    store.setCurrent("init");
    bar->askName();
    auto& w = window();
    type(w.field, "dusk");
    click(w.saveButton, {10.0f, 7.0f});
    EXPECT_TRUE(w.confirming);
    click(w.saveButton, {10.0f, 7.0f});
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(store.current(), "dusk");
}

TEST_F(BarTest, SaveWindowSavesTheCurrentNameAtOnce)
{
    ASSERT_TRUE(store.save("drones/dusk"));
    setVolume(-9.0f);
    bar->askName();
    auto& w = window();
    enter(w.field);
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(w.confirming);
    setVolume(0.0f);
    ASSERT_TRUE(store.load("drones/dusk"));
    EXPECT_NEAR(volume(), -9.0f, 1e-3f);

    // A new name saves at once as well, cleaned.
    bar->askName();
    w.field.setText("", false);
    type(w.field, "  late\\ night:  ");
    enter(w.field);
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(store.current(), "late/night");
    EXPECT_EQ(patchFiles(), juce::StringArray({"drones/dusk", "late/night"}));
}

TEST_F(BarTest, SaveWindowEscapeAndCancel)
{
    struct Case
    {
        const char* what;
        std::function<void(SaveWindow&)> act;
        bool closes;
    };
    const Case cases[] = {
        {"escape on the window",
         [](SaveWindow& w) { EXPECT_TRUE(w.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey))); }, true},
        {"escape in the field",
         [](SaveWindow& w) { press(w.field, juce::KeyPress(juce::KeyPress::escapeKey)); }, true},
        {"cancel button",
         [](SaveWindow& w) {
             click(w.cancelButton, {10.0f, 7.0f});
         },
         true},
        {"shift+escape on the window",
         [](SaveWindow& w)
         {
             EXPECT_FALSE(w.keyPressed(
                 juce::KeyPress(juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
         },
         false},
        {"another key on the window",
         [](SaveWindow& w) { EXPECT_FALSE(w.keyPressed(juce::KeyPress('a', {}, 'a'))); }, false},
    };
    ASSERT_TRUE(store.save("dusk"));
    store.setCurrent("init");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        bar->askName();
        auto& w = window();
        type(w.field, "dusk");
        enter(w.field);
        ASSERT_TRUE(w.confirming);
        c.act(w);
        EXPECT_EQ(w.isVisible(), !c.closes);
        EXPECT_EQ(w.confirming, !c.closes);
        w.cancel();
    }
    EXPECT_EQ(store.current(), "init");
}

// A save that cannot be written keeps the window open with its one-line notice and the name
// typed; the current name stays; an edit withdraws the notice, and a later save can succeed.
TEST_F(BarTest, SaveWindowFailedSaveStaysOpen)
{
    const auto folder = store.folder();
    ASSERT_TRUE(folder.createDirectory());
    bar->askName();
    auto& w = window();
    type(w.field, "drones/dusk");
    {
        ashfen::testing::Unwritable lock(folder);
        if (!lock.works) GTEST_SKIP() << "cannot make the patch folder unwritable here";
        enter(w.field);
        EXPECT_TRUE(w.isVisible());
        EXPECT_TRUE(w.failed);
        EXPECT_FALSE(w.confirming);
        EXPECT_EQ(w.field.getText(), "drones/dusk");
        EXPECT_EQ(w.saveButton.text, "save");
        EXPECT_EQ(store.current(), "init");
        EXPECT_GT(noticeInk(), 20) << "the notice is printed";
        const int f = (w.getHeight() - 106) / 2;
        EXPECT_EQ(w.saveButton.getY(), f + 64) << "the panel grew to make room";

        enter(w.field); // still unwritable: still open
        EXPECT_TRUE(w.isVisible());
        EXPECT_TRUE(w.failed);
    }
    EXPECT_TRUE(patchFiles().isEmpty());

    type(w.field, "2");
    EXPECT_FALSE(w.failed);
    EXPECT_EQ(noticeInk(), 0);
    enter(w.field);
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(store.current(), "drones/dusk2");
}

// A name the field takes but no file system can hold (100 three-byte characters: 306 bytes with
// ".patch") is refused in the window with its notice, before anything is written; shortened to
// fit, the same window saves it.
TEST_F(BarTest, SaveWindowRefusesNamesTooLongForAFile)
{
    const auto ri = juce::String::fromUTF8("\xe6\x97\xa5");
    ASSERT_TRUE(store.save("dusk"));
    store.setCurrent("init");
    const auto before = store.folder().findChildFiles(juce::File::findFilesAndDirectories, true, "*");
    bar->askName();
    auto& w = window();
    type(w.field, juce::String::repeatedString(ri, 100));
    ASSERT_EQ(w.field.getText(), juce::String::repeatedString(ri, 100));
    enter(w.field);
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(w.failed);
    EXPECT_TRUE(w.tooLong) << "the notice says why, before any write is tried";
    EXPECT_FALSE(w.confirming);
    EXPECT_EQ(w.saveButton.text, "save");
    EXPECT_GT(noticeInk(), 20) << "the notice is printed";
    {
        // For a look at the notice.
        const auto folder = juce::File(ASHFEN_BINARY_DIR).getChildFile("gallery/editor");
        folder.createDirectory();
        const auto file = folder.getChildFile("save-window-name-too-long.png");
        file.deleteFile();
        juce::FileOutputStream out(file);
        ASSERT_TRUE(out.openedOk());
        juce::PNGImageFormat().writeImageToStream(ashfen::testing::snapshot(w, 2.0f), out);
    }
    EXPECT_EQ(store.current(), "init");
    EXPECT_EQ(store.folder().findChildFiles(juce::File::findFilesAndDirectories, true, "*"), before)
        << "nothing written";

    for (int i = 0; i < 20; ++i)
        press(w.field, juce::KeyPress(juce::KeyPress::backspaceKey));
    EXPECT_FALSE(w.failed);
    EXPECT_EQ(noticeInk(), 0);
    enter(w.field);
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(store.current(), juce::String::repeatedString(ri, 80));
    EXPECT_EQ(patchFiles(), juce::StringArray("dusk", juce::String::repeatedString(ri, 80)));
}

// The window keeps covering its host, panel re-centred, and lets go of a host that is deleted.
TEST_F(BarTest, SaveWindowFollowsItsHost)
{
    bar->askName();
    auto& w = window();
    root.setSize(700, 600);
    EXPECT_EQ(w.getBounds(), juce::Rectangle<int>(0, 0, 700, 600));
    EXPECT_EQ(w.field.getBounds(), juce::Rectangle<int>(226, 278, 248, 16)); // a = 218, f = 256
    root.setSize(420, 421);
    EXPECT_EQ(w.getBounds(), juce::Rectangle<int>(0, 0, 420, 421));
    EXPECT_EQ(w.field.getBounds(), juce::Rectangle<int>(86, 188, 248, 16)); // a = 78, f = 166

    auto host = std::make_unique<juce::Component>();
    host->setSize(300, 300);
    auto other = std::make_unique<PresetBar>(theme, store);
    host->addAndMakeVisible(*other);
    other->askName();
    ASSERT_NE(other->saveWindow, nullptr);
    EXPECT_EQ(other->saveWindow->host, host.get());
    host.reset();
    EXPECT_EQ(other->saveWindow->host, nullptr);
    other.reset(); // must not touch the deleted host
}

TEST_F(BarTest, NoParentNoSaveWindow)
{
    PresetBar loose(theme, store);
    loose.askName();
    EXPECT_EQ(loose.saveWindow, nullptr);
}

TEST_F(BarTest, SaveWindowFollowsPaletteChanges)
{
    bar->askName();
    auto& w = window();
    EXPECT_EQ(w.field.findColour(juce::TextEditor::textColourId), theme.palette.fieldText);
    EXPECT_EQ(w.field.findColour(juce::TextEditor::backgroundColourId), juce::Colours::transparentBlack);
    theme.palette = theme.paletteFor(!theme.light);
    (void)ashfen::testing::snapshot(w);
    EXPECT_EQ(w.fieldColour, theme.palette.fieldText);
    EXPECT_EQ(w.field.findColour(juce::TextEditor::textColourId), theme.palette.fieldText);
}
} // namespace
