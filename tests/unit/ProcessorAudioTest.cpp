// The processor's audio side: chunking, buses, excite, the switch fade on the rendered signal,
// and robustness (bad input, parameter extremes, rates, block sizes) with no allocation.
#include "plugin/PluginProcessor.h"

#include "engine/BandFilters.h"
#include "support/AllocCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace
{
constexpr double kPi = 3.141592653589793;

float sine(long n, double rate, double hz = 220.0, double amp = 0.3)
{
    return static_cast<float>(amp * std::sin(2.0 * kPi * hz * static_cast<double>(n) / rate));
}

void set(AshfenProcessor& p, const juce::String& id, float value)
{
    auto* param = p.parameters.getParameter(id);
    ASSERT_NE(param, nullptr) << id;
    param->setValueNotifyingHost(param->convertTo0to1(value));
}

// Renders `samples` in blocks of `block`, input from `in`, both channels; returns L and R.
struct Render
{
    std::vector<float> l, r;
    size_t allocations = 0;
};

Render render(AshfenProcessor& p, long samples, int block, const std::function<float(long)>& in, long start = 0,
              int channels = 2)
{
    Render out;
    juce::AudioBuffer<float> buffer(channels, std::max(block, 1));
    juce::MidiBuffer midi;
    for (long done = 0; done < samples;)
    {
        const int n = static_cast<int>(std::min<long>(block, samples - done));
        buffer.setSize(channels, n, false, false, true);
        for (int c = 0; c < channels; ++c)
            for (int j = 0; j < n; ++j)
                buffer.setSample(c, j, in(start + done + j));
        {
            ashfen::testing::AllocationScope scope;
            p.processBlock(buffer, midi);
            out.allocations += scope.allocations();
        }
        for (int j = 0; j < n; ++j)
        {
            out.l.push_back(buffer.getSample(0, j));
            out.r.push_back(channels > 1 ? buffer.getSample(1, j) : 0.0f);
        }
        done += n;
    }
    return out;
}

TEST(ProcessorAudio, ChunksOfAboutOneMillisecond)
{
    struct Case
    {
        double rate;
        int interval;
    };
    const Case cases[] = {{22050.0, 6}, {44100.0, 11}, {48000.0, 12}, {96000.0, 24}, {192000.0, 48}, {384000.0, 64}};
    for (const Case& c : cases)
    {
        AshfenProcessor p;
        p.prepareToPlay(c.rate, 512);
        EXPECT_EQ(p.engine.controlInterval, c.interval) << c.rate;

        // One 512-sample block: each chunk draws twice from LFO 1's generator (drift, noise) at this
        // slow rate, so the draws count the chunks; the phase moves by the block's duration.
        const auto before = p.bank.random[0];
        const double phase0 = p.bank.phase[0];
        const auto r = render(p, 512, 512, [](long) { return 0.0f; });
        EXPECT_EQ(r.allocations, 0u);
        const int chunks = (512 + c.interval - 1) / c.interval; // 42 of 12 and one of 8 at 48 kHz
        auto expected = before;
        for (int k = 0; k < 2 * chunks; ++k)
            expected.draw();
        EXPECT_EQ(p.bank.random[0].state, expected.state) << c.rate;
        const double hz = 0.02 * std::pow(10000.0, 0.34); // LFO 1's default rate
        EXPECT_NEAR(p.bank.phase[0], std::fmod(phase0 + 512.0 / c.rate * hz, 1.0), 1e-9) << c.rate;
    }
}

TEST(ProcessorAudio, MonoInputFeedsBothSidesAndMonoOutputGetsTheLeft)
{
    // Spread places the bands, so L and R differ; a mono input must still reach both sides.
    auto configure = [](AshfenProcessor& p) {
        p.prepareToPlay(48000.0, 256);
        set(p, "spread", 100.0f);
        set(p, "radiate", 100.0f);
        set(p, "level", 100.0f);
    };
    AshfenProcessor stereo, mono;
    configure(stereo);
    configure(mono);
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(juce::AudioChannelSet::mono());
    layout.outputBuses.add(juce::AudioChannelSet::stereo());
    ASSERT_TRUE(mono.setBusesLayout(layout));
    mono.prepareToPlay(48000.0, 256);

    const auto in = [](long n) { return sine(n, 48000.0, 411.0); };
    const auto a = render(stereo, 9728, 256, in);
    // Mono in, stereo out: the host's buffer has two channels, the second holds no input.
    Render b;
    {
        juce::AudioBuffer<float> buffer(2, 256);
        juce::MidiBuffer midi;
        for (long done = 0; done < 9728; done += 256)
        {
            for (int j = 0; j < 256; ++j)
            {
                buffer.setSample(0, j, in(done + j));
                buffer.setSample(1, j, 12345.0f); // garbage the processor must not read
            }
            mono.processBlock(buffer, midi);
            for (int j = 0; j < 256; ++j)
            {
                b.l.push_back(buffer.getSample(0, j));
                b.r.push_back(buffer.getSample(1, j));
            }
        }
    }
    ASSERT_EQ(a.l.size(), b.l.size());
    for (size_t i = 0; i < a.l.size(); ++i)
    {
        ASSERT_EQ(a.l[i], b.l[i]) << i;
        ASSERT_EQ(a.r[i], b.r[i]) << i;
    }
    float difference = 0.0f;
    for (size_t i = 0; i < a.l.size(); ++i)
        difference = std::max(difference, std::fabs(a.l[i] - a.r[i]));
    EXPECT_GT(difference, 0.01f);

    // A one-channel buffer is a mono output: it gets the left result.
    AshfenProcessor single;
    configure(single);
    const auto c = render(single, 9728, 256, in, 0, 1);
    for (size_t i = 0; i < a.l.size(); ++i)
        ASSERT_EQ(c.l[i], a.l[i]) << i;
}

TEST(ProcessorAudio, ExtraChannelsAreCleared)
{
    AshfenProcessor p;
    p.prepareToPlay(48000.0, 64);
    juce::AudioBuffer<float> buffer(4, 64);
    for (int c = 0; c < 4; ++c)
        for (int j = 0; j < 64; ++j)
            buffer.setSample(c, j, 0.5f);
    juce::MidiBuffer midi;
    p.processBlock(buffer, midi);
    for (int c = 2; c < 4; ++c)
        for (int j = 0; j < 64; ++j)
            ASSERT_EQ(buffer.getSample(c, j), 0.0f);
}

TEST(ProcessorAudio, ExcitePressesLandOneHitInTheNextBlock)
{
    AshfenProcessor p;
    p.prepareToPlay(48000.0, 512);
    set(p, "level", 0.0f);
    set(p, "radiate", 0.0f);
    set(p, "channel", 5.0f);
    set(p, "response", 25.0f); // hold round((0.006 + 0.0125) / 0.25 ms) = 74 chunks
    render(p, 48000, 512, [](long) { return 0.0f; });
    const auto& envelopes = p.engine.gates.envelopes;
    EXPECT_EQ(envelopes.hold[4], 0);

    p.exciteRequests.fetch_add(3);
    render(p, 512, 512, [](long) { return 0.0f; });
    EXPECT_FLOAT_EQ(envelopes.hitLevel[4], 0.7f); // the "excite" knob's default, 70
    EXPECT_EQ(envelopes.hold[4], 74 - 43);        // struck in the first of the block's 43 chunks only
    render(p, 512, 512, [](long) { return 0.0f; });
    EXPECT_EQ(envelopes.hold[4], 0); // no new presses, no new hit
    EXPECT_GT(p.engine.gateLevels[4].load(), 0.0f);
    EXPECT_EQ(p.engine.gateLevels[3].load(), 0.0f);
}

// Recovers the DC blocker's input from its output and its memories before the first sample.
std::vector<float> undoDcBlocker(const std::vector<float>& out, size_t from, float in0, float out0)
{
    std::vector<float> y;
    float prevIn = in0, prevOut = out0;
    for (size_t i = from; i < out.size(); ++i)
    {
        y.push_back(out[i] - 0.9995f * prevOut + prevIn);
        prevIn = y.back();
        prevOut = out[i];
    }
    return y;
}

TEST(ProcessorAudio, SwitchChangeFadesTheWetPathOutSwitchesAndFadesBackIn)
{
    struct Case
    {
        const char* id;
        float value;
        bool sameSound; // a route with no send leaves the sound as it was; a model change does not
    };
    const Case cases[] = {{"route3", 2.0f, true}, {"model", 1.0f, false}};
    constexpr double rate = 48000.0;
    for (const Case& c : cases)
    {
        auto configure = [](AshfenProcessor& p) {
            p.prepareToPlay(rate, 12);
            set(p, "level", 100.0f);
            set(p, "radiate", 100.0f);
            set(p, "limit", 0.0f);
        };
        AshfenProcessor changed, steady;
        configure(changed);
        configure(steady);
        const auto in = [](long n) { return sine(n, rate, 411.0); };
        render(changed, 24000, 12, in);
        render(steady, 24000, 12, in);

        // One chunk per block, so the latched value can be read between chunks.
        const auto* source = changed.parameters.getRawParameterValue(c.id);
        const float before = changed.bank.glide.current(source);
        set(changed, c.id, c.value);
        const float in0 = changed.engine.dc[0].in, out0 = changed.engine.dc[0].out;
        std::vector<float> a, b, seen, mix;
        for (int k = 0; k < 40; ++k)
        {
            const auto ra = render(changed, 12, 12, in, 24000 + 12L * k);
            const auto rb = render(steady, 12, 12, in, 24000 + 12L * k);
            a.insert(a.end(), ra.l.begin(), ra.l.end());
            b.insert(b.end(), rb.l.begin(), rb.l.end());
            seen.push_back(changed.bank.glide.current(source));
            mix.push_back(changed.engine.gates.modelMix);
        }
        const auto ya = undoDcBlocker(a, 0, in0, out0);
        const auto yb = undoDcBlocker(b, 0, in0, out0);

        // 3 ms = 144 samples down to silence, the switch, 144 samples back up; smoothstep of the ramp.
        const int checked = c.sameSound ? 12 * 40 : 144;
        for (int i = 0; i < checked; ++i)
        {
            const int chunk = i / 12, j = i % 12;
            float g;
            if (chunk < 12)
                g = 1.0f - (chunk + (j + 1) / 12.0f) / 12.0f;
            else if (chunk < 24)
                g = (chunk - 12 + (j + 1) / 12.0f) / 12.0f;
            else
                g = 1.0f;
            g = std::clamp(g, 0.0f, 1.0f);
            const float shaped = g * g * (3.0f - 2.0f * g);
            ASSERT_NEAR(ya[i], yb[i] * shaped, 1e-4f + 1e-3f * std::fabs(yb[i])) << c.id << " sample " << i;
        }
        EXPECT_NEAR(ya[143], 0.0f, 1e-6f) << c.id; // silent at the end of the fade-out
        for (int k = 0; k < 12; ++k)
        {
            EXPECT_EQ(seen[k], before) << c.id << " " << k; // the old value until the silent moment
            EXPECT_EQ(mix[k], 0.0f) << c.id << " " << k;
        }
        for (int k = 12; k < 40; ++k)
            EXPECT_EQ(seen[k], c.value) << c.id << " " << k;
        if (!c.sameSound)
        {
            EXPECT_GT(mix[12], 0.0f); // model b starts with the fade-in
            float peak = 0.0f;
            for (int i = 24 * 12; i < 40 * 12; ++i)
                peak = std::max(peak, std::fabs(ya[i]));
            EXPECT_GT(peak, 0.01f); // and is heard once the fade is over
        }
    }
}

TEST(ProcessorAudio, SwitchFadeLeavesTheDryPathAlone)
{
    // Gates shut: the output is the dry half only, and a model change must not touch it.
    auto configure = [](AshfenProcessor& p) {
        p.prepareToPlay(48000.0, 64);
        set(p, "level", 0.0f);
        set(p, "dryWet", 50.0f);
    };
    AshfenProcessor changed, steady;
    configure(changed);
    configure(steady);
    const auto in = [](long n) { return sine(n, 48000.0); };
    render(changed, 4800, 64, in);
    render(steady, 4800, 64, in);
    set(changed, "circuit", 0.0f);
    set(changed, "route5", 1.0f);
    const auto a = render(changed, 4800, 64, in, 4800);
    const auto b = render(steady, 4800, 64, in, 4800);
    for (size_t i = 0; i < a.l.size(); ++i)
        ASSERT_EQ(a.l[i], b.l[i]) << i;
    EXPECT_EQ(changed.bank.glide.current(changed.parameters.getRawParameterValue("route5")), 1.0f);
}

TEST(ProcessorAudio, ZeroLengthBlockDoesNothing)
{
    AshfenProcessor p;
    p.prepareToPlay(48000.0, 64);
    const auto phase = p.bank.phase[0];
    juce::AudioBuffer<float> buffer(2, 0);
    juce::MidiBuffer midi;
    ashfen::testing::AllocationScope scope;
    p.processBlock(buffer, midi);
    EXPECT_EQ(scope.allocations(), 0u);
    EXPECT_EQ(p.bank.phase[0], phase);
}

// Every parameter at its lowest or highest value, or the default.
void extremes(AshfenProcessor& p, int which)
{
    for (auto* param : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(param))
            ranged->setValueNotifyingHost(which == 0 ? 0.0f : which == 1 ? 1.0f : ranged->getDefaultValue());
}

TEST(ProcessorAudio, NothingBadLeavesAtAnyRateBlockSizeOrSetting)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Input
    {
        const char* what;
        std::function<float(long)> in;
    };
    const Input inputs[] = {
        {"noise", [](long n) { return static_cast<float>((n * 7919 % 2001) - 1000) / 1000.0f; }},
        {"nan", [nan](long n) { return n % 5 == 0 ? nan : 0.5f; }},
        {"inf", [inf](long n) { return n % 2 ? inf : -inf; }},
        {"1e30", [](long n) { return n % 3 ? 1e30f : -1e30f; }},
        {"denormal", [](long n) { return (n % 2 ? 1.0f : -1.0f) * 1e-40f; }},
    };
    const double rates[] = {22050.0, 44100.0, 48000.0, 96000.0, 384000.0};
    const int blocks[] = {1, 7, 256, 8192};
    for (double rate : rates)
        for (int which = 0; which < 3; ++which)
            for (const Input& input : inputs)
                for (int block : blocks)
                {
                    AshfenProcessor p;
                    extremes(p, which);
                    p.prepareToPlay(rate, block);
                    p.exciteRequests.fetch_add(1);
                    const long samples = block == 1 ? 480 : std::max<long>(block * 2L, static_cast<long>(0.05 * rate));
                    const auto r = render(p, samples, block, input.in);
                    EXPECT_EQ(r.allocations, 0u) << input.what;
                    for (size_t i = 0; i < r.l.size(); ++i)
                    {
                        ASSERT_TRUE(std::isfinite(r.l[i]) && std::isfinite(r.r[i]))
                            << input.what << " rate " << rate << " set " << which << " block " << block;
                        ASSERT_LE(std::fabs(r.l[i]), 1.5f);
                        ASSERT_LE(std::fabs(r.r[i]), 1.5f);
                    }
                    for (int i = 0; i < ashfen::kBands; ++i)
                    {
                        ASSERT_TRUE(std::isfinite(p.engine.gateLevels[i].load()));
                        ASSERT_TRUE(std::isfinite(p.engine.bandPans[i].load()));
                    }
                }
}
} // namespace

