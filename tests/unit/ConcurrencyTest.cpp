// The audio thread processes while the message thread edits LFO links (rebuild()), saves and restores
// the state and moves parameters, as an open editor and a host do; and while it loads, saves and
// morphs patches and switches palettes, as the preset bar and the title do. In the normal build this
// proves the audio thread allocates nothing meanwhile and its output stays sane; in a ThreadSanitizer
// build (cmake -DASHFEN_SANITIZE=thread, make check-tsan) it is the data-race check of that sharing.
#include "kit/ui/KitLookAndFeel.h"
#include "kit/ui/PresetStore.h"
#include "kit/ui/Theme.h"
#include "plugin/Patches.h"
#include "plugin/PluginProcessor.h"
#include "support/AllocCounter.h"
#include "unit/PresetTestHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <iostream>
#include <random>
#include <thread>

// The framework's hook for running its Linux event loop from outside (its plug-in client declares it
// the same way): the morph's timer ticks are delivered through it.
namespace juce
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

namespace
{
// An audio thread running blocks of 128 at 48 kHz on a sine and a square until stopped, counting
// what it allocates (after its first two blocks) and any sample outside ±1.5.
class AudioThread
{
public:
    static constexpr int kBlock = 128;

    explicit AudioThread(AshfenProcessor& processor) : p(processor)
    {
        p.setRateAndBufferSizeDetails(48000.0, kBlock);
        p.prepareToPlay(48000.0, kBlock);
        thread = std::thread([this] { run(); });
    }
    ~AudioThread() { join(); }

    void join()
    {
        stop = true;
        if (thread.joinable())
            thread.join();
    }

    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0};
    std::atomic<std::size_t> allocations{0};
    std::atomic<bool> bad{false};

private:
    void run()
    {
        juce::AudioBuffer<float> buffer(2, kBlock);
        juce::MidiBuffer midi;
        std::size_t count = 0;
        for (long b = 0; !stop || b < 64; ++b)
        {
            for (int i = 0; i < kBlock; ++i)
            {
                buffer.setSample(0, i, (float)std::sin(0.03 * (double)(b * kBlock + i)) * 0.8f);
                buffer.setSample(1, i, ((b * kBlock + i) % 300) < 150 ? 0.5f : -0.5f);
            }
            {
                ashfen::testing::AllocationScope scope;
                p.processBlock(buffer, midi);
                if (b >= 2)
                    count += scope.allocations();
            }
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < kBlock; ++i)
                    if (!(std::abs(buffer.getSample(ch, i)) <= 1.5f))
                        bad = true;
            blocks = b + 1;
        }
        allocations = count;
    }

    AshfenProcessor& p;
    std::thread thread;
};

TEST(Concurrency, AudioThreadRunsWhileTheMessageThreadEditsLinksStateAndParameters)
{
    AshfenProcessor p;
    AudioThread audio(p);

    std::mt19937 random(20261220);
    const char* knobs[] = {"channel", "strike", "damp", "level", "send3", "dlTime", "rvPitch", "volume", "shift"};
    juce::MemoryBlock state;
    const auto& params = p.getParameters();
    for (int round = 0; round < 400; ++round)
    {
        // Links as the editor edits them: the map, then rebuild().
        p.bank.links[knobs[random() % 9]] = 1 + (int)(random() % 4);
        if (random() % 3 == 0)
            p.bank.links.erase(knobs[random() % 9]);
        p.bank.rebuild();
        auto* param = params[(int)(random() % (unsigned)params.size())];
        param->beginChangeGesture();
        param->setValueNotifyingHost(std::uniform_real_distribution<float>(0.0f, 1.0f)(random));
        param->endChangeGesture();
        if (round % 10 == 0)
            p.getStateInformation(state);
        else if (round % 10 == 5)
            p.setStateInformation(state.getData(), (int)state.getSize());
        if (round % 4 == 0)
            std::this_thread::yield();
    }
    audio.join();
    EXPECT_FALSE(audio.bad);
    EXPECT_EQ(audio.allocations.load(), 0u) << "over " << audio.blocks.load() << " blocks";
    p.releaseResources();
}

// Runs the message loop for about `ms` milliseconds: the morph's timer ticks arrive.
void pump(int ms)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)ms;
    while (juce::Time::getMillisecondCounter() < end)
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
}

// What the preset bar and the title do while audio runs: patches loaded (user files, the factory
// patch, init) inside morphs whose timer ticks glide the parameters, patches saved, a morph cut
// short by the next one, and the light/dark switch with its look-and-feel refresh.
TEST(Concurrency, AudioThreadRunsWhileTheMessageThreadLoadsMorphsSavesAndSwitchesPalettes)
{
    ashfen::testing::TempHome home;
    AshfenProcessor p;
    mirva::ui::PresetStore store(p.parameters, "ashfen");
    ashfen::patches::attach(store, p);
    mirva::ui::Theme theme;
    mirva::ui::KitLookAndFeel look(theme);

    // Two user patches to glide between.
    store.loadFactory(1);
    ASSERT_TRUE(store.save("wet"));
    store.loadInit();
    p.bank.assignmentsFromString("channel:2 volume:1");
    ASSERT_TRUE(store.save("dry"));

    AudioThread audio(p);
    const bool startedLight = theme.light;
    int morphs = 0, switches = 0;
    for (int round = 0; round < 24; ++round)
    {
        switch (round % 4)
        {
        case 0: store.morph([&] { EXPECT_TRUE(store.load("wet")); }); break;
        case 1: store.morph([&] { EXPECT_TRUE(store.load("dry")); }); break;
        case 2: store.morph([&] { store.loadFactory(1); }); break;
        default: store.morph([&] { store.loadInit(); }); break;
        }
        ++morphs;
        // Some morphs run to their end (20 ticks of 16 ms), others are cut short by the next one.
        pump(round % 3 == 0 ? 400 : 40);
        if (round % 12 == 0)
        {
            // The glide runs on timer ticks, which come late on a loaded machine: wait for them
            // (up to 5 s) rather than for a fixed time.
            auto* decay = p.parameters.getRawParameterValue("rvDecay");
            for (int wait = 0; wait < 250 && decay->load() != 80.0f; ++wait)
                pump(20);
            EXPECT_EQ(decay->load(), 80.0f) << "the glide to wet landed";
        }
        if (round % 5 == 0)
            EXPECT_TRUE(store.save("snapshot"));
        if (round % 2 == 0)
        {
            theme.switchLight();
            look.refresh();
            ++switches;
        }
        const auto palette = theme.paletteFor(!theme.light);
        EXPECT_NE(palette.light, theme.light);
    }
    store.morph({}); // lands whatever still glides
    audio.join();

    std::cout << "[ messages ] " << morphs << " morphs, " << switches << " palette switches while the audio thread ran "
              << audio.blocks.load() << " blocks" << std::endl;
    EXPECT_EQ(theme.light, switches % 2 == 0 ? startedLight : !startedLight);
    EXPECT_FALSE(audio.bad);
    EXPECT_EQ(audio.allocations.load(), 0u) << "over " << audio.blocks.load() << " blocks, " << morphs << " morphs";
    p.releaseResources();
}
} // namespace
