// The processor's sound held to the plain reference engine of tests/reference/: the same parameter
// values and excite presses into both, the outputs compared as the RMS of their difference relative
// to the reference's RMS, in dB. Every case runs with the wide (AVX2) loops and with the portable
// ones.
#include "plugin/PluginProcessor.h"
#include "reference/Engine.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// A starting value for one parameter, in that parameter's own range; apply in run converts it to 0
// to 1. The id has to exist both in the processor and among the reference's knobs.
struct Set
{
    const char* id;
    float value;
};

// Something that happens at a time: a parameter set; an excite press when id is "hit"; the input
// scaled, stopped or started ("input" with its gain); the effects hold of both cut short to `value` samples ("fxHold").
struct Event
{
    // Turned into a sample number by truncation and applied at the start of the first block that
    // begins there or later. With blocks of 256 at 48 kHz, an event at 0.05 s is due at sample
    // 2400 but takes effect at sample 2560.
    double seconds;
    const char* id;
    // Ignored for "hit".
    float value;
};

// One scripted render. The table rows fill the fields by position, so a new field belongs at the
// end with a default, as strikeLfo has, or every row has to change.
struct Case
{
    const char* name;
    double rate;
    // The largest block; the last one of a render is shorter when the length is not a multiple of
    // it.
    int block;
    // Applied before both sides are prepared. An event at 0.0 s comes after the preparation and
    // before the first block instead.
    std::vector<Set> start;
    // Has to be in time order, because run walks it with one index and an early event listed
    // behind a later one would wait for it. Lists joined through with2 are sorted.
    std::vector<Event> events;
    double seconds; // rendered
    // Sets only the starting gain, 1 or 0; an "input" event can change it later.
    bool input;     // a stereo input (else silence)
    // An upper limit, so a less negative number is looser: -100 dB allows a difference of 1e-5 of
    // the reference's RMS, -75 dB about 1.8e-4.
    double tolerance; // dB, difference RMS relative to the reference's RMS
    const char* why;
    // Counted from 0; -1 leaves the processor's links and the reference's strikeLfo as they were
    // constructed.
    int strikeLfo = -1; // the LFO linked to the excite knob
};

// Stereo test input: two partials per side near band centres, and a decaying click every 50 ms.
float input(int channel, long n, double rate)
{
    // Time comes from the absolute sample number, so the signal is the same for every block size
    // and no phase error builds up.
    const double t = static_cast<double>(n) / rate;
    // The second factor lets only the first 0.5 ms of every 50 ms through, about 24 samples at 48
    // kHz. The exponential falls from 1 to about 0.82 in that time and is then cut to zero.
    const double click = std::exp(-std::fmod(t, 0.05) * 400.0) * (std::fmod(t, 0.05) < 0.0005 ? 1.0 : 0.0);
    // The two sides share no partial, so swapped or wrongly mixed channels show up in the
    // difference. The click is the same on both.
    const double a = channel == 0 ? 0.2 * std::sin(2 * kPi * 411.0 * t) + 0.1 * std::sin(2 * kPi * 1500.0 * t)
                                  : 0.2 * std::sin(2 * kPi * 218.0 * t + 0.3) + 0.1 * std::sin(2 * kPi * 2800.0 * t);
    // The sum stays within 0.2 + 0.1 + 0.4 = 0.7 before the input gain is applied.
    return static_cast<float>(a + 0.4 * click);
}

struct Result
{
    double differenceDb = 0.0, referenceRms = 0.0;
};