namespace
{
TEST(ProcessorAudio, SquareLfoOnExciteStrikesOncePerCycle)
{
    AshfenProcessor p;
    p.prepareToPlay(48000.0, 12);
    set(p, "level", 0.0f);
    set(p, "radiate", 0.0f);
    set(p, "channel", 5.0f);
    set(p, "lfo1Shape", 4.0f / 31.0f); // "square"
    set(p, "lfo1Rate", 0.5f);          // 2 Hz
    p.bank.assignmentsFromString("strike:1");

    // One chunk per block: a hit restarts band 4's hold, so count the restarts.
    const auto& envelopes = p.engine.gates.envelopes;
    int hits = 0, last = 0;
    std::vector<int> at;
    for (int k = 0; k < 4 * 4000; ++k) // 4 s
    {
        render(p, 12, 12, [](long) { return 0.0f; });
        if (envelopes.hold[4] > last)
        {
            ++hits;
            at.push_back(k);
            EXPECT_FLOAT_EQ(envelopes.hitLevel[4], 0.7f); // (1 + 1) / 2 × excite 0.7 × min(2 × depth 0.5, 1)
        }
        last = envelopes.hold[4];
    }
    EXPECT_GE(hits, 7);
    EXPECT_LE(hits, 8);
    for (size_t i = 1; i < at.size(); ++i)
        EXPECT_NEAR((at[i] - at[i - 1]) * 12.0 / 48000.0, 0.5, 0.001);
    for (int i = 0; i < ashfen::kBands; ++i)
        if (i != 4)
            EXPECT_EQ(p.engine.gateLevels[i].load(), 0.0f);
}
} // namespace

