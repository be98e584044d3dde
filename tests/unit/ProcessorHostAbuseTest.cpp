// What some hosts do that the format wrappers cannot all survive, straight at the processor: blocks
// larger than the prepared size (JUCE 7.0.5's VST3 wrapper overruns its own buffer on those, so the
// hosted test leaves them to LV2 and to this test), empty blocks and a mono input bus, at every rate.
// The audio calls must stay allocation-free and the output finite and within the soft clipper's 1.5.
#include "plugin/PluginProcessor.h"
#include "support/AllocCounter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
class ProcessorHostAbuse : public ::testing::TestWithParam<double>
{
};

TEST_P(ProcessorHostAbuse, BlocksLargerThanPreparedEmptyBlocksAndMonoInput)
{
    const double rate = GetParam();
    for (const bool mono : {false, true})
    {
        SCOPED_TRACE(mono ? "mono in" : "stereo in");
        AshfenProcessor p;
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(mono ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
        layout.outputBuses.add(juce::AudioChannelSet::stereo());
        ASSERT_TRUE(p.setBusesLayout(layout));
        p.setRateAndBufferSizeDetails(rate, 32);
        p.prepareToPlay(rate, 32);
        for (auto* param : p.getParameters())
            param->setValueNotifyingHost(param->getDefaultValue());

        juce::AudioBuffer<float> buffer(2, 8192);
        juce::MidiBuffer midi;
        const int sizes[] = {0, 32, 33, 1000, 8192, 0, 7, 4096};
        for (int round = 0; round < 3; ++round)
            for (int n : sizes)
            {
                juce::AudioBuffer<float> view(buffer.getArrayOfWritePointers(), 2, n);
                for (int i = 0; i < n; ++i)
                {
                    view.setSample(0, i, (float)std::sin(0.05 * i) * 0.9f);
                    view.setSample(1, i, (i % 100) < 50 ? 1.0f : -1.0f);
                }
                ashfen::testing::AllocationScope scope;
                p.processBlock(view, midi);
                EXPECT_EQ(scope.allocations(), 0u) << "block of " << n;
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < n; ++i)
                    {
                        const float y = view.getSample(ch, i);
                        ASSERT_TRUE(std::isfinite(y) && std::abs(y) <= 1.5f) << y << " in a block of " << n;
                    }
            }
        p.releaseResources();
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, ProcessorHostAbuse,
                         ::testing::Values(22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0),
                         [](const auto& info) { return std::to_string((int)info.param); });
} // namespace
