// Prints one table of realtime factors (seconds of audio per second of CPU time of this thread)
// of the whole processor, per scenario, sample rate and block size, rendering through
// AshfenProcessor::processBlock as a host would. Run it pinned to one core:
//   taskset -c 2 build/bench/ashfen_rtf [--seconds S] [--repeats N]
// The scenarios are the golden renders' (tests/support/Scenarios.h). Each cell renders S seconds
// of audio (default 2) N times (default 3) after a 0.5 s warm-up and keeps the fastest run, which
// is the least disturbed by other work on the machine. --scenario, --rate and --block pick
// single cells; --portable measures the loops built for any x86-64 processor where this one would
// run their AVX2 (and FMA) builds.
#include "tests/support/Scenarios.h"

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

// The measured part on its own, so a profiler can collect only it:
//   valgrind --tool=callgrind --toggle-collect='*renderMeasured*' build/bench/ashfen_rtf ...
__attribute__((noinline)) void renderMeasured(ashfen::scenarios::Rig& rig, long blocks, float inputGain)
{
    for (long b = 0; b < blocks; ++b)
        rig.block(inputGain);
}

bool portable = false;

double measure(const ashfen::scenarios::Scenario& s, double rate, int block, double seconds, int repeats, bool& ok)
{
    ashfen::scenarios::Rig rig(rate, block);
    if (portable)
        rig.processor->engine.useWideLoops(false);
    ok = s.setup(rig);
    rig.run(0.5, s.inputGain); // past the glides and fades
    // The input of every block is drawn before the clock starts, from the rig's generator in its
    // order: a host hands its buffers over filled, so only copying them in is measured.
    const long blocks = rig.blocksFor(seconds);
    std::vector<float> input(static_cast<std::size_t>(blocks) * static_cast<std::size_t>(block) * 2);
    std::size_t next = 0;
    rig.input = [&](juce::AudioBuffer<float>& buffer) {
        for (int c = 0; c < 2; ++c)
            std::memcpy(buffer.getWritePointer(c), input.data() + next + static_cast<std::size_t>(c * block),
                        sizeof(float) * static_cast<std::size_t>(block));
        next += 2 * static_cast<std::size_t>(block);
    };
    double best = 0.0;
    for (int i = 0; i < repeats; ++i)
    {
        for (std::size_t at = 0; at < input.size(); at += 2 * static_cast<std::size_t>(block))
            for (int j = 0; j < block; ++j)
                for (int c = 0; c < 2; ++c)
                    input[at + static_cast<std::size_t>(c * block + j)] = s.inputGain * rig.noise();
        next = 0;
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
        else if (a == "--portable")
            portable = true;
        else
        {
            std::fprintf(stderr,
                         "usage: ashfen_rtf [--seconds S] [--repeats N] [--scenario reykjavik|worst|full|init|idle|rest]\n"
                         "                  [--rate HZ] [--block N] [--portable]\n");
            return a == "--help" ? 0 : 1;
        }
    }

    juce::ScopedJuceInitialiser_GUI juce;

    std::printf("realtime factor (audio s / CPU s, one thread, stereo); best of %d x %.2f s per cell; %s loops\n",
                repeats, seconds,
                !portable && mirva::dsp::wideLoopsAvailable() ? "AVX2+FMA" : "portable");
    // The build measured: a Release and a RelWithDebInfo build should agree (the audio path gets
    // the same optimisation in both).
    juce::String flags = juce::String(ASHFEN_BUILD_FLAGS).trim();
    while (flags.contains("  "))
        flags = flags.replace("  ", " ");
    std::printf("build: %s; flags %s; audio path %s\n", ASHFEN_BUILD_TYPE, flags.toRawUTF8(),
                juce::String(ASHFEN_DSP_FLAGS).isEmpty() ? "the same" : ASHFEN_DSP_FLAGS);
    std::printf("%-10s %8s", "scenario", "rate");
    for (int b : kBlocks)
        std::printf(" %9d", b);
    std::printf("\n");
    for (const auto& s : ashfen::scenarios::kAll)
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
