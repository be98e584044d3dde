// What users rely on a host and the plug-in to agree on, through the built VST3 and LV2 binaries:
// tempo sync without a host tempo, click-free automation of every continuous parameter, a tail long
// enough for offline renders to keep the effects, and a new sample rate in the middle of a session.
#include "host/HostRig.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>

namespace
{
using ashfen::host::Format;
using ashfen::host::Rig;
using ashfen::host::Take;
using ashfen::host::testTone;
using ashfen::testing::Kind;

float silence(int, double) { return 0.0f; }

// A host transport that is stopped and may or may not know its tempo.
class StoppedTransport : public juce::AudioPlayHead
{
public:
    explicit StoppedTransport(std::optional<double> tempo) : bpm(tempo) {}

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setTimeInSamples(0);
        info.setPpqPosition(0.0);
        info.setIsPlaying(false);
        if (bpm)
            info.setBpm(*bpm);
        return info;
    }

private:
    std::optional<double> bpm;
};

// The frequency of a slow modulation of the output's level: the level is taken as the peak of each
// millisecond, and the frequency from the first and last upward crossings of its mean.
double modulationFrequency(const Take& take, size_t from, double rate)
{
    const size_t window = (size_t)(rate / 1000.0);
    std::vector<double> level;
    for (size_t i = from; i + window <= take.size(); i += window)
        level.push_back(take.peak(i, i + window));
    double mean = 0.0;
    for (auto v : level)
        mean += v;
    mean /= (double)level.size();
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (size_t i = 1; i < level.size(); ++i)
        if (level[i - 1] < mean && level[i] >= mean)
        {
            const double t = (double)(i - 1) + (mean - level[i - 1]) / (level[i] - level[i - 1]);
            if (first < 0.0)
                first = t;
            last = t;
            ++crossings;
        }
    if (crossings < 2)
        return 0.0;
    return (crossings - 1) / ((last - first) / 1000.0);
}

struct TempoCase
{
    const char* name;
    bool playHead;
    std::optional<double> bpm;
    double expectedBpm;
};

class TempoFallback : public ::testing::TestWithParam<std::tuple<Format, TempoCase>>
{
};

// LFO 2 at a sixteenth (a quarter of a beat) moves the volume; the level of a steady tone then swings
// at bpm / 60 × 4 Hz: 8 Hz at 120 bpm whenever the host gives no tempo.
TEST_P(TempoFallback, SyncedLfoRunsAtTheHostTempoOr120)
{
    const auto [format, c] = GetParam();
    Rig rig(format);
    ASSERT_TRUE(rig.ok());
    StoppedTransport transport(c.bpm);
    rig.plugin->setPlayHead(c.playHead ? &transport : nullptr);
    ASSERT_TRUE(rig.setLinks("volume:2"));
    rig.set("dryWet", 0.0f); // the dry path only: the tone times the volume
    rig.set("volume", -12.0f);
    rig.set("lfo2Shape", 0.0f); // sine
    rig.set("lfo2Sync", 1.0f);
    rig.set("lfo2Rate", 12.5f / 15.0f); // division 12, "1/16"
    rig.set("lfo2Depth", 0.3f);
    const auto take = rig.run(rig.samplesFor(2.5), [](int ch, double t) { return ch == 0 ? 0.2f * (float)std::sin(6283.185307 * t) : 0.0f; });
    ASSERT_TRUE(take.finite());
    const double measured = modulationFrequency(take, rig.samplesFor(0.5), rig.sampleRate);
    const double expected = c.expectedBpm / 60.0 * 4.0;
    std::printf("[tempo] %s %s: level swings at %.4f Hz (expected %.4f)\n", formatName(format), c.name, measured, expected);
    EXPECT_NEAR(measured, expected, 0.01 * expected);
    rig.plugin->setPlayHead(nullptr);
}

const TempoCase kTempoCases[] = {
    {"NoPlayHead", false, std::nullopt, 120.0},
    {"PlayHeadWithoutTempo", true, std::nullopt, 120.0},
    // The same measurement sees a tempo the host does give.
    {"PlayHeadAt90", true, 90.0, 90.0},
};

INSTANTIATE_TEST_SUITE_P(Hosts, TempoFallback,
                         ::testing::Combine(::testing::Values(Format::vst3, Format::lv2), ::testing::ValuesIn(kTempoCases)),
                         [](const auto& info)
                         {
                             return std::string(formatName(std::get<0>(info.param))) + "_"
                                    + std::get<1>(info.param).name;
                         });

