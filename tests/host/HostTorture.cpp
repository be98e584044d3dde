// What hosts do to a plug-in, through the built VST3 and LV2 binaries: every common sample rate and
// block size, ragged and oversized blocks, all 70 parameters thrown around every 32 samples, state
// round trips, edits from the message thread while another thread runs the audio, a new rate between
// blocks, and many instances on several threads at once. Every audio call is counted at the C
// allocator and must allocate nothing.
//
// Seeded: the seed is printed at the start of every test; ASHFEN_TORTURE_SEED=N replays a run.
// ASHFEN_SOAK=K multiplies every amount of audio by K (make check-deep runs a long soak).
#include "host/HeapCounter.h"
#include "host/HostFixture.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <random>
#include <sstream>
#include <thread>

namespace
{
using ashfen::host::Format;
using ashfen::host::HeapScope;

constexpr double kRates[] = {22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0};
constexpr int kBlocks[] = {1, 16, 64, 256, 1024, 4096};
constexpr int kParameterPeriod = 32; // samples between two random settings of all 70 parameters
constexpr float kLimit = 1.5f;       // the soft clipper's ceiling

std::uint64_t baseSeed()
{
    static const std::uint64_t seed = []
    {
        if (const char* s = std::getenv("ASHFEN_TORTURE_SEED"))
            return (std::uint64_t)std::strtoull(s, nullptr, 10);
        // The default run (CI) is the same every time; a soak explores new seeds.
        if (std::getenv("ASHFEN_SOAK") == nullptr)
            return (std::uint64_t)20261220;
        return (std::uint64_t)(std::chrono::steady_clock::now().time_since_epoch().count() % 1000000007);
    }();
    return seed;
}

double soak()
{
    if (const char* s = std::getenv("ASHFEN_SOAK"))
        return std::max(0.01, std::atof(s));
    return 1.0;
}

// Each test draws from its own stream, so one test replays alone under a filter.
std::mt19937_64 testRandom()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string(info->test_suite_name()) + "." + info->name();
    std::cout << "[ seed     ] ASHFEN_TORTURE_SEED=" << baseSeed() << " (" << name << ")" << std::endl;
    ::testing::Test::RecordProperty("seed", std::to_string(baseSeed()));
    return std::mt19937_64(baseSeed() ^ std::hash<std::string>{}(name));
}

std::string describe(Format f, double rate, int block)
{
    std::ostringstream s;
    s << formatName(f) << " at " << rate << " Hz, block " << block << ", seed " << baseSeed();
    return s.str();
}

// Hostile but legal input: noise, sines, clicks, DC, full-scale squares, silence and subnormals,
// switching at random every few thousand samples.
class Signal
{
public:
    explicit Signal(std::uint64_t seed) : random(seed) {}

    void fill(juce::AudioBuffer<float>& buffer, int n, double rate)
    {
        for (int i = 0; i < n; ++i)
        {
            if (--left <= 0)
                pick(rate);
            float l = 0.0f, r = 0.0f;
            phase += step;
            if (phase > 1.0)
                phase -= 1.0;
            const float s = (float)std::sin(2.0 * juce::MathConstants<double>::pi * phase);
            switch (kind)
            {
                case 0: l = level * uniform(); r = level * uniform(); break;
                case 1: l = level * s; r = level * s; break;
                case 2: l = r = (random() % 2000 == 0) ? level : 0.0f; break;
                case 3: l = level; r = -level; break;
                case 4: l = r = phase < 0.5 ? level : -level; break;
                case 5: l = r = 1.0e-39f * (float)(random() % 8); break; // subnormal
                default: break;                                            // silence
            }
            buffer.setSample(0, i, l);
            if (buffer.getNumChannels() > 1)
                buffer.setSample(1, i, r);
        }
    }

private:
    void pick(double rate)
    {
        kind = (int)(random() % 7);
        level = std::uniform_real_distribution<float>(0.0f, 1.0f)(random);
        if (random() % 4 == 0)
            level = 1.0f;
        step = std::exp(std::uniform_real_distribution<double>(std::log(20.0), std::log(20000.0))(random)) / rate;
        left = 256 + (int)(random() % 12000);
    }
    float uniform() { return std::uniform_real_distribution<float>(-1.0f, 1.0f)(random); }

