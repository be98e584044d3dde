// Keys in a host window that holds the editor, dispatched through the window's peer as the windowing
// system delivers them: the editor takes only what a text field being edited uses, and every other
// key (space for the transport, the host's shortcuts) reaches the host's own window.
#include "ControlFixture.h"

#include "plugin/PluginEditor.h"

namespace
{
using mirva::ui::KnobView;

// Stands for the host's window around the plug-in: its own key handler sees whatever the plug-in
// leaves, and takes it, as a host does with its shortcuts.
struct HostWindow : juce::Component
{
    std::vector<juce::KeyPress> seen;
    bool keyPressed(const juce::KeyPress& key) override
    {
        seen.push_back(key);
        return true;
    }
};

// A key as the X11 peer builds it: with control held the character is the control code.
juce::KeyPress ctrl(char c, bool shift = false)
{
    auto mods = juce::ModifierKeys(juce::ModifierKeys::ctrlModifier | (shift ? juce::ModifierKeys::shiftModifier : 0));
    return juce::KeyPress(c, mods, (juce::juce_wchar)(c - 'a' + 1));
}

juce::KeyPress plain(int code, juce::juce_wchar text = 0) { return juce::KeyPress(code, {}, text); }

struct NamedKey
{
    const char* name;
    juce::KeyPress key;
};

// Keys the editor has no use for outside a text field.
const std::vector<NamedKey>& unusedKeys()
{
    static const std::vector<NamedKey> keys = {
        {"space", plain(' ', ' ')},
        {"ctrl+s", ctrl('s')},
        {"ctrl+z", ctrl('z')},
        {"ctrl+shift+z", ctrl('z', true)},
        {"ctrl+c", ctrl('c')},
        {"return", plain(juce::KeyPress::returnKey)},
        {"escape", plain(juce::KeyPress::escapeKey)},
        {"tab", plain(juce::KeyPress::tabKey)},
        {"delete", plain(juce::KeyPress::deleteKey)},
        {"backspace", plain(juce::KeyPress::backspaceKey)},
        {"left", plain(juce::KeyPress::leftKey)},
        {"up", plain(juce::KeyPress::upKey)},
        {"home", plain(juce::KeyPress::homeKey)},
        {"F1", plain(juce::KeyPress::F1Key)},
        {"a", plain('a', 'a')},
        {"1", plain('1', '1')},
        {"+", plain('+', '+')},
    };
    return keys;
}

struct EditorKeys : ashfen::testing::ControlTest
{
    HostWindow host;
    std::unique_ptr<AshfenEditor> editor;
    juce::int64 time = juce::Time::currentTimeMillis();

    void SetUp() override
    {
        ControlTest::SetUp();
        editor = std::make_unique<AshfenEditor>(processor);
        host.setSize(editor->getWidth(), editor->getHeight());
        host.addAndMakeVisible(*editor);
        host.addToDesktop(juce::ComponentPeer::windowHasTitleBar);
        host.setVisible(true);
        pump();
    }
    void TearDown() override
    {
        host.removeFromDesktop();
        editor.reset();
        ControlTest::TearDown();
    }

    juce::ComponentPeer& peer() { return *host.getPeer(); }

    // A press and release of the left button through the peer, at a point of `c`.
    void click(juce::Component& c, juce::Point<float> at, int dragBy = 0)
    {
        const auto p = host.getLocalPoint(&c, at);
        const auto left = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier);
        const auto none = juce::ModifierKeys();
        using Source = juce::MouseInputSource::InputSourceType;
        peer().handleMouseEvent(Source::mouse, p, none, 0.0f, 0.0f, time += 5);
        peer().handleMouseEvent(Source::mouse, p, left, 0.0f, 0.0f, time += 5);
        if (dragBy != 0)
            peer().handleMouseEvent(Source::mouse, p.translated(0.0f, (float)dragBy), left, 0.0f, 0.0f, time += 30);
        peer().handleMouseEvent(Source::mouse, p.translated(0.0f, (float)dragBy), none, 0.0f, 0.0f, time += 5);
    }

    // The "level" knob, at its place on the canvas.
    KnobView& levelKnob()
    {
        for (auto& k : editor->knobs)
            if (k->getBounds().getPosition() == juce::Point<int>(156, 263) && k->isVisible())
                return *k;
        ADD_FAILURE() << "no level knob";
        return *editor->knobs.front();
    }

    static juce::TextEditor* fieldOf(KnobView& k)
    {
        for (auto* child : k.getChildren())
            if (auto* field = dynamic_cast<juce::TextEditor*>(child))
                return field;
        return nullptr;
    }

    // Sends `key` through the peer; true when the host's window saw it.
    bool reachesHost(const juce::KeyPress& key)
    {
        const auto before = host.seen.size();
        peer().handleKeyPress(key);
        pump();
        return host.seen.size() == before + 1 && host.seen.back() == key;
    }