// The setting every automation run starts from: every band sends to an effect, only the wet path
// heard (the tone through the open gates, the delays and the reverb), LFO 1 striking the gates
// three times a second and LFOs 2 to 4 moving the volume, the damping and the spread, so every
// continuous parameter changes what comes out.
void steadySetting(Rig& rig)
{
    ASSERT_TRUE(rig.setLinks("strike:1 volume:2 damp:3 spread:4"));
    for (int band = 1; band <= 10; ++band)
    {
        rig.set("route" + juce::String(band), (float)(1 + (band - 1) % 3)); // delay, reverb, both
        rig.set("send" + juce::String(band), 40.0f);
    }
    rig.set("volume", -6.0f);
    rig.set("lfo1Rate", 0.55f); // 3.2 Hz
    for (int n = 2; n <= 4; ++n)
        rig.set("lfo" + juce::String(n) + "Depth", 0.25f);
}

// How a parameter reaches the sound when it changes: continuous ones glide (20 ms), the choices and
// switches that would click change inside a 3 ms fade of the wet signal, and the rest step by design:
// `limit` switches the limiter's gain at once, `rvPitch` moves in whole semitones, `fxSolo`, `dlSync`
// and the LFO sync and uni switches act on values that are smoothed further on (or on LFO rates).
enum class Change
{
    glide,
    fade,
    step
};

Change changeOf(const ashfen::testing::ExpectedParam& e)
{
    if (e.kind == Kind::Float && e.interval == 0.0f)
        return Change::glide;
    static const juce::StringArray faded{"circuit", "model", "osc", "spreadMode"};
    const juce::String id(e.id);
    return faded.contains(id) || id.startsWith("route") ? Change::fade : Change::step;
}

const char* changeName(Change c) { return c == Change::glide ? "glide" : c == Change::fade ? "fade" : "step"; }

struct AutomationResult
{
    float steady = 0.0f;  // the largest step with the parameter held anywhere on its way
    float toggled = 0.0f; // the largest step with it switched between the two ends
};

// The parameter held at each of `held` (normalised), then switched between the first and the last of
// them every 40 ms, each run from a fresh instance in the steady setting; steps are measured after
// the first 0.4 s, when the setting has settled.
AutomationResult automate(Format format, const juce::String& id, const std::vector<float>& held)
{
    constexpr double kSettle = 0.4, kLength = 1.2, kPeriod = 0.04;
    AutomationResult result;
    for (size_t run = 0; run <= held.size(); ++run)
    {
        const bool toggling = run == held.size();
        Rig rig(format);
        if (!rig.ok())
            return {};
        steadySetting(rig);
        const float a = held.front(), b = held.back();
        rig.setNormalised(id, toggling ? a : held[run]);
        const size_t settle = rig.samplesFor(kSettle), period = rig.samplesFor(kPeriod);
        bool high = false;
        const auto take = rig.run(rig.samplesFor(kLength), testTone,
                                  [&](size_t at)
                                  {
                                      const bool wanted = toggling && at >= settle && (at - settle) / period % 2 == 0;
                                      if (wanted != high)
                                          rig.setNormalised(id, (high = wanted) ? b : a);
                                  });
        EXPECT_TRUE(take.finite()) << id;
        const float step = take.largestStep(settle, take.size());
        if (toggling)
            result.toggled = step;
        else
            result.steady = std::max(result.steady, step);
    }
    return result;
}

class Automation : public ::testing::TestWithParam<std::tuple<Format, std::string>>
{
};

// A click is a step that stands out of the signal's own steps. The glide (or fade) makes every
// moment of an automated change sound like some steady setting on the way, so the largest step of a
// square-wave automation between normalised 0.2 and 0.8 stays within the largest steady step over
// 0.2, 0.5 and 0.8, with a quarter more for the moments a steady run does not sample (a hit or an LFO
// peak landing in another place). With the glide taken out, `width` (whose band filters then jump
// from one Q to the other) steps 3.1 times its steady step here; most other parameters are smoothed
// again further on (volume, mix, sends, pans, gate envelopes, delay time).
TEST_P(Automation, SquareWaveAutomationStepsNoMoreThanASteadySetting)
{
    const auto [format, id] = GetParam();
    const auto expected = ashfen::testing::expectedParameters();
    const auto e = *std::find_if(expected.begin(), expected.end(), [&](const auto& p) { return p.id == id; });
    const Change change = changeOf(e);
    std::vector<float> held{0.2f, 0.5f, 0.8f};
    if (e.kind != Kind::Float)
        held = {0.0f, 1.0f / (e.max - e.min)}; // the first two choices, or off and on
    else if (e.interval > 0.0f)
        held = {0.45f, 0.55f}; // rvPitch: -1 and +1 semitone
    const auto r = automate(format, id, held);
    const float ratio = r.toggled / std::max(r.steady, 1e-9f);
    std::printf("[automation] %s %-11s %-5s held %.5f automated %.5f ratio %.2f\n", formatName(format), id.c_str(),
                changeName(change), r.steady, r.toggled, ratio);
    ASSERT_GT(r.steady, 0.0f);
    if (change != Change::step)
        EXPECT_LE(r.toggled, 1.25f * r.steady) << id << " clicks when automated";
}

