// Realtime factor ("rtf": seconds of audio per second of CPU, 48 kHz stereo, 256-sample blocks)
// of the processor with its effects busy: every band routed with the sends up, feedback near the
// top, the reverb shifting an octave with a long decay; the factory patch's values; and the same
// patch once the effects hold has run out (the effects are skipped) against while it still runs;
// and each effect alone.
#include "engine/CloudReverb.h"
#include "engine/TapeDelay.h"
#include "plugin/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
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

class Rig
{
public:
    Rig()
    {
        processor->prepareToPlay(kRate, kBlock);
        input.resize(static_cast<size_t>(kRate));
        std::uint32_t x = 0x1234567u;
        for (float& s : input) // white noise at -12 dBFS
        {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            s = 0.25f * (static_cast<float>(x & 0xFFFFFFu) / 8388607.5f - 1.0f);
        }
    }

    void block()
    {
        for (int c = 0; c < 2; ++c)
        {
            float* d = buffer.getWritePointer(c);
            for (int j = 0; j < kBlock; ++j)
                d[j] = input[(position + static_cast<size_t>(j) + static_cast<size_t>(c) * 977) % input.size()];
        }
        position = (position + kBlock) % input.size();
        processor->processBlock(buffer, midi);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }

    void run(double seconds)
    {
        for (int i = 0; i < static_cast<int>(seconds * kRate / kBlock); ++i)
            block();
    }

    std::unique_ptr<AshfenProcessor> processor = std::make_unique<AshfenProcessor>();

private:
    juce::AudioBuffer<float> buffer{2, kBlock};
    juce::MidiBuffer midi;
    std::vector<float> input;
    size_t position = 0;
};

void measure(benchmark::State& state, Rig& rig, const std::function<void(AshfenProcessor&)>& each = {})
{
    for (auto _ : state)
    {
        if (each)
            each(*rig.processor);
        rig.block();
    }
    state.counters["rtf"] = benchmark::Counter(static_cast<double>(state.iterations()) * kBlock / kRate,
                                               benchmark::Counter::kIsRate);
}

// Every band open and routed ("delay", "reverb", "both" in turn) at full send; feedback near the
// top, worn tape, the longest decay, and the reverb pitch from the argument.
void effectsEverythingRouted(benchmark::State& state)
{
    Rig rig;
    auto& p = *rig.processor;
    set(p, "radiate", 100.0f);
    set(p, "level", 100.0f);
    for (int band = 1; band <= 10; ++band)
    {
        const auto n = juce::String(band);
        set(p, ("send" + n).toRawUTF8(), 100.0f);
        set(p, ("route" + n).toRawUTF8(), static_cast<float>((band - 1) % 3 + 1));
    }
    set(p, "dlFeedback", 95.0f);
    set(p, "dlWear", 100.0f);
    set(p, "dlFilter", -40.0f);
    set(p, "rvSize", 100.0f);
    set(p, "rvDecay", 100.0f);
    set(p, "rvPitch", static_cast<float>(state.range(0)));
    rig.run(1.0);
    measure(state, rig);
}

// The factory patch's 66 values exactly as its text writes them, set through the parameters
// (its LFO links are the preset store's business and are not made here).
const std::pair<const char*, float> kFactory[] = {
    {"channel", 5.0f}, {"circuit", 1.0f}, {"damp", 46.79999923706055f}, {"dlFeedback", 87.60000610351562f},
    {"dlFilter", 32.4000129699707f}, {"dlReturn", 81.40000152587891f}, {"dlSync", 1.0f},
    {"dlTime", 0.7080000042915344f}, {"dlWear", 92.40000152587891f}, {"dryWet", 100.0f},
    {"feedback", 26.80000114440918f}, {"fxSolo", 0.0f}, {"level", 0.0f}, {"lfo1Depth", 1.0f},
    {"lfo1Rate", 0.6159999966621399f}, {"lfo1Shape", 0.8020000457763672f}, {"lfo1Sync", 1.0f},
    {"lfo2Depth", 1.0f}, {"lfo2Rate", 0.1259999871253967f}, {"lfo2Shape", 0.0f}, {"lfo2Sync", 0.0f},
    {"lfo3Depth", 1.0f}, {"lfo3Rate", 0.6359999775886536f}, {"lfo3Shape", 0.5820000171661377f},
    {"lfo3Sync", 1.0f}, {"lfo4Depth", 1.0f}, {"lfo4Rate", 0.449999988079071f},
    {"lfo4Shape", 0.5640000104904175f}, {"lfo4Sync", 0.0f}, {"limit", 0.0f}, {"model", 1.0f},
    {"osc", 1.0f}, {"radiate", 0.0f}, {"resonance", 19.59999656677246f}, {"response", 25.60000419616699f},
    {"route1", 0.0f}, {"route10", 0.0f}, {"route2", 0.0f}, {"route3", 1.0f}, {"route4", 0.0f},
    {"route5", 2.0f}, {"route6", 0.0f}, {"route7", 1.0f}, {"route8", 2.0f}, {"route9", 2.0f},
    {"rvDecay", 80.0f}, {"rvPitch", 12.0f}, {"rvReturn", 79.59999847412109f}, {"rvSize", 83.40000152587891f},
    {"rvTone", 62.80000305175781f}, {"send1", 0.0f}, {"send10", 0.0f}, {"send2", 0.0f},
    {"send3", 85.36272430419922f}, {"send4", 0.0f}, {"send5", 84.83258819580078f}, {"send6", 0.0f},
    {"send7", 90.15066528320312f}, {"send8", 85.56919097900391f}, {"send9", 89.89118194580078f},
    {"shift", -1.536000967025757f}, {"spread", 100.0f}, {"spreadMode", 2.0f}, {"strike", 100.0f},
    {"volume", 3.576278686523438e-7f}, {"width", 5.599997043609619f},
};