    std::mt19937_64 random;
    int kind = 6, left = 0;
    float level = 0.0f;
    double phase = 0.0, step = 0.01;
};

// A random setting for every parameter; the ends of the ranges come up often.
void randomise(const std::vector<juce::AudioProcessorParameter*>& params, std::mt19937_64& random)
{
    for (auto* p : params)
    {
        const auto r = random() % 8;
        p->setValue(r == 0 ? 0.0f : r == 1 ? 1.0f : std::uniform_real_distribution<float>(0.0f, 1.0f)(random));
    }
}

// The first bad sample of a block, described; empty when all are fine.
std::string firstBadSample(const juce::AudioBuffer<float>& buffer, int n)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < n; ++i)
        {
            const float x = buffer.getSample(ch, i);
            const char* what = !std::isfinite(x)                     ? "non-finite"
                               : std::fpclassify(x) == FP_SUBNORMAL ? "subnormal"
                               : std::abs(x) > kLimit               ? "above 1.5"
                                                                    : nullptr;
            if (what != nullptr)
                return std::string(what) + " sample " + std::to_string(x) + " in channel " + std::to_string(ch) +
                       " at " + std::to_string(i);
        }
    return {};
}

// Drives one hosted instance the way a host does and checks every block it gives back.
class Driver
{
public:
    Driver(juce::AudioPluginInstance& instance, Format f, std::uint64_t seed)
        : plugin(instance), format(f), params(ashfen::host::layoutParameters(instance, f)), random(seed),
          signal(seed + 1)
    {
        ashfen::host::excuseFrameworkAllocations();
    }

    void prepare(double newRate, int maxBlock)
    {
        rate = newRate;
        prepared = maxBlock;
        // Only prepareToPlay, as a host calls it: JUCE's VST3 host skips its setupProcessing when the
        // instance already carries the new rate and size, and the plug-in would keep its old maximum.
        plugin.prepareToPlay(rate, maxBlock);
        buffer.setSize(2, std::max(maxBlock, 8192), false, true, false);
        sinceParameters = kParameterPeriod;
        blocksSincePrepare = 0;
    }

    // Runs about `samples` samples in blocks from `nextBlock`; false at the first bad output.
    template <typename NextBlock>
    bool run(long samples, NextBlock nextBlock, bool countAllocations = true)
    {
        for (long done = 0; done < samples;)
        {
            const int n = nextBlock();
            if (automate && sinceParameters >= kParameterPeriod)
            {
                randomise(params, random);
                sinceParameters = 0;
            }
            signal.fill(buffer, n, rate);
            juce::AudioBuffer<float> view(buffer.getArrayOfWritePointers(), 2, n);
            {
                HeapScope heap;
                plugin.processBlock(view, midi);
                // The first blocks after a prepare may set up host-side queues.
                if (countAllocations && blocksSincePrepare >= 2)
                    allocations += heap.allocations();
            }
            ++blocksSincePrepare;
            ++blocks;
            sinceParameters += n;
            done += n;
            auto bad = firstBadSample(view, n);
            if (!bad.empty())
            {
                failure = bad + " after " + std::to_string(blocks) + " blocks";
                return false;
            }
        }
        return true;
    }

    juce::AudioPluginInstance& plugin;
    Format format;
    std::vector<juce::AudioProcessorParameter*> params;
    std::mt19937_64 random;
    Signal signal;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    bool automate = true; // all 70 parameters at random every 32 samples
    double rate = 48000.0;
    int prepared = 512, sinceParameters = 0, blocksSincePrepare = 0;
    long blocks = 0;
    std::size_t allocations = 0;
    std::string failure;
};

class Hosted : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(ashfen::host::heapCounterWorks()); }
    ashfen::host::PluginLoader loader;
};

// ---------------------------------------------------------------------------------------------------
// Every rate × every block size, then ragged blocks, then blocks larger than prepared.

class RatesAndBlocks : public Hosted, public ::testing::WithParamInterface<std::tuple<Format, double>>
{
};

