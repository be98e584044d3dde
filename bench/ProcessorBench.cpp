// Renders through AshfenProcessor::processBlock exactly as a host would and reports the realtime
// factor "rtf": seconds of audio processed per second of CPU time (48 kHz stereo, 256-sample blocks).
#include "plugin/PluginProcessor.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 256;

void set(AshfenProcessor& p, const char* id, float value)
{
    if (auto* param = p.parameters.getParameter(id))
        param->setValueNotifyingHost(param->convertTo0to1(value));
}

// A second of deterministic white noise at -12 dBFS, looped as the input.
const std::vector<float>& noise()
{
    static const std::vector<float> samples = [] {
        std::vector<float> v(static_cast<size_t>(kRate));
        std::uint32_t x = 0x9e3779b9u;
        for (float& s : v)
        {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            s = 0.25f * (static_cast<float>(x & 0xFFFFFFu) / 8388607.5f - 1.0f);
        }
        return v;
    }();
    return samples;
}

struct Rig
{
    std::unique_ptr<AshfenProcessor> processor = std::make_unique<AshfenProcessor>();
    juce::AudioBuffer<float> buffer{2, kBlock};
    juce::MidiBuffer midi;
    size_t position = 0;

    Rig() { processor->prepareToPlay(kRate, kBlock); }

    void block(float inputGain)
    {
        const auto& in = noise();
        for (int c = 0; c < 2; ++c)
        {
            float* d = buffer.getWritePointer(c);
            for (int j = 0; j < kBlock; ++j)
                d[j] = inputGain * in[(position + static_cast<size_t>(j) + static_cast<size_t>(c) * 977) % in.size()];
        }
        position = (position + kBlock) % in.size();
        processor->processBlock(buffer, midi);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }

    void run(double seconds, float inputGain)
    {
        for (int i = 0; i < static_cast<int>(seconds * kRate / kBlock); ++i)
            block(inputGain);
    }
};

void report(benchmark::State& state)
{
    state.counters["rtf"] = benchmark::Counter(static_cast<double>(state.iterations()) * kBlock / kRate,
                                               benchmark::Counter::kIsRate);
}

// Runs blocks of noise with the processor configured by `setup`; `each` runs before every block.
void scenario(benchmark::State& state, const std::function<void(AshfenProcessor&)>& setup,
              const std::function<void(AshfenProcessor&)>& each = {})
{
    Rig rig;
    setup(*rig.processor);
    rig.run(0.5, 1.0f); // past the glides and fades
    for (auto _ : state)
    {
        if (each)
            each(*rig.processor);
        rig.block(1.0f);
    }
    report(state);
}

void defaultState(benchmark::State& state)
{
    scenario(state, [](AshfenProcessor&) {});
}

void allBandsOscFeedback(benchmark::State& state)
{
    scenario(state, [](AshfenProcessor& p) {
        set(p, "radiate", 100.0f);
        set(p, "level", 100.0f);
        set(p, "osc", 1.0f);
        set(p, "feedback", 100.0f);
        set(p, "resonance", 80.0f);
    });
}

void modelB(benchmark::State& state)
{
    scenario(state, [](AshfenProcessor& p) {
        set(p, "model", 1.0f);
        set(p, "radiate", 100.0f);
    });
}

// Both models run while the crossfade is under way; it is held half-way for the measurement.
void modelCrossfade(benchmark::State& state)
{
    scenario(
        state,
        [](AshfenProcessor& p) {
            set(p, "model", 1.0f);
            set(p, "radiate", 100.0f);
        },
        [](AshfenProcessor& p) { p.engine.gates.modelMix = 0.5f; });
}

// Silence after a loud, ringing input: the filters and circuits decay through the subnormal range,
// so a missing denormal flush would show here as a drop.
void silentTailAfterLoudInput(benchmark::State& state)
{
    Rig rig;
    auto& p = *rig.processor;
    set(p, "radiate", 100.0f);
    set(p, "level", 100.0f);
    set(p, "resonance", 100.0f);
    set(p, "damp", 0.0f);
    set(p, "model", 1.0f);
    rig.run(1.0, 4.0f);  // loud enough to hit the limiter and soft clip
    rig.run(20.0, 0.0f); // deep into the tail
    for (auto _ : state)
        rig.block(0.0f);
    report(state);
}
} // namespace

BENCHMARK(defaultState)->Unit(benchmark::kMicrosecond);
BENCHMARK(allBandsOscFeedback)->Unit(benchmark::kMicrosecond);
BENCHMARK(modelB)->Unit(benchmark::kMicrosecond);
BENCHMARK(modelCrossfade)->Unit(benchmark::kMicrosecond);
BENCHMARK(silentTailAfterLoudInput)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
