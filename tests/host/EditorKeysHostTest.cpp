// Keys on a real X server with the built VST3 or LV2 editor open in a host window: the pointer and the
// keyboard are driven through the X server (xdotool, XTEST), as a user drives them, and the host's
// window says which keys reached it. On X11 a click in the plug-in's window gives it the keyboard,
// and keys typed with the pointer over it go to it whichever window has the focus: the keys the
// editor does not use must still arrive at the host.
#include "host/HostFixture.h"
#include "host/HostState.h"

#include <gtest/gtest.h>

namespace juce
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages); // juce_events, not in its headers
}

namespace
{
using ashfen::host::Format;

void runMessages(int ms)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)ms;
    while (juce::Time::getMillisecondCounter() < end)
    {
        for (int i = 0; i < 50 && juce::dispatchNextMessageOnSystemQueue(true); ++i)
        {
        }
        juce::Thread::sleep(1);
    }
}

// The host's window around the plug-in's: it takes every key that reaches it, as a host's
// shortcuts do, and remembers them.
struct HostWindow : juce::Component, juce::KeyListener
{
    juce::StringArray seen;
    bool keyPressed(const juce::KeyPress& key) override
    {
        seen.add(key.getTextDescription());
        return true;
    }
    // JUCE's VST3 host window swallows every key that reaches it, so the host listens in front of it.
    bool keyPressed(const juce::KeyPress& key, juce::Component*) override { return keyPressed(key); }
};

bool xdotool(const juce::StringArray& args)
{
    juce::StringArray command{"xdotool"};
    command.addArray(args);
    juce::ChildProcess p;
    if (!p.start(command))
        return false;
    const bool finished = p.waitForProcessToFinish(5000);
    if (!finished)
        p.kill();
    return finished && p.getExitCode() == 0;
}

class EditorKeysOnX : public ::testing::TestWithParam<Format>
{
protected:
    void SetUp() override
    {
        // It moves the pointer and types: only on the private X server its ctest entry starts.
        if (juce::SystemStats::getEnvironmentVariable("ASHFEN_PRIVATE_X", {}).isEmpty())
            GTEST_SKIP() << "runs on its own X server (ctest host.editor_keys_x)";
        plugin = loader.load(GetParam());
        ASSERT_NE(plugin, nullptr);
        params = ashfen::host::parametersById(*plugin, GetParam());
        plugin->prepareToPlay(48000.0, 256);
        editor.reset(plugin->createEditorIfNeeded());
        ASSERT_NE(editor, nullptr);
        host.addAndMakeVisible(*editor);
        editor->addKeyListener(&host);
        host.setBounds(40, 40, editor->getWidth(), editor->getHeight());
        host.addToDesktop(juce::ComponentPeer::windowHasTitleBar);
        host.setVisible(true);
        host.toFront(true);
        runMessages(400);
    }
    void TearDown() override
    {
        if (editor != nullptr)
        {
            host.removeFromDesktop();
            editor.reset();
            runMessages(20);
        }
        if (plugin != nullptr)
            plugin->releaseResources();
    }

    // A point of the plug-in's 560 x 560 canvas on the screen.
    juce::StringArray at(float x, float y) const
    {
        const float scale = (float)editor->getWidth() / 560.0f;
        const auto p = host.getScreenPosition() + juce::Point<int>(juce::roundToInt(x * scale), juce::roundToInt(y * scale));
        return {"mousemove", "--sync", juce::String(p.x), juce::String(p.y)};
    }

    // Presses `key` on the X server; true when the host's window saw it.
    bool reachesHost(const juce::String& key)
    {
        const int before = host.seen.size();
        EXPECT_TRUE(xdotool({"key", key}));
        runMessages(150);
        return host.seen.size() > before;
    }

    // The LV2 host hears of a change made in the editor through the plug-in's next block.
    float level()
    {
        juce::AudioBuffer<float> buffer(2, 256);
        buffer.clear();
        juce::MidiBuffer midi;
        for (int i = 0; i < 2; ++i)
        {
            plugin->processBlock(buffer, midi);
            runMessages(20);
        }
        return params.at("level")->getValue();
    }