std::vector<std::string> parameterIds()
{
    std::vector<std::string> ids;
    for (const auto& e : ashfen::testing::expectedParameters())
        ids.push_back(e.id);
    return ids;
}

INSTANTIATE_TEST_SUITE_P(Hosts, Automation,
                         ::testing::Combine(::testing::Values(Format::vst3, Format::lv2), ::testing::ValuesIn(parameterIds())),
                         [](const auto& info)
                         { return std::string(formatName(std::get<0>(info.param))) + "_" + std::get<1>(info.param); });
// An offline render that honours the reported tail: half a second of tone into a setting where every
// band feeds the delays and the reverb (fx solo: only their returns are heard), then the tail's
// length of silence, rendered in large blocks with the plug-in told it is not running in real time.
// The effects must keep sounding after the input ends and fade second by second; at the default
// effect settings they are gone (below -100 dB of their level) well within the tail. At long
// settings (delay feedback 90, reverb decay 100) the level at the end is printed, not judged.
struct TailCase
{
    const char* name;
    float feedback, decay; // dlFeedback, rvDecay
    bool fitsTheTail;
};

class Tail : public ::testing::TestWithParam<std::tuple<Format, TailCase>>
{
};

TEST_P(Tail, OfflineRenderKeepsTheEffectTails)
{
    const auto [format, c] = GetParam();
    Rig rig(format, 48000.0, 4096);
    ASSERT_TRUE(rig.ok());
    // The VST3 host asks the plug-in (as tail samples); JUCE 7.0.5's LV2 host has no way to ask and
    // answers 0, and LV2 has no tail property, so an LV2 host takes the length from elsewhere.
    const double reported = rig.plugin->getTailLengthSeconds();
    if (format == Format::vst3)
        EXPECT_DOUBLE_EQ(reported, 30.0);
    else
        EXPECT_EQ(reported, 0.0);
    const double tail = 30.0;

    rig.plugin->setNonRealtime(true);
    rig.prepare(48000.0, 4096);
    for (int band = 1; band <= 10; ++band)
    {
        rig.set("route" + juce::String(band), (float)(1 + (band - 1) % 3));
        rig.set("send" + juce::String(band), 60.0f);
    }
    rig.set("fxSolo", 1.0f);
    rig.set("dlFeedback", c.feedback);
    rig.set("rvDecay", c.decay);
    const auto tone = rig.run(rig.samplesFor(0.5), testTone);
    const auto after = rig.run(rig.samplesFor(tail), silence);
    ASSERT_TRUE(after.finite());

    const double level = tone.rms(tone.size() / 2, tone.size());
    std::vector<double> seconds;
    for (size_t s = 0; s + rig.samplesFor(1.0) <= after.size(); s += rig.samplesFor(1.0))
        seconds.push_back(after.rms(s, s + rig.samplesFor(1.0)));
    auto db = [&](double v) { return 20.0 * std::log10(std::max(v, 1e-30) / level); };
    std::printf("[tail] %s %s: reported %.1f s; after the input, dB against the effects' level by second:", formatName(format),
                c.name, reported);
    for (double v : seconds)
        std::printf(" %.1f", db(v));
    std::printf("\n");

    EXPECT_GT(seconds[0], 0.01 * level) << "the tail was cut when the input ended";
    EXPECT_GT(seconds[2], 0.0) << "nothing left two seconds after the input";
    for (size_t i = 1; i < seconds.size(); ++i)
        if (seconds[i - 1] > 1e-5 * level)
            EXPECT_LE(seconds[i], seconds[i - 1] * 1.05) << "second " << i;
    if (c.fitsTheTail)
        EXPECT_LT(seconds.back(), 1e-5 * level) << "still sounding when the reported tail ends";
    rig.plugin->setNonRealtime(false);
}