// Renders the case through a new processor and a new reference engine, block by block with
// identical input, and compares the two recordings at the end. Nothing carries over between calls,
// so the portable and the wide render start from the same state.
Result run(const Case& c, bool wide)
{
    auto processor = std::make_unique<AshfenProcessor>();
    auto reference = std::make_unique<ashfen::reference::Engine>();
    // Pointers straight into the reference's knobs: a write through the map changes the engine at
    // once, and the engine has to outlive the map.
    std::map<std::string, float*> knobs;
    for (auto& [id, value] : reference->knobs.byId())
        knobs[id] = value;
    // Captured by reference in apply, so an "input" event changes the samples generated from that
    // block on.
    float inputGain = c.input ? 1.0f : 0.0f;

    // The processor keeps each value as its parameter stores it; the reference takes that value.
    const auto apply = [&](const char* id, float value) {
        // The three ids that are not parameters are handled first and return early; the parameter
        // lookup further down would report them as failures.
        if (std::string(id) == "fxHold")
        {
            // The effects hold cut short to `value` samples in both, so its end comes inside a short render.
            processor->engine.fxHold = reference->fxHold = static_cast<int>(value);
            return;
        }
        if (std::string(id) == "input")
        {
            inputGain = value;
            return;
        }
        // The processor's side counts presses while the reference holds a single flag, so two hits
        // in a case should be at least a block apart. The 60 ms between the hits of kHits is far
        // more than the longest block, about 6 ms.
        if (std::string(id) == "hit")
        {
            processor->exciteRequests.fetch_add(1);
            reference->excite = true;
            return;
        }
        auto* param = processor->parameters.getParameter(id);
        // A failed ASSERT returns from this lambda only, so the render goes on without the change
        // and the test is still marked as failed.
        ASSERT_NE(param, nullptr) << id;
        // Without this check, operator[] would add a null pointer for an unknown id, and the
        // assignment below would write through it.
        ASSERT_EQ(knobs.count(id), 1u) << id;
        // Has to come before the load on the next line, or the reference would get the previous
        // value.
        param->setValueNotifyingHost(param->convertTo0to1(value));
        *knobs[id] = processor->parameters.getRawParameterValue(id)->load();
    };
    // In list order, so when an id appears twice the later value wins; with relies on that.
    for (const Set& s : c.start)
        apply(s.id, s.value);

    if (c.strikeLfo >= 0)
    {
        // The processor's links count LFOs from 1 and the reference from 0: a strikeLfo of 2 is
        // stored as 3 here and stays 2 there.
        processor->bank.links["strike"] = c.strikeLfo + 1;
        processor->bank.rebuild();
        reference->strikeLfo = c.strikeLfo;
    }
    processor->setPlayConfigDetails(2, 2, c.rate, c.block);
    processor->prepareToPlay(c.rate, c.block);
    // Chosen before the first block, so the whole render uses one kind of loop.
    processor->engine.useWideLoops(wide);
    reference->prepare(c.rate);

    const long total = static_cast<long>(c.seconds * c.rate);
    juce::AudioBuffer<float> buffer(2, c.block);
    juce::MidiBuffer midi;
    // Both recordings are interleaved left, right. One grows by appending and the other is written
    // by index, and both end with 2 * total values, which the comparison needs to pair them up.
    std::vector<float> got, want(2 * static_cast<size_t>(total));
    std::vector<float> inL(c.block), inR(c.block), outL(c.block), outR(c.block);
    size_t next = 0;
    for (long done = 0; done < total;)
    {
        // Takes every event that is due, so several with the same time are applied before the same
        // block, in list order.
        for (; next < c.events.size() && static_cast<long>(c.events[next].seconds * c.rate) <= done; ++next)
            apply(c.events[next].id, c.events[next].value);
        // For 0.25 s at 48 kHz, 12000 samples give 46 blocks of 256 and a last one of 224.
        const int n = static_cast<int>(std::min<long>(c.block, total - done));
        // The last argument avoids reallocation when the final block is shorter. The old contents
        // need not be kept, as every sample is written below.
        buffer.setSize(2, n, false, false, true);
        for (int j = 0; j < n; ++j)
        {
            inL[j] = inputGain * input(0, done + j, c.rate);
            inR[j] = inputGain * input(1, done + j, c.rate);
            // The processor works in place and overwrites its input, so the reference reads the
            // separate copies in inL and inR.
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
        // The difference is taken in float; one factor is then widened so that the product and the
        // long sum are in double.
        diff += (got[i] - want[i]) * static_cast<double>(got[i] - want[i]);
        ref += want[i] * static_cast<double>(want[i]);
    }
    Result r;
    r.referenceRms = std::sqrt(ref / static_cast<double>(want.size()));
    // Ten times the log of the energy ratio equals twenty times the log of the RMS ratio, as both
    // sums cover the same number of samples. The 1e-30 terms keep zero out of the division and the
    // logarithm: with a reference energy of 1, identical outputs give -300 dB, and two silent ones
    // give 0 dB.
    r.differenceDb = 10.0 * std::log10((diff + 1e-30) / (ref + 1e-30));
    return r;
}

void check(const Case& c)
{
    // EXPECT rather than ASSERT is used below, so a failure with the portable loops does not keep
    // the wide ones from running.
    for (bool wide : {false, true})
    {
        const Result r = run(c, wide);
        // Setting the variable to any value prints the measured figures of passing cases too,
        // which shows how much room a tolerance leaves.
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

// Joins two event lists in time order. The sort is stable, so events at the same time keep their
// order, those of a before those of b.
std::vector<Event> with2(std::vector<Event> a, const std::vector<Event>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    std::stable_sort(a.begin(), a.end(), [](const Event& x, const Event& y) { return x.seconds < y.seconds; });
    return a;
}

// Hits every 60 ms from the excite button.
const std::vector<Event> kHits = {{0.02, "hit", 0}, {0.08, "hit", 0}, {0.14, "hit", 0}, {0.2, "hit", 0}};

// Every band sends, each route twice, with a short delay so its repeats land inside the render.
const std::vector<Set> kSends = {{"radiate", 100}, {"level", 90}, {"dlTime", 0.1f}, {"dlFeedback", 60},
                                 {"send1", 40}, {"route1", 1}, {"send2", 60}, {"route2", 2}, {"send3", 80}, {"route3", 3},
                                 {"send4", 100}, {"route4", 1}, {"send5", 70}, {"route5", 2}, {"send6", 50}, {"route6", 3},
                                 {"send7", 30}, {"route7", 0}, {"send8", 90}, {"route8", 3}, {"send9", 20}, {"route9", 2},
                                 {"send10", 10}, {"route10", 1}};

// Appends b, so its values override those of a for the same id: kSends sets dlTime to 0.1, and a
// case that adds dlTime 0.0 starts at 0.0.
std::vector<Set> with(std::vector<Set> a, const std::vector<Set>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(ReferenceEngine, BankAndOutputFollowTheModel)
{
    // The tolerance follows the signal path: kFloat where rounding does not circulate, around -90
    // dB where the reverb's or the feedback loop carries it round, and -75 dB with osc on.
    const std::vector<Case> cases = {
        {"defaults", 48000, 256, {}, {}, 0.25, true, kFloat, "float rounding only"},
        {"circuit vca, model a", 44100, 7, {{"circuit", 0}, {"level", 100}}, {}, 0.25, true, kFloat, "float rounding only"},
        {"circuit filter, model a", 96000, 256, {{"circuit", 2}, {"damp", 80}}, {}, 0.25, true, kFloat, "float rounding only"},
        {"circuit vca, model b", 48000, 7, {{"circuit", 0}, {"model", 1}}, {}, 0.25, true, kFloat, "double network, float input"},
        {"circuit both, model b", 96000, 1, {{"model", 1}, {"response", 70}}, {}, 0.15, true, kFloat, "double network, float input"},
        {"circuit filter, model b", 44100, 256, {{"circuit", 2}, {"model", 1}, {"damp", 10}}, {}, 0.25, true, kFloat, "double network, float input"},
        {"model a to b to a: crossfades inside switch fades", 48000, 256, {}, {{0.05, "model", 1}, {0.15, "model", 0}}, 0.25, true,
         kFloat, "float rounding only"},
        {"circuit changes in model b", 44100, 7, {{"model", 1}}, {{0.05, "circuit", 2}, {0.12, "circuit", 0}}, 0.25, true, kFloat,
         "double network, float input"},
        {"hits, level 0, scope 0", 48000, 7, {{"level", 0}, {"radiate", 0}, {"response", 0}}, kHits, 0.25, true, kFloat,
         "float rounding only"},
        {"hits, model b, excite 100, scope 100", 96000, 256, {{"level", 0}, {"model", 1}, {"strike", 100}, {"radiate", 100}},
         kHits, 0.25, true, kFloat, "double network, float input"},
        {"strikes from LFO 1 on \"pair\" at 10 Hz", 48000, 256, {{"level", 0}, {"lfo1Shape", 19.0f / 31.0f}, {"lfo1Rate", 0.6747f}},
         {}, 0.25, true, kFloat, "float rounding only", 0},
        {"strikes from LFO 3 on a square, depth -0.3, blocks of 7", 44100, 7,
         {{"level", 5}, {"lfo3Shape", 4.0f / 31.0f}, {"lfo3Rate", 0.62f}, {"lfo3Depth", -0.3f}, {"strike", 90}}, {}, 0.25, true,
         kFloat, "float rounding only", 2},
        {"strikes from a triangle (smooth rises) and the excite button", 96000, 256, {{"level", 0}, {"lfo2Shape", 1.0f / 31.0f}, {"lfo2Rate", 0.6f}, {"model", 1}}, kHits,
         0.25, true, kFloat, "double network, float input", 1},
        {"hits with no input, osc on", 44100, 256, {{"level", 0}, {"osc", 1}, {"resonance", 80}}, kHits, 0.25, false, -75,
         "self-oscillating resonators carry rounding along each ring"},
        {"osc on, off and on again", 48000, 7, {{"level", 100}, {"radiate", 60}, {"resonance", 60}},
         {{0.0, "osc", 1}, {0.1, "osc", 0}, {0.16, "osc", 1}}, 0.25, false, -75, "self-oscillating resonators carry rounding"},
        {"input stops: the bank comes to rest, a hit wakes it", 48000, 256, {{"model", 1}, {"damp", 0}},
         {{0.1, "input", 0}, {0.3, "hit", 0}}, 0.4, true, kFloat, "double network, float input"},
        {"input stops in model a, then starts again", 44100, 7, {{"circuit", 0}}, {{0.08, "input", 0}, {0.25, "input", 1}}, 0.35,
         true, kFloat, "float rounding only"},
        {"osc with input and feedback", 96000, 7, {{"osc", 1}, {"feedback", 40}, {"level", 70}}, {}, 0.15, true, -75,
         "rings and the feedback loop carry rounding"},
        {"feedback 90 and a shift sweep", 44100, 256, {{"feedback", 90}, {"level", 100}, {"radiate", 70}},
         {{0.05, "shift", 7}, {0.1, "shift", -12}, {0.15, "width", 0}, {0.2, "resonance", 100}}, 0.25, true, -90,
         "the feedback loop through tanh carries rounding round it"},
        {"spread odd / even -100", 48000, 256, {{"spread", -100}, {"radiate", 100}}, {}, 0.2, true, kFloat, "float rounding only"},
        {"spread low to high moving", 44100, 7, {{"spreadMode", 1}, {"radiate", 100}}, {{0.02, "spread", 80}, {0.1, "spread", -30}},
         0.2, true, kFloat, "float rounding only"},
        {"spread scattered, mode changed mid-way", 96000, 256, {{"spreadMode", 2}, {"spread", 70}, {"radiate", 100}},
         {{0.1, "spreadMode", 0}}, 0.2, true, kFloat, "float rounding only"},
        {"every route", 48000, 256, kSends, {}, 0.3, true, -90, "the reverb's loop and the delays' glides carry rounding"},
        {"every route, blocks of 7", 44100, 7, kSends, {}, 0.3, true, -90, "the reverb's loop and the delays' glides carry rounding"},
        {"routes switched mid-way: switch fades", 96000, 256, kSends, {{0.08, "route1", 3}, {0.1, "route2", 0}, {0.1, "route7", 2}},
         0.25, true, -90, "the reverb's loop carries rounding"},
        {"sends opened late: the effects start, their returns rise", 44100, 256, {{"radiate", 100}, {"dlTime", 0.05f}},
         {{0.08, "send5", 80}, {0.08, "route5", 3}, {0.1, "send3", 60}, {0.1, "route3", 2}}, 0.3, true, -90,
         "the reverb's loop carries rounding"},
        {"routes closed, the hold runs out: effects cleared once, skipped, started again", 48000, 7, kSends,
         with2({{0.15, "fxHold", 2400}, {0.25, "route1", 1}}, [] {
             // All routes close at 0.1 s. The hold cut at 0.15 s leaves 2400 samples, 50 ms at 48
             // kHz, so it ends near 0.2 s, before route1 opens again at 0.25 s.
             std::vector<Event> off;
             for (const char* id : {"route1", "route2", "route3", "route4", "route5", "route6", "route7", "route8", "route9", "route10"})
                 off.push_back({0.1, id, 0});
             return off;
         }()),
         0.35, true, -90, "the reverb's loop carries rounding"},
        {"the hold runs out to the sample, blocks of 1", 44100, 1, kSends,
         with2({{0.12, "fxHold", 1000}, {0.2, "route2", 2}}, [] {
             // With blocks of 1 every event lands on its own sample. The hold of 1000 samples,
             // about 23 ms, set at 0.12 s is over well before route2 opens at 0.2 s.
             std::vector<Event> off;
             for (const char* id : {"route1", "route2", "route3", "route4", "route5", "route6", "route7", "route8", "route9", "route10"})
                 off.push_back({0.08, id, 0});
             return off;
         }()),
         0.25, true, -90, "the reverb's loop carries rounding"},
        {"the hold runs out on the third chunk of a block of 256", 48000, 256, kSends,
         with2({{0.15, "fxHold", 36}, {0.2, "route2", 2}}, [] {
             // The event at 0.15 s is due at sample 7200 and applied in the block starting at
             // 7424. A hold of 36 samples ends inside that same block, not at its edge.
             std::vector<Event> off;
             for (const char* id : {"route1", "route2", "route3", "route4", "route5", "route6", "route7", "route8", "route9", "route10"})
                 off.push_back({0.08, id, 0});
             return off;
         }()),
         0.25, true, -90, "the reverb's loop carries rounding"},
        {"fx solo and dry/wet moving with the effects running, volume still", 48000, 256, kSends,
         {{0.05, "fxSolo", 1}, {0.1, "fxSolo", 0}, {0.15, "dryWet", 30}}, 0.25, true, -90, "the reverb's loop carries rounding"},
        {"a burst of 60 dB too much: runaway returns clear the effects", 48000, 256, with(kSends, {{"limit", 0}}),
         {{0.05, "input", 1000}, {0.07, "input", 1}}, 0.2, true, -85,
         "the reverb's loop carries rounding, and tanh at levels of hundreds spreads it"},
        {"fx solo on and off", 48000, 7, kSends, {{0.05, "fxSolo", 1}, {0.2, "fxSolo", 0}}, 0.3, true, -90,
         "the reverb's loop carries rounding"},
        {"fx solo from the start, delay synced", 44100, 256, with(kSends, {{"fxSolo", 1}, {"dlSync", 1}, {"dlTime", 0.0f}}), {}, 0.3,
         true, -85, "the reverb's loop carries rounding; the effects alone are heard, so it is all of the signal"},
        {"reverb pitch and returns moving", 48000, 256, with(kSends, {{"rvPitch", 7}, {"rvDecay", 90}, {"rvTone", 95}, {"rvSize", 20}}),
         {{0.1, "dlReturn", 20}, {0.12, "rvTone", 5}, {0.15, "rvReturn", 100}, {0.2, "rvPitch", -5}}, 0.3, true, -90, "the shifter's tanh and loop carry rounding"},
        {"volume -36 to +6 through its smoother", 48000, 7, {{"volume", -36}}, {{0.05, "volume", 6}, {0.15, "volume", 3}}, 0.25, true,
         kFloat, "float rounding only"},
        {"drive full at +6 dB, level 100", 96000, 256, {{"volume", 6}, {"level", 100}, {"radiate", 100}}, {}, 0.2, true, kFloat,
         "float rounding only"},
        {"limiter engaged and releasing", 44100, 256, {{"volume", 6}, {"level", 100}, {"radiate", 100}, {"resonance", 100}},
         {{0.1, "volume", -20}}, 0.3, true, kFloat, "float rounding only"},
        {"limit off: the soft clip alone", 48000, 7, {{"volume", 6}, {"level", 100}, {"radiate", 100}, {"resonance", 100}, {"limit", 0}},
         {}, 0.2, true, kFloat, "float rounding only"},
        {"limit and delay sync switched mid-way (read raw, not glided)", 48000, 256,
         with(kSends, {{"volume", 6}, {"resonance", 90}, {"dlTime", 0.35f}}),
         {{0.08, "limit", 0}, {0.1, "dlSync", 1}, {0.16, "limit", 1}, {0.2, "dlTime", 0.05f}}, 0.3, true, -90,
         "the reverb's loop carries rounding"},
        {"dry/wet moving, channel moving", 96000, 7, {}, {{0.03, "dryWet", 0}, {0.1, "dryWet", 40}, {0.12, "channel", 8.5f}}, 0.2,
         true, kFloat, "float rounding only"},
    };
    // A case that misses its tolerance does not stop the ones after it.
    for (const Case& c : cases)
        check(c);
}

// One busy setting at every rate and block size: model b, osc, feedback, hits, sends on every
// route and a switch fade.
TEST(ReferenceEngine, EveryRateAndBlockSize)
{
    const std::vector<Set> busy = with(kSends, {{"model", 1}, {"osc", 1}, {"feedback", 30}, {"spreadMode", 2}, {"spread", 60}});
    // The merge puts the route change and the volume step between the second and the third hit.
    const std::vector<Event> events = with2(kHits, {{0.1, "route3", 1}, {0.12, "volume", -6}});
    // Three rates, three block sizes and both kinds of loops make 18 renders. The tolerance is the
    // loose -75 dB because osc is on in all of them.
    for (double rate : {44100.0, 48000.0, 96000.0})
        for (int block : {1, 7, 256})
            check({"busy", rate, block, busy, events, 0.2, true, -75, "rings, feedback and the reverb's loop carry rounding"});
}
} // namespace