TEST_P(RatesAndBlocks, OutputStaysFiniteBoundedAndAllocationFree)
{
    const auto [format, rate] = GetParam();
    auto random = testRandom();
    auto plugin = loader.load(format, rate, 512);
    ASSERT_NE(plugin, nullptr);
    Driver d(*plugin, format, random());
    ASSERT_EQ(d.params.size(), 70u);
    const long perCase = (long)(0.4 * soak() * rate);

    for (int block : kBlocks)
    {
        d.prepare(rate, block);
        EXPECT_TRUE(d.run(perCase, [&] { return block; })) << describe(format, rate, block) << ": " << d.failure;
        EXPECT_EQ(d.allocations, 0u) << describe(format, rate, block);
        d.allocations = 0;
    }

    // Ragged: every block a different size up to the prepared one.
    d.prepare(rate, 4096);
    std::uniform_int_distribution<int> size(1, 4096);
    std::uniform_int_distribution<int> small(1, 40);
    EXPECT_TRUE(d.run(perCase, [&] { return random() % 2 ? small(random) : size(random); }))
        << describe(format, rate, -1) << ": " << d.failure;
    EXPECT_EQ(d.allocations, 0u) << describe(format, rate, -1) << " (ragged blocks)";

    // Larger than prepared. JUCE 7.0.5's VST3 wrapper copies the host's input into a scratch buffer
    // sized at setupProcessing, so a larger block overruns it before the plug-in is reached: a VST3
    // host must keep to maxSamplesPerBlock, and only the LV2 path (whose wrapper grows its buffer, which
    // allocates) is tried here. The processor's own handling of such blocks is tested in-process.
    if (format == Format::lv2)
    {
        d.prepare(rate, 64);
        const int oversized[] = {65, 256, 4096, 8192};
        int k = 0;
        EXPECT_TRUE(d.run(perCase / 4, [&] { return oversized[k++ % 4]; }, false))
            << describe(format, rate, 8192) << " (larger than the prepared 64): " << d.failure;
    }
    plugin->releaseResources();
}

INSTANTIATE_TEST_SUITE_P(All, RatesAndBlocks,
                         ::testing::Combine(::testing::Values(Format::vst3, Format::lv2), ::testing::ValuesIn(kRates)),
                         [](const auto& info)
                         {
                             return std::string(formatName(std::get<0>(info.param))) + "_" +
                                    std::to_string((int)std::get<1>(info.param));
                         });

// ---------------------------------------------------------------------------------------------------

class PerFormat : public Hosted, public ::testing::WithParamInterface<Format>
{
};

// Minutes of audio with all 70 parameters set at random every 32 samples, in ragged blocks.
TEST_P(PerFormat, AutomationOfEveryParameterForMinutes)
{
    auto random = testRandom();
    auto plugin = loader.load(GetParam(), 48000.0, 512);
    ASSERT_NE(plugin, nullptr);
    Driver d(*plugin, GetParam(), random());
    d.prepare(48000.0, 512);
    const long samples = (long)(60.0 * soak() * 48000.0);
    EXPECT_TRUE(d.run(samples, [&] { return 1 + (int)(random() % 512); })) << describe(GetParam(), 48000, -1)
                                                                            << ": " << d.failure;
    EXPECT_EQ(d.allocations, 0u);
    std::cout << "[ numbers  ] " << formatName(GetParam()) << ": " << samples / 48000.0 << " s of audio, " << d.blocks
              << " blocks, " << samples / kParameterPeriod << " settings of all 70 parameters" << std::endl;
}