const TailCase kTailCases[] = {
    {"Default", 45.0f, 50.0f, true},
    // The longest that still dies away: above about 92 the delay's loop gain (1.08 × feedback) passes
    // unity and the repeats grow into saturation, by design, and no tail length would do.
    {"Longest", 90.0f, 100.0f, false},
};

INSTANTIATE_TEST_SUITE_P(Hosts, Tail,
                         ::testing::Combine(::testing::Values(Format::vst3, Format::lv2), ::testing::ValuesIn(kTailCases)),
                         [](const auto& info)
                         { return std::string(formatName(std::get<0>(info.param))) + "_" + std::get<1>(info.param).name; });

// A host that changes the sample rate between two blocks while the audio goes on. The tone is the same
// in seconds at both rates; its steps are not (they shrink as the rate grows), so a pop is measured
// against the larger of the steady steps before and after the change.
struct RateChange
{
    double from, to;
    bool release; // releaseResources before the new prepareToPlay
    bool dryOnly; // the wet path off, volume -12 dB: what comes out is the tone, continuous through the change
};

class RateChangeTest : public ::testing::TestWithParam<std::tuple<Format, RateChange>>
{
};

TEST_P(RateChangeTest, NewRateBetweenBlocksNeitherPopsNorBreaks)
{
    const auto [format, c] = GetParam();
    Rig rig(format, c.from, 256);
    ASSERT_TRUE(rig.ok());
    if (c.dryOnly)
        rig.set("dryWet", 0.0f);
    else
        steadySetting(rig);
    rig.set("volume", -12.0f);
    const auto before = rig.run(rig.samplesFor(0.6), testTone);
    if (c.release)
        rig.plugin->releaseResources();
    rig.prepare(c.to, 256);
    const auto after = rig.run(rig.samplesFor(0.6), testTone);
    ASSERT_TRUE(after.finite());

    const float normalBefore = before.largestStep(before.size() / 3, before.size());
    const float normalAfter = after.largestStep(rig.samplesFor(0.3), after.size());
    const float normal = std::max(normalBefore, normalAfter);
    const float boundary = std::max(std::abs(after.left[0] - before.left.back()), std::abs(after.right[0] - before.right.back()));
    const float around = std::max(boundary, after.largestStep(0, rig.samplesFor(0.1)));
    const float peakSteady = std::max(before.peak(before.size() / 2, before.size()), after.peak(after.size() / 2, after.size()));
    const float peakAround = after.peak(0, rig.samplesFor(0.1));
    std::printf("[rate] %s %.0f -> %.0f%s%s: steady steps %.5f / %.5f, at the change %.5f, in the 100 ms after %.5f; "
                "peak %.4f steady, %.4f after the change\n",
                formatName(format), c.from, c.to, c.release ? " (released)" : "", c.dryOnly ? " dry" : " full",
                normalBefore, normalAfter, boundary, after.largestStep(1, rig.samplesFor(0.1)), peakSteady, peakAround);
    // JUCE's LV2 host (as REAPER does) replaces the instance when the rate changes, since an LV2
    // plug-in gets its rate only when it is made: the new instance cannot know the old one's last
    // sample, and its wet path starts from silence. The same VST3 instance joins the two.
    if (format == Format::vst3)
        EXPECT_LE(around, 1.25f * normal) << "a pop at the rate change";
    else
        EXPECT_LE(after.largestStep(1, rig.samplesFor(0.1)), 1.25f * normal) << "a pop after the rate change";
    EXPECT_LE(peakAround, 1.25f * peakSteady) << "a burst after the rate change";
}

const RateChange kRateChanges[] = {
    {44100.0, 96000.0, false, true},  {96000.0, 44100.0, true, true},  {48000.0, 22050.0, false, true},
    {44100.0, 96000.0, false, false}, {96000.0, 44100.0, true, false}, {48000.0, 192000.0, false, false},
};

INSTANTIATE_TEST_SUITE_P(Hosts, RateChangeTest,
                         ::testing::Combine(::testing::Values(Format::vst3, Format::lv2), ::testing::ValuesIn(kRateChanges)),
                         [](const auto& info)
                         {
                             const auto& c = std::get<1>(info.param);
                             return std::string(formatName(std::get<0>(info.param))) + "_" + std::to_string((int)c.from)
                                    + "to" + std::to_string((int)c.to) + (c.release ? "Released" : "")
                                    + (c.dryOnly ? "Dry" : "Full");
                         });
} // namespace