void factoryPatch(Rig& rig)
{
    for (const auto& [id, value] : kFactory)
        set(*rig.processor, id, value);
}

void factoryPatchValues(benchmark::State& state)
{
    Rig rig;
    factoryPatch(rig);
    rig.run(1.0);
    measure(state, rig);
}

// The factory patch with every send closed: while the 45 s hold runs the effects still cost
// their share (the hold is topped up before each block); once it has run out they are skipped.
void factorySendsClosed(benchmark::State& state)
{
    const bool holding = state.range(0) != 0;
    Rig rig;
    factoryPatch(rig);
    for (int band = 1; band <= 10; ++band)
        set(*rig.processor, ("send" + juce::String(band)).toRawUTF8(), 0.0f);
    rig.run(1.0);
    if (!holding)
        rig.run(46.0);
    measure(state, rig, [holding](AshfenProcessor& p) {
        if (holding)
            p.engine.fxHold = static_cast<int>(kRate * 45.0);
    });
    state.SetLabel(holding ? "hold running" : "hold run out");
}
// One effect alone on noise, in 12-sample chunks (48 kHz) as the engine hands them over: the
// share each costs inside the engine.
template <typename Set, typename Chunk>
void unit(benchmark::State& state, Set set, Chunk chunkOf)
{
    std::vector<float> left(kBlock), right(kBlock);
    std::uint32_t x = 0x2468aceu;
    for (int j = 0; j < kBlock; ++j)
    {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        left[static_cast<size_t>(j)] = 0.25f * (static_cast<float>(x & 0xFFFFFFu) / 8388607.5f - 1.0f);
        right[static_cast<size_t>(j)] = -left[static_cast<size_t>(j)];
    }
    float outL[kBlock], outR[kBlock];
    for (auto _ : state)
    {
        for (int chunk = 0; chunk < kBlock; chunk += 12)
        {
            set();
            chunkOf(&left[static_cast<size_t>(chunk)], &right[static_cast<size_t>(chunk)], outL + chunk, outR + chunk,
                    std::min(12, kBlock - chunk));
        }
        benchmark::DoNotOptimize(outL);
        benchmark::DoNotOptimize(outR);
    }
    state.counters["rtf"] = benchmark::Counter(static_cast<double>(state.iterations()) * kBlock / kRate,
                                               benchmark::Counter::kIsRate);
}

void tapeDelayAlone(benchmark::State& state)
{
    ashfen::fx::TapeDelay d;
    d.prepare(kRate);
    const float wear = static_cast<float>(state.range(0)) / 100.0f;
    unit(
        state, [&] { d.set(0.3f, 0.95f, wear, 0.3f); },
        [&](const float* inL, const float* inR, float* outL, float* outR, int n) {
            ashfen::fx::TapeDelay::Motion m;
            float modL[ashfen::fx::TapeDelay::kMaxBlock], modR[ashfen::fx::TapeDelay::kMaxBlock];
            d.advance(n, m);
            d.modulate(m, n, modL, modR);
            d.step(inL, inR, modL, modR, m, outL, outR, n);
        });
}

void cloudReverbAlone(benchmark::State& state)
{
    ashfen::fx::CloudReverb r;
    r.prepare(kRate);
    const int pitch = static_cast<int>(state.range(0));
    unit(
        state, [&] { r.set(0.8f, 1.0f, 0.6f, pitch); },
        [&](const float* inL, const float* inR, float* outL, float* outR, int n) {
            r.processBlock(inL, inR, outL, outR, n);
        });
}
} // namespace

BENCHMARK(tapeDelayAlone)->ArgName("wear")->Arg(0)->Arg(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(cloudReverbAlone)->ArgName("rvPitch")->Arg(0)->Arg(12)->Unit(benchmark::kMicrosecond);
BENCHMARK(effectsEverythingRouted)->ArgName("rvPitch")->Arg(-12)->Arg(0)->Arg(12)->Unit(benchmark::kMicrosecond);
BENCHMARK(factoryPatchValues)->Unit(benchmark::kMicrosecond);
BENCHMARK(factorySendsClosed)->ArgName("holding")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