namespace
{
// The largest amplitude, over frequencies within 3 % of hz, of x[from, from + length) under a Hann
// window: how loudly one band rings, wherever in its band the ring sits.
double ringNear(const std::vector<float>& x, size_t from, size_t length, double hz, double rate)
{
    double best = 0.0;
    for (int k = -15; k <= 15; ++k)
    {
        const double w = 2.0 * kPi * hz * (1.0 + 0.002 * k) / rate;
        double re = 0.0, im = 0.0, weight = 0.0;
        for (size_t j = 0; j < length; ++j)
        {
            const double hann = 0.5 - 0.5 * std::cos(2.0 * kPi * static_cast<double>(j) / static_cast<double>(length));
            const double v = x[from + j] * hann;
            re += v * std::cos(w * static_cast<double>(j));
            im -= v * std::sin(w * static_cast<double>(j));
            weight += hann;
        }
        best = std::max(best, 2.0 * std::hypot(re, im) / weight);
    }
    return best;
}
} // namespace

// osc on sets every band ringing, however long osc was off before and whatever the bank did
// meanwhile (after a few seconds of silence it rests and clears its filters): from 0.3 s to 0.7 s
// after osc is switched on, each band rings about as loudly as it does on a fresh instance.
TEST(ProcessorAudio, OscStartsEveryBandAfterAnyRest)
{
    constexpr double rate = 48000.0;
    struct Case
    {
        const char* what;
        double restSeconds; // silence with osc off after a first second with osc on; < 0: none
        int block;
        bool impulse;         // input in the block that switches osc on
        bool portable = false; // the loops every processor runs, not the wide ones
    };
    const Case cases[] = {
        {"fresh instance", -1.0, 512, false},
        {"0.5 s off", 0.5, 512, false},
        {"3 s off", 3.0, 512, false},
        {"20 s off", 20.0, 512, false},
        {"20 s off, blocks of 32", 20.0, 32, false},
        {"20 s off, blocks of 2048", 20.0, 2048, false},
        {"20 s off, input with osc", 20.0, 512, true},
        {"20 s off, portable loops", 20.0, 512, false, true},
        {"3 s off, portable loops", 3.0, 512, false, true},
    };
    const auto ringing = [&](const Case& c)
    {
        AshfenProcessor p;
        p.prepareToPlay(rate, c.block);
        if (c.portable)
            p.engine.useWideLoops(false);
        set(p, "level", 100.0f);
        set(p, "radiate", 100.0f);
        set(p, "resonance", 60.0f);
        const auto silence = [](long) { return 0.0f; };
        if (c.restSeconds >= 0.0)
        {
            set(p, "osc", 1.0f);
            render(p, static_cast<long>(rate), c.block, silence);
            set(p, "osc", 0.0f);
            render(p, static_cast<long>(c.restSeconds * rate), c.block, silence);
        }
        set(p, "osc", 1.0f);
        const auto out = render(p, static_cast<long>(0.7 * rate), c.block,
                                [&](long n) { return c.impulse && n == 0 ? 0.5f : 0.0f; });
        EXPECT_EQ(out.allocations, 0u);
        std::vector<double> bands;
        for (float hz : ashfen::kBandCentres)
            bands.push_back(ringNear(out.l, static_cast<size_t>(0.3 * rate), static_cast<size_t>(0.4 * rate), hz, rate));
        return bands;
    };
    const auto fresh = ringing(cases[0]);
    for (size_t b = 0; b < fresh.size(); ++b)
        ASSERT_GT(fresh[b], 0.01) << "band " << b + 1 << " rings on a fresh instance";
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto bands = ringing(c);
        for (size_t b = 0; b < bands.size(); ++b)
            EXPECT_GT(bands[b], 0.5 * fresh[b]) << "band " << b + 1 << ": " << bands[b] << " against " << fresh[b];
    }
}

