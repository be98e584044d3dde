// Prints one table of realtime factors (seconds of audio per second of CPU time of this thread)
// of the whole processor, per scenario, sample rate and block size, rendering through
// AshfenProcessor::processBlock as a host would. Run it pinned to one core:
//   taskset -c 2 build/bench/ashfen_rtf [--seconds S] [--repeats N]
// Each cell renders S seconds of audio (default 2) N times (default 3) after a warm-up and keeps
// the fastest run, which is the least disturbed by other work on the machine. --scenario, --rate
// and --block pick single cells.
#include "kit/ui/PresetStore.h"
#include "plugin/Patches.h"
#include "plugin/PluginProcessor.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr double kRates[] = {44100.0, 48000.0, 96000.0, 192000.0};
constexpr int kBlocks[] = {32, 64, 256, 1024};

double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

void set(AshfenProcessor& p, const juce::String& id, float value)
{
    if (auto* param = p.parameters.getParameter(id))
        param->setValueNotifyingHost(param->convertTo0to1(value));
}

// Loads a factory patch as the editor and ashfen-render do, through the preset store, at once.
bool loadFactory(AshfenProcessor& p, const juce::String& name)
{
    mirva::ui::PresetStore store(p.parameters, p.getName());
    ashfen::patches::attach(store, p);
    const int index = store.factoryNames().indexOf(name);
    if (index < 0)
        return false;
    store.loadFactory(index);
    return true;
}

// Drives a processor with looped deterministic white noise at -12 dBFS (times a gain), block by block.
struct Rig
{
    double rate;
    int blockSize;
    std::unique_ptr<AshfenProcessor> processor = std::make_unique<AshfenProcessor>();
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    std::vector<float> noise;
    size_t position = 0;
    std::function<void(AshfenProcessor&)> eachBlock;

    Rig(double sampleRate, int block) : rate(sampleRate), blockSize(block), buffer(2, block)
    {
        noise.resize(static_cast<size_t>(sampleRate));
        std::uint32_t x = 0x9e3779b9u;
        for (float& s : noise)
        {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            s = 0.25f * (static_cast<float>(x & 0xFFFFFFu) / 8388607.5f - 1.0f);
        }
        processor->setRateAndBufferSizeDetails(sampleRate, block);
        processor->prepareToPlay(sampleRate, block);
    }

    void block(float inputGain)
    {
        for (int c = 0; c < 2; ++c)
        {
            float* d = buffer.getWritePointer(c);
            for (int j = 0; j < blockSize; ++j)
                d[j] = inputGain *
                       noise[(position + static_cast<size_t>(j) + static_cast<size_t>(c) * 977) % noise.size()];
        }
        position = (position + static_cast<size_t>(blockSize)) % noise.size();
        if (eachBlock)
            eachBlock(*processor);
        processor->processBlock(buffer, midi);
    }

    long blocksFor(double seconds) const { return std::max(1L, static_cast<long>(seconds * rate / blockSize)); }

    void run(double seconds, float inputGain)
    {
        for (long i = blocksFor(seconds); i > 0; --i)
            block(inputGain);
    }
};

struct Scenario
{
    const char* name;
    // Brings a fresh rig into the measured state; returns false when it cannot.
    std::function<bool(Rig&)> setup;
    float inputGain; // of the measured part
};

// The factory patch: osc on, model b, sends to delay and reverb, LFO strikes.
bool reykjavik(Rig& r)
{
    if (!loadFactory(*r.processor, "reykjavik"))
        return false;
    r.run(0.5, 1.0f); // past the glides and fades
    return true;
}

// Everything that costs: all bands open, osc, feedback 100, every band sending 100 to both
// effects, the reverb's shifter at +12, and both gate models running (the crossfade is held half-way).
bool worstCase(Rig& r)
{
    auto& p = *r.processor;
    set(p, "radiate", 100.0f);
    set(p, "level", 100.0f);
    set(p, "osc", 1.0f);
    set(p, "feedback", 100.0f);
    set(p, "rvPitch", 12.0f);
    set(p, "model", 1.0f);
    for (int band = 0; band < ashfen::kBands; ++band)
    {
        set(p, "send" + juce::String(band + 1), 100.0f);
        set(p, "route" + juce::String(band + 1), 3.0f); // "both"
    }
    r.eachBlock = [](AshfenProcessor& q) { q.engine.gates.modelMix = 0.5f; };
    r.run(0.5, 1.0f);
    return true;
}