    ashfen::host::PluginLoader loader;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::map<juce::String, juce::AudioProcessorParameter*> params;
    HostWindow host;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

TEST_P(EditorKeysOnX, KeysReachTheHostAfterClicksAndFieldsKeepTheirs)
{
    const char* hostKeys[] = {"space", "ctrl+s", "ctrl+z", "Return", "Escape", "F1", "a"};
    for (auto key : {"space", "ctrl+s"})
        EXPECT_TRUE(reachesHost(key)) << key << " before anything was touched";

    // A drag on the "level" knob's face (canvas 156, 263; 44 x 57).
    const float before = level();
    auto drag = at(178.0f, 283.0f);
    drag.addArray({"mousedown", "1"});
    xdotool(drag);
    runMessages(60);
    xdotool({"mousemove_relative", "--sync", "0", "-30"});
    runMessages(60);
    xdotool({"mouseup", "1"});
    runMessages(150);
    ASSERT_NE(level(), before) << "the drag did not reach the plug-in";
    for (auto key : hostKeys)
        EXPECT_TRUE(reachesHost(key)) << key << " after a knob was dragged";

    // A double click on its value strip opens its field: digits and Return are the field's, a
    // shortcut it does not use still goes to the host.
    auto strip = at(178.0f, 315.0f);
    strip.addArray({"click", "--repeat", "2", "--delay", "80", "1"});
    xdotool(strip);
    runMessages(200);
    const int seen = host.seen.size();
    xdotool({"type", "--delay", "30", "32"});
    runMessages(100);
    EXPECT_EQ(host.seen.size(), seen) << "typed digits reached the host";
    EXPECT_TRUE(reachesHost("ctrl+s")) << "while typing";
    EXPECT_FALSE(reachesHost("Return")) << "the field's own key";
    EXPECT_NEAR(level(), 0.32f, 1e-4f) << "the typed value did not arrive";
    for (auto key : hostKeys)
        EXPECT_TRUE(reachesHost(key)) << key << " after typing ended";
}
// What the host holds follows the editor: a value typed into a knob's field, then the patch bar's
// "reset", which loads "init" through the glide. Afterwards the host holds every default.
TEST_P(EditorKeysOnX, HostSeesAnEditAndAPatchLoadMadeInTheEditor)
{
    // A drag on the "level" knob's face gives the plug-in's window the pointer and the keyboard (and
    // moves the knob); a double click on its value strip opens its field.
    const float before = level();
    for (int attempt = 0; attempt < 3 && level() == before; ++attempt)
    {
        // On a busy machine the first press can land before the window is ready for it.
        auto drag = at(178.0f, 283.0f);
        drag.addArray({"mousedown", "1"});
        xdotool(drag);
        runMessages(60);
        xdotool({"mousemove_relative", "--sync", "0", "-30"});
        runMessages(60);
        xdotool({"mouseup", "1"});
        runMessages(150);
    }
    ASSERT_NE(level(), before) << "the drag did not reach the host";
    auto strip = at(178.0f, 315.0f);
    strip.addArray({"click", "--repeat", "2", "--delay", "80", "1"});
    xdotool(strip);
    runMessages(200);
    xdotool({"type", "--delay", "30", "32"});
    xdotool({"key", "Return"});
    runMessages(100);
    ASSERT_NEAR(level(), 0.32f, 1e-4f) << "the typed value did not reach the host";

    auto reset = at(531.0f, 23.0f); // "reset", at the right end of the patch bar (348, 15; 200 x 16)
    reset.addArray({"click", "1"});
    xdotool(reset);
    const auto atDefault = [this] {
        for (const auto& [id, p] : params)
            if (std::abs(p->getValue() - p->getDefaultValue()) > 1e-4f)
                return false;
        return true;
    };
    for (int i = 0; i < 150 && !atDefault(); ++i)
        level(); // a block and the messages after it, twice: the glide moves on the editor's timer
    for (const auto& [id, p] : params)
        EXPECT_NEAR(p->getValue(), p->getDefaultValue(), 1e-4f) << id;
}

INSTANTIATE_TEST_SUITE_P(Formats, EditorKeysOnX, ::testing::Values(Format::vst3, Format::lv2),
                         [](const auto& info) { return std::string(formatName(info.param)); });
} // namespace
