// The audio thread processes while the message thread edits LFO links (rebuild()), saves and restores
// the state and moves parameters, as an open editor and a host do. In the normal build this proves the
// audio thread allocates nothing meanwhile and its output stays sane; in a ThreadSanitizer build
// (cmake -DASHFEN_SANITIZE=thread, make check-tsan) it is the data-race check of that sharing.
#include "plugin/PluginProcessor.h"
#include "support/AllocCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <thread>

namespace
{
TEST(Concurrency, AudioThreadRunsWhileTheMessageThreadEditsLinksStateAndParameters)
{
    AshfenProcessor p;
    constexpr int block = 128;
    p.setRateAndBufferSizeDetails(48000.0, block);
    p.prepareToPlay(48000.0, block);

    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0};
    std::atomic<std::size_t> allocations{0};
    std::atomic<bool> bad{false};
    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> buffer(2, block);
            juce::MidiBuffer midi;
            std::size_t count = 0;
            for (long b = 0; !stop || b < 64; ++b)
            {
                for (int i = 0; i < block; ++i)
                {
                    buffer.setSample(0, i, (float)std::sin(0.03 * (double)(b * block + i)) * 0.8f);
                    buffer.setSample(1, i, ((b * block + i) % 300) < 150 ? 0.5f : -0.5f);
                }
                {
                    ashfen::testing::AllocationScope scope;
                    p.processBlock(buffer, midi);
                    if (b >= 2)
                        count += scope.allocations();
                }
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < block; ++i)
                        if (!(std::abs(buffer.getSample(ch, i)) <= 1.5f))
                            bad = true;
                blocks = b + 1;
            }
            allocations = count;
        });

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
    stop = true;
    audio.join();
    EXPECT_FALSE(bad);
    EXPECT_EQ(allocations.load(), 0u) << "over " << blocks.load() << " blocks";
    p.releaseResources();
}
} // namespace
