// The built VST3's editor opened in a desktop window and closed again, 50 times, while another
// thread keeps feeding audio blocks, as a host does when the user toggles the plug-in window.
#include "host/HostFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace juce
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages); // juce_events, not in its headers
}

namespace
{
// Runs the message loop for about `ms` milliseconds, so timers fire and windows get painted.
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

TEST(HostedEditor, OpensAndClosesFiftyTimesWhileAudioRuns)
{
    ashfen::host::PluginLoader loader;
    auto plugin = loader.load(ashfen::host::Format::vst3);
    ASSERT_NE(plugin, nullptr);
    ASSERT_TRUE(plugin->hasEditor());
    plugin->prepareToPlay(48000.0, 256);

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::atomic<bool> finite{true};
    std::thread audio([&] {
        juce::AudioBuffer<float> buffer(2, 256);
        juce::MidiBuffer midi;
        juce::Random random(7);
        while (!stop.load())
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample(ch, i, 0.25f * (random.nextFloat() * 2.0f - 1.0f));
            plugin->processBlock(buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    if (!std::isfinite(buffer.getSample(ch, i)))
                        finite = false;
            ++blocks;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });

    for (int round = 0; round < 50; ++round)
    {
        const int before = blocks.load();
        std::unique_ptr<juce::AudioProcessorEditor> editor(plugin->createEditorIfNeeded());
        ASSERT_NE(editor, nullptr) << "round " << round;
        editor->setVisible(true);
        editor->addToDesktop(juce::ComponentPeer::windowHasTitleBar);
        runMessages(40);
        // The plug-in's own editor at its stored size (784 when nothing was saved), not a generic one.
        EXPECT_EQ(editor->getWidth(), 784) << "round " << round;
        EXPECT_EQ(editor->getHeight(), 784) << "round " << round;
        editor->removeFromDesktop();
        editor.reset();
        runMessages(5);
        // The audio kept running while the window came and went.
        const auto deadline = juce::Time::getMillisecondCounter() + 2000;
        while (blocks.load() == before && juce::Time::getMillisecondCounter() < deadline)
            juce::Thread::sleep(1);
        EXPECT_GT(blocks.load(), before) << "round " << round;
    }

    stop = true;
    audio.join();
    EXPECT_TRUE(finite.load());
    plugin->releaseResources();
}
} // namespace
