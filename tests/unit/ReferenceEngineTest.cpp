// The processor's sound held to the plain reference engine of tests/reference/: the same parameter
// values and excite presses into both, the outputs compared as the RMS of their difference relative
// to the reference's RMS, in dB. Every case runs with the wide (AVX2) loops and with the portable
// ones.
#include "plugin/PluginProcessor.h"
#include "reference/Engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr double kPi = 3.141592653589793;

struct Set
{
    const char* id;
    float value;
};

// Something that happens at a time: a parameter set, or an excite press when id is "hit".
struct Event
{
    double seconds;
    const char* id;
    float value;
};

struct Case
{
    const char* name;
    double rate;
    int block;
    std::vector<Set> start;
    std::vector<Event> events;
    double seconds; // rendered
    bool input;     // a stereo input (else silence)
    double tolerance; // dB, difference RMS relative to the reference's RMS
    const char* why;
};

// Stereo test input: two partials per side near band centres, and a decaying click every 50 ms.
float input(int channel, long n, double rate)
{
    const double t = static_cast<double>(n) / rate;
    const double click = std::exp(-std::fmod(t, 0.05) * 400.0) * (std::fmod(t, 0.05) < 0.0005 ? 1.0 : 0.0);
    const double a = channel == 0 ? 0.2 * std::sin(2 * kPi * 411.0 * t) + 0.1 * std::sin(2 * kPi * 1500.0 * t)
                                  : 0.2 * std::sin(2 * kPi * 218.0 * t + 0.3) + 0.1 * std::sin(2 * kPi * 2800.0 * t);
    return static_cast<float>(a + 0.4 * click);
}

struct Result
{
    double differenceDb = 0.0, referenceRms = 0.0;
};

Result run(const Case& c, bool wide)
{
    auto processor = std::make_unique<AshfenProcessor>();
    auto reference = std::make_unique<ashfen::reference::Engine>();
    std::map<std::string, float*> knobs;
    for (auto& [id, value] : reference->knobs.byId())
        knobs[id] = value;

    // The processor keeps each value as its parameter stores it; the reference takes that value.
    const auto apply = [&](const char* id, float value) {
        if (std::string(id) == "hit")
        {
            processor->exciteRequests.fetch_add(1);
            reference->excite = true;
            return;
        }
        auto* param = processor->parameters.getParameter(id);
        ASSERT_NE(param, nullptr) << id;
        ASSERT_EQ(knobs.count(id), 1u) << id;
        param->setValueNotifyingHost(param->convertTo0to1(value));
        *knobs[id] = processor->parameters.getRawParameterValue(id)->load();
    };
    for (const Set& s : c.start)
        apply(s.id, s.value);

    processor->setPlayConfigDetails(2, 2, c.rate, c.block);
    processor->prepareToPlay(c.rate, c.block);
    processor->engine.useWideLoops(wide);
    reference->prepare(c.rate);

    const long total = static_cast<long>(c.seconds * c.rate);
    juce::AudioBuffer<float> buffer(2, c.block);
    juce::MidiBuffer midi;
    std::vector<float> got, want(2 * static_cast<size_t>(total));
    std::vector<float> inL(c.block), inR(c.block), outL(c.block), outR(c.block);
    size_t next = 0;
    for (long done = 0; done < total;)
    {
        for (; next < c.events.size() && static_cast<long>(c.events[next].seconds * c.rate) <= done; ++next)
            apply(c.events[next].id, c.events[next].value);
        const int n = static_cast<int>(std::min<long>(c.block, total - done));
        buffer.setSize(2, n, false, false, true);
        for (int j = 0; j < n; ++j)
        {
            inL[j] = c.input ? input(0, done + j, c.rate) : 0.0f;
            inR[j] = c.input ? input(1, done + j, c.rate) : 0.0f;
            buffer.setSample(0, j, inL[j]);
            buffer.setSample(1, j, inR[j]);
        }
        processor->processBlock(buffer, midi);
        reference->processBlock(inL.data(), inR.data(), outL.data(), outR.data(), n);
        for (int j = 0; j < n; ++j)
        {
            got.push_back(buffer.getSample(0, j));
            got.push_back(buffer.getSample(1, j));
            want[2 * (done + j)] = outL[j];
            want[2 * (done + j) + 1] = outR[j];
        }
        done += n;
    }

    double diff = 0.0, ref = 0.0;
    for (size_t i = 0; i < want.size(); ++i)
    {
        diff += (got[i] - want[i]) * static_cast<double>(got[i] - want[i]);
        ref += want[i] * static_cast<double>(want[i]);
    }
    Result r;
    r.referenceRms = std::sqrt(ref / static_cast<double>(want.size()));
    r.differenceDb = 10.0 * std::log10((diff + 1e-30) / (ref + 1e-30));
    return r;
}

void check(const Case& c)
{
    for (bool wide : {false, true})
    {
        const Result r = run(c, wide);
        if (std::getenv("ASHFEN_REFERENCE_VERBOSE"))
            std::printf("%-45s %6.0f %4d %s %7.1f dB (rms %.4f)\n", c.name, c.rate, c.block, wide ? "wide" : "port", r.differenceDb, r.referenceRms);
        EXPECT_GT(r.referenceRms, 1e-4) << c.name << ": the case must make sound";
        EXPECT_LE(r.differenceDb, c.tolerance)
            << c.name << (wide ? " (wide loops)" : " (portable loops)") << " at " << c.rate << " Hz, blocks of "
            << c.block << ": " << c.why;
    }
}

// Float arithmetic in a different order (the engine's lanes, fused multiply-adds, cached
// coefficients) leaves differences near the float noise floor, about -120 dB for a plain path.
constexpr double kFloat = -100.0;

TEST(ReferenceEngine, BankAndOutputFollowTheModel)
{
    const std::vector<Case> cases = {
        {"defaults", 48000, 256, {}, {}, 0.25, true, kFloat, "float rounding only"},
    };
    for (const Case& c : cases)
        check(c);
}
} // namespace