    // Every parameter's value, to show a key changed nothing.
    std::vector<float> values()
    {
        std::vector<float> v;
        for (auto* p : processor.getParameters())
            v.push_back(p->getValue());
        return v;
    }

    void expectUnusedKeysReachTheHost(const char* state)
    {
        for (const auto& k : unusedKeys())
        {
            const auto before = values();
            EXPECT_TRUE(reachesHost(k.key)) << k.name << " was taken by the editor " << state;
            EXPECT_EQ(values(), before) << k.name << " changed a parameter " << state;
        }
    }
};

TEST_F(EditorKeys, KeysTheEditorDoesNotUseReachTheHost)
{
    ASSERT_NE(host.getPeer(), nullptr);
    expectUnusedKeysReachTheHost("when nothing was touched");

    auto& level = levelKnob();
    click(level, {22.0f, 20.0f});
    expectUnusedKeysReachTheHost("after a click on a knob");
    const float before = processor.parameters.getRawParameterValue("level")->load();
    click(level, {22.0f, 20.0f}, -20);
    EXPECT_GT(processor.parameters.getRawParameterValue("level")->load(), before) << "the drag reached the knob";
    expectUnusedKeysReachTheHost("after a knob was dragged");

    click(*editor->hitButton, {10.0f, 7.0f});
    click(*editor->fxButton, {10.0f, 7.0f});
    EXPECT_EQ(processor.effectsPage.load(), 1) << "the click reached the button";
    expectUnusedKeysReachTheHost("after clicks on buttons");
    click(*editor->fxButton, {10.0f, 7.0f});
}

// A double click on a knob's value strip opens its text field: then the field takes what typing uses
// (and its own editing shortcuts), a host shortcut it has no use for still reaches the host, Return
// commits and Escape cancels, and afterwards keys reach the host again.
TEST_F(EditorKeys, TextFieldBeingEditedKeepsItsKeys)
{
    auto& level = levelKnob();
    auto openField = [&]
    {
        click(level, {22.0f, 52.0f});
        click(level, {22.0f, 52.0f});
        pump();
        return fieldOf(level);
    };

    auto* field = openField();
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(field->hasKeyboardFocus(false));
    const NamedKey typing[] = {
        {"7", plain('7', '7')},          {"space", plain(' ', ' ')}, {"backspace", plain(juce::KeyPress::backspaceKey)},
        {"left", plain(juce::KeyPress::leftKey)}, {"home", plain(juce::KeyPress::homeKey)},
        {"delete", plain(juce::KeyPress::deleteKey)}, {"ctrl+z", ctrl('z')}, {"ctrl+a", ctrl('a')},
        {"3", plain('3', '3')},          {"2", plain('2', '2')},
    };
    for (const auto& k : typing)
        EXPECT_FALSE(reachesHost(k.key)) << k.name << " left the field being edited";
    EXPECT_EQ(field->getText(), "32");
    EXPECT_TRUE(reachesHost(ctrl('s'))) << "a host shortcut the field has no use for";
    EXPECT_TRUE(reachesHost(plain(juce::KeyPress::F1Key)));

    EXPECT_FALSE(reachesHost(plain(juce::KeyPress::returnKey)));
    EXPECT_EQ(fieldOf(level), nullptr);
    EXPECT_FLOAT_EQ(processor.parameters.getRawParameterValue("level")->load(), 32.0f);
    expectUnusedKeysReachTheHost("after typing was committed");

    field = openField();
    ASSERT_NE(field, nullptr);
    EXPECT_FALSE(reachesHost(plain('9', '9')));
    EXPECT_FALSE(reachesHost(plain(juce::KeyPress::escapeKey)));
    EXPECT_EQ(fieldOf(level), nullptr);
    EXPECT_FLOAT_EQ(processor.parameters.getRawParameterValue("level")->load(), 32.0f);
    expectUnusedKeysReachTheHost("after typing was cancelled");
}

// The preset bar's save window: its name field takes the typing, Escape closes the window (with
// shift held it is left to the host), and once it is closed keys reach the host again.
TEST_F(EditorKeys, SaveWindowKeepsItsTypingAndLeavesTheRest)
{
    click(editor->presetBar.saveButton, {17.0f, 8.0f});
    pump();
    ASSERT_NE(editor->presetBar.saveWindow, nullptr);
    auto& window = *editor->presetBar.saveWindow;
    ASSERT_TRUE(window.isVisible());
    EXPECT_TRUE(window.field.hasKeyboardFocus(false));
    for (auto c : juce::String("dusk 2"))
        EXPECT_FALSE(reachesHost(plain((int)c, c))) << (char)c;
    EXPECT_EQ(window.field.getText(), "dusk 2");
    EXPECT_TRUE(reachesHost(ctrl('s')));
    EXPECT_TRUE(reachesHost(juce::KeyPress(juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(reachesHost(plain(juce::KeyPress::escapeKey)));
    EXPECT_FALSE(window.isVisible());
    expectUnusedKeysReachTheHost("after the save window was closed");
}
} // namespace