bool init(Rig& r)
{
    r.run(0.5, 1.0f);
    return true;
}

// The factory patch after its sends were turned off, with silence in, once the effects hold ran
// out (any live send keeps the effects running; its LFO strikes still play the gates).
bool idleAfterHold(Rig& r)
{
    if (!loadFactory(*r.processor, "reykjavik"))
        return false;
    r.run(1.0, 1.0f);
    for (int band = 0; band < ashfen::kBands; ++band)
        set(*r.processor, "send" + juce::String(band + 1), 0.0f);
    for (double t = 0.0; t < 120.0 && r.processor->engine.fxHold > 0; t += 1.0)
        r.run(1.0, 0.0f);
    r.run(0.5, 0.0f);
    return r.processor->engine.fxHold <= 0;
}

// The measured part on its own, so a profiler can collect only it:
//   valgrind --tool=callgrind --toggle-collect='*renderMeasured*' build/bench/ashfen_rtf ...
__attribute__((noinline)) void renderMeasured(Rig& rig, long blocks, float inputGain)
{
    for (long b = 0; b < blocks; ++b)
        rig.block(inputGain);
}

double measure(const Scenario& s, double rate, int block, double seconds, int repeats, bool& ok)
{
    Rig rig(rate, block);
    ok = s.setup(rig);
    double best = 0.0;
    for (int i = 0; i < repeats; ++i)
    {
        const long blocks = rig.blocksFor(seconds);
        const double start = threadSeconds();
        renderMeasured(rig, blocks, s.inputGain);
        const double cpu = threadSeconds() - start;
        const double audio = static_cast<double>(blocks) * block / rate;
        best = std::max(best, audio / std::max(cpu, 1e-9));
    }
    return best;
}
} // namespace

int main(int argc, char** argv)
{
    double seconds = 2.0;
    int repeats = 3;
    std::string only;
    double onlyRate = 0.0;
    int onlyBlock = 0;
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        if (a == "--seconds" && i + 1 < argc)
            seconds = std::max(0.05, std::atof(argv[++i]));
        else if (a == "--repeats" && i + 1 < argc)
            repeats = std::max(1, std::atoi(argv[++i]));
        else if (a == "--scenario" && i + 1 < argc)
            only = argv[++i];
        else if (a == "--rate" && i + 1 < argc)
            onlyRate = std::atof(argv[++i]);
        else if (a == "--block" && i + 1 < argc)
            onlyBlock = std::atoi(argv[++i]);
        else
        {
            std::fprintf(stderr,
                         "usage: ashfen_rtf [--seconds S] [--repeats N] [--scenario reykjavik|worst|init|idle]\n"
                         "                  [--rate HZ] [--block N]\n");
            return a == "--help" ? 0 : 1;
        }
    }

    juce::ScopedJuceInitialiser_GUI juce;

    const Scenario scenarios[] = {
        {"reykjavik", reykjavik, 1.0f},
        {"worst", worstCase, 1.0f},
        {"init", init, 1.0f},
        {"idle", idleAfterHold, 0.0f},
    };

    std::printf("realtime factor (audio s / CPU s, one thread, stereo); best of %d x %.2f s per cell\n", repeats,
                seconds);
    std::printf("%-10s %8s", "scenario", "rate");
    for (int b : kBlocks)
        std::printf(" %9d", b);
    std::printf("\n");
    for (const auto& s : scenarios)
    {
        if (!only.empty() && only != s.name)
            continue;
        for (double rate : kRates)
        {
            if (onlyRate > 0.0 && rate != onlyRate)
                continue;
            std::printf("%-10s %8.0f", s.name, rate);
            std::fflush(stdout);
            for (int b : kBlocks)
            {
                if (onlyBlock > 0 && b != onlyBlock)
                {
                    std::printf(" %9s", "-");
                    continue;
                }
                bool ok = true;
                const double rtf = measure(s, rate, b, seconds, repeats, ok);
                std::printf(" %8.1f%s", rtf, ok ? " " : "!");
                std::fflush(stdout);
            }
            std::printf("\n");
        }
    }
    std::printf("(! = the scenario's state was not reached)\n");
    return 0;
}