// Save, change everything, restore: the same values come back and a second save is byte-identical.
TEST_P(PerFormat, StateRoundTripRestoresValuesAndSavesIdentically)
{
    auto random = testRandom();
    auto plugin = loader.load(GetParam(), 48000.0, 256);
    ASSERT_NE(plugin, nullptr);
    Driver d(*plugin, GetParam(), random());
    d.prepare(48000.0, 256);
    d.automate = false;
    auto values = [&]
    {
        std::vector<float> v;
        for (auto* p : d.params)
            v.push_back(p->getValue());
        return v;
    };
    for (int round = 0; round < 12; ++round)
    {
        SCOPED_TRACE("round " + std::to_string(round) + ", seed " + std::to_string(baseSeed()));
        randomise(d.params, d.random);
        ASSERT_TRUE(d.run(1024, [] { return 256; })) << d.failure; // the values reach the plug-in
        juce::MemoryBlock first;
        plugin->getStateInformation(first);
        // The values as the plug-in holds them (choices and switches snapped), seen through the host.
        plugin->setStateInformation(first.getData(), (int)first.getSize());
        ASSERT_TRUE(d.run(512, [] { return 256; })) << d.failure;
        const auto saved = values();

        randomise(d.params, d.random);
        ASSERT_TRUE(d.run(512, [] { return 256; })) << d.failure;
        plugin->setStateInformation(first.getData(), (int)first.getSize());
        ASSERT_TRUE(d.run(512, [] { return 256; })) << d.failure;

        // Choices, switches and stepped knobs compare by the step they stand for: the host keeps the
        // normalised value it last set where the plug-in's snapped value did not change.
        const auto restored = values();
        const auto expected = ashfen::testing::expectedParameters();
        for (size_t i = 0; i < saved.size(); ++i)
        {
            const auto& e = expected[i];
            const float steps = e.kind == ashfen::testing::Kind::Bool ? 1.0f
                                : e.interval > 0.0f                   ? (e.max - e.min) / e.interval
                                                                      : 0.0f;
            if (steps == 0.0f)
                EXPECT_NEAR(restored[i], saved[i], 1e-6f) << e.id;
            else
                EXPECT_EQ(std::lround(restored[i] * steps), std::lround(saved[i] * steps)) << e.id;
        }
        juce::MemoryBlock second;
        plugin->getStateInformation(second);
        EXPECT_EQ(first.getSize(), second.getSize());
        EXPECT_TRUE(first == second) << "the second save differs from the first";
    }
}

// `prepareToPlay` at another rate and size between blocks, with and without `releaseResources`.
TEST_P(PerFormat, NewRateBetweenBlocks)
{
    auto random = testRandom();
    auto plugin = loader.load(GetParam(), 44100.0, 512);
    ASSERT_NE(plugin, nullptr);
    Driver d(*plugin, GetParam(), random());
    for (int round = 0; round < 24; ++round)
    {
        const double rate = kRates[random() % 6];
        const int block = kBlocks[random() % 6];
        if (random() % 2)
            plugin->releaseResources();
        d.prepare(rate, block);
        EXPECT_TRUE(d.run((long)(0.05 * soak() * rate) + block, [&] { return block; }))
            << describe(GetParam(), rate, block) << " (round " << round << "): " << d.failure;
    }
    EXPECT_EQ(d.allocations, 0u);
}

// The host's message thread edits parameters and saves and restores the state while another thread
// runs the audio; the audio thread allocates nothing and its output stays sane.
TEST_P(PerFormat, MessageThreadEditsWhileAudioRuns)
{
    auto random = testRandom();
    auto plugin = loader.load(GetParam(), 48000.0, 256);
    ASSERT_NE(plugin, nullptr);
    const auto params = ashfen::host::layoutParameters(*plugin, GetParam());
    ASSERT_EQ(params.size(), 70u);
    ashfen::host::excuseFrameworkAllocations();
    plugin->prepareToPlay(48000.0, 256);

    const int minimumBlocks = (int)(2000 * soak());
    const int minimumEdits = (int)(3000 * soak());
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::atomic<std::size_t> audioAllocations{0};
    std::string audioFailure;
    std::thread audio(
        [&, seed = random()]
        {
            Signal signal(seed);
            juce::AudioBuffer<float> buffer(2, 256);
            juce::MidiBuffer midi;
            std::size_t count = 0;
            for (int b = 0; (b < minimumBlocks || !stop) && audioFailure.empty(); ++b)
            {
                signal.fill(buffer, 256, 48000.0);
                {
                    HeapScope heap;
                    plugin->processBlock(buffer, midi);
                    if (b >= 2)
                        count += heap.allocations();
                }
                audioFailure = firstBadSample(buffer, 256);
                blocks = b + 1;
                if (b % 4 == 0)
                    std::this_thread::yield(); // leave the message thread room on a small machine
            }
            audioAllocations = count;
        });

    int edits = 0, stateRounds = 0;
    juce::MemoryBlock state;
    while (edits < minimumEdits || blocks < minimumBlocks)
    {
        auto* p = params[random() % params.size()];
        p->beginChangeGesture();
        p->setValueNotifyingHost(std::uniform_real_distribution<float>(0.0f, 1.0f)(random));
        p->endChangeGesture();
        ++edits;
        if (edits % 64 == 0)
        {
            if (state.isEmpty() || random() % 2)
                plugin->getStateInformation(state);
            else
                plugin->setStateInformation(state.getData(), (int)state.getSize());
            ++stateRounds;
        }
        if (edits % 16 == 0)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
    }
    stop = true;
    audio.join();
    EXPECT_TRUE(audioFailure.empty()) << audioFailure << " (seed " << baseSeed() << ")";
    EXPECT_EQ(audioAllocations.load(), 0u);
    std::cout << "[ numbers  ] " << formatName(GetParam()) << ": " << blocks.load() << " audio blocks against " << edits
              << " parameter edits and " << stateRounds << " state saves or restores" << std::endl;
    plugin->releaseResources();
}