namespace
{
// A second prepareToPlay in mid-session resets the engine; the first 5 ms after it glide from where
// the output stood before, each channel by its own offset, fading linearly to nothing.
TEST(ProcessorAudio, OutputAfterAnotherPrepareJoinsWhereItStood)
{
    const double rate = 48000.0;
    const int block = 256;
    const auto fill = [](juce::AudioBuffer<float>& b, long start)
    {
        for (int j = 0; j < b.getNumSamples(); ++j)
        {
            b.setSample(0, j, 0.25f + 0.2f * std::sin(0.01f * (float)(start + j)));
            b.setSample(1, j, -0.3f + 0.1f * std::cos(0.013f * (float)(start + j)));
        }
    };
    juce::MidiBuffer midi;
    AshfenProcessor a, b; // a plays on through a second prepare; b is prepared once, at that moment
    for (auto* p : {&a, &b})
    {
        set(*p, "dryWet", 0.0f); // the dry path: the same output from the same input after any reset
        set(*p, "volume", -6.0f);
        p->prepareToPlay(rate, block);
    }
    juce::AudioBuffer<float> buffer(2, block);
    for (long start = 0; start < 10 * block; start += block)
    {
        fill(buffer, start);
        a.processBlock(buffer, midi);
    }
    const float last[2] = {buffer.getSample(0, block - 1), buffer.getSample(1, block - 1)};

    a.prepareToPlay(rate, block);
    juce::AudioBuffer<float> joined(2, block), plain(2, block);
    fill(joined, 10 * block);
    fill(plain, 10 * block);
    a.processBlock(joined, midi);
    b.processBlock(plain, midi);

    const int length = 240; // 5 ms
    for (int c = 0; c < 2; ++c)
    {
        const float offset = last[c] - plain.getSample(c, 0);
        ASSERT_GT(std::abs(offset), 0.05f) << c << ": the fixture needs a step to join";
        for (int j = 0; j < block; ++j)
        {
            const float w = j < length ? (float)(length - j) / (float)(length + 1) : 0.0f;
            EXPECT_NEAR(joined.getSample(c, j), plain.getSample(c, j) + offset * w, 1e-6f) << "channel " << c << ", sample " << j;
        }
    }
}
} // namespace