INSTANTIATE_TEST_SUITE_P(Formats, PerFormat, ::testing::Values(Format::vst3, Format::lv2),
                         [](const auto& info) { return std::string(formatName(info.param)); });

// ---------------------------------------------------------------------------------------------------
// Many instances of both formats at once, each thread running its own share. Two twins of each format
// with the same settings and input on different threads must give bit-identical output: any state
// shared between instances shows up as a difference.
TEST_F(Hosted, ManyInstancesOnSeveralThreads)
{
    auto random = testRandom();
    constexpr int kThreads = 4, kPerThread = 5;
    struct Slot
    {
        std::unique_ptr<juce::AudioPluginInstance> plugin;
        std::unique_ptr<Driver> driver;
        int twin = -1; // 0: VST3 twin, 1: LV2 twin
        double hash = 0.0;
    };
    std::vector<std::vector<Slot>> threads(kThreads);
    const std::uint64_t twinSeed = random();
    for (int t = 0; t < kThreads; ++t)
        for (int k = 0; k < kPerThread; ++k)
        {
            Slot s;
            const auto format = (t + k) % 2 == 0 ? Format::vst3 : Format::lv2;
            // Threads 0 and 1 each hold one twin of either format.
            if (t < 2 && k < 2)
                s.twin = format == Format::vst3 ? 0 : 1;
            s.plugin = loader.load(format, 48000.0, 128);
            ASSERT_NE(s.plugin, nullptr) << "instance " << t << "." << k;
            s.driver = std::make_unique<Driver>(*s.plugin, format, s.twin >= 0 ? twinSeed + (std::uint64_t)s.twin : random());
            s.driver->prepare(48000.0, 128);
            threads[(size_t)t].push_back(std::move(s));
        }

    const long samples = (long)(3.0 * soak() * 48000.0);
    std::vector<std::thread> workers;
    std::vector<std::string> failures(kThreads);
    std::vector<std::size_t> allocations(kThreads, 0);
    for (int t = 0; t < kThreads; ++t)
        workers.emplace_back(
            [&, t]
            {
                for (long done = 0; done < samples && failures[(size_t)t].empty(); done += 128)
                    for (auto& s : threads[(size_t)t])
                    {
                        if (!s.driver->run(128, [] { return 128; }))
                        {
                            failures[(size_t)t] = s.driver->failure;
                            break;
                        }
                        for (int ch = 0; ch < 2; ++ch)
                            for (int i = 0; i < 128; ++i)
                                s.hash = s.hash * 0.999 + (double)s.driver->buffer.getSample(ch, i) * (i + 1 + ch);
                    }
                for (auto& s : threads[(size_t)t])
                    allocations[(size_t)t] += s.driver->allocations;
            });
    for (auto& w : workers)
        w.join();

    for (int t = 0; t < kThreads; ++t)
    {
        EXPECT_TRUE(failures[(size_t)t].empty()) << "thread " << t << ": " << failures[(size_t)t];
        EXPECT_EQ(allocations[(size_t)t], 0u) << "thread " << t;
    }
    for (int twin = 0; twin < 2; ++twin)
    {
        std::vector<double> hashes;
        for (auto& list : threads)
            for (auto& s : list)
                if (s.twin == twin)
                    hashes.push_back(s.hash);
        ASSERT_EQ(hashes.size(), 2u);
        EXPECT_EQ(hashes[0], hashes[1]) << (twin == 0 ? "VST3" : "LV2") << " twins differ (seed " << baseSeed() << ")";
    }
    struct rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::cout << "[ numbers  ] " << kThreads * kPerThread << " instances on " << kThreads << " threads, "
              << samples / 48000.0 << " s each; peak resident memory of the test process " << usage.ru_maxrss / 1024
              << " MiB" << std::endl;
}
} // namespace
