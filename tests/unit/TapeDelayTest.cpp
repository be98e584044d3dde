// Tape delay: buffer size, time glide, repeat timing, loop gain and its saturation, the
// bipolar repeat filter, wow and flutter, and the non-finite guard.
#include "engine/TapeDelay.h"
#include "support/AllocCounter.h"
#include "unit/SignalMeasure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
using ashfen::fx::TapeDelay;
using ashfen::testing::amplitudeAt;
using ashfen::testing::kPi;
using ashfen::testing::peakIndex;

struct Render
{
    std::vector<float> left, right;
};

// A delay prepared at rate whose time has already landed on its target.
TapeDelay settled(double rate, float seconds, float feedback, float wear, float filter)
{
    TapeDelay d;
    d.prepare(rate);
    for (int i = 0; i < 200; ++i) // the filter position moves a fifth of the way per chunk
        d.set(seconds, feedback, wear, filter);
    d.reset();
    for (int i = 0; i < 200; ++i)
        d.set(seconds, feedback, wear, filter);
    return d;
}

Render run(TapeDelay& d, const std::vector<float>& in)
{
    Render r{std::vector<float>(in.size()), std::vector<float>(in.size())};
    for (std::size_t i = 0; i < in.size(); ++i)
        d.process(in[i], in[i], r.left[i], r.right[i]);
    return r;
}

std::vector<float> sine(double freq, double rate, std::size_t n, float amplitude)
{
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = amplitude * static_cast<float>(std::sin(2.0 * kPi * freq * static_cast<double>(i) / rate));
    return x;
}

TEST(TapeDelay, BufferHoldsTwoSecondsPlusWowAtEveryRate)
{
    const struct
    {
        double rate;
        int length;
    } cases[] = {{44100.0, 92626}, {48000.0, 100816}, {96000.0, 201616}};
    for (const auto& c : cases)
    {
        TapeDelay d;
        d.prepare(c.rate);
        EXPECT_EQ(d.length, c.length) << c.rate;
        EXPECT_EQ(d.bufferL.size(), static_cast<size_t>(c.length));
        d.set(5.0f, 0.5f, 1.0f, 0.0f); // asks past the top, fully worn
        EXPECT_FLOAT_EQ(d.targetDelay, static_cast<float>(2.0 * c.rate));
        EXPECT_LT(d.targetDelay + d.wowDepth + d.flutterDepth, static_cast<float>(d.length - 4)) << c.rate;
    }
}

TEST(TapeDelay, ShortRequestIsRaisedToTenMillisecondsAndGlidesThere)
{
    TapeDelay d;
    d.prepare(48000.0); // starts at 0.3 s
    d.set(0.005f, 0.0f, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(d.targetDelay, 480.0f);
    float l = 0, r = 0;
    for (int i = 0; i < 5760; ++i) // one 120 ms time constant
        d.process(0.0f, 0.0f, l, r);
    const double expected = 480.0 + (14400.0 - 480.0) * std::exp(-1.0);
    EXPECT_NEAR(d.delay, expected, expected * 0.002);
    // In float the glide stops where a step falls under half an ulp: 0.09 samples short here.
    for (int i = 0; i < 48000 * 2; ++i)
        d.process(0.0f, 0.0f, l, r);
    EXPECT_NEAR(d.delay, 480.0f, 0.1f);
}

TEST(TapeDelay, MeasuredRepeatLandsAtTheSetTime)
{
    const struct
    {
        double rate;
        float seconds;
    } cases[] = {{48000.0, 0.01f}, {48000.0, 0.3f}, {48000.0, 1.25f}, {48000.0, 2.0f}, {44100.0, 0.317f}, {96000.0, 0.5f}};
    for (const auto& c : cases)
    {
        TapeDelay d = settled(c.rate, c.seconds, 0.0f, 0.0f, 0.0f);
        const auto expected = static_cast<std::size_t>(std::lround(c.seconds * c.rate));
        std::vector<float> in(expected + 2000, 0.0f);
        in[100] = 1.0f;
        const Render r = run(d, in);
        // The peak may trail by a sample or two: the tone and filter sections smear the impulse.
        const auto late = static_cast<long>(peakIndex(r.left, 0, in.size())) - 100 - static_cast<long>(expected);
        EXPECT_GE(late, 0) << c.seconds << " s at " << c.rate;
        EXPECT_LE(late, 2) << c.seconds << " s at " << c.rate;
        EXPECT_EQ(peakIndex(r.left, 0, in.size()), peakIndex(r.right, 0, in.size()));
    }
}

// With wear at 0 every repeat lands at the same place; worn, wow and flutter move the repeats
// around, and the right channel wanders differently from the left.
TEST(TapeDelay, WearZeroHasNoWowOrFlutter)
{
    for (const float wear : {0.0f, 1.0f})
    {
        TapeDelay d = settled(48000.0, 0.1f, 0.0f, wear, 0.0f);
        std::vector<float> in(48000 * 3, 0.0f);
        for (std::size_t i = 0; i + 10000 < in.size(); i += 7919)
            in[i] = 1.0f;
        const Render r = run(d, in);
        long lowest = 1 << 30, highest = -(1 << 30), sideDifference = 0;
        for (std::size_t i = 0; i + 10000 < in.size(); i += 7919)
        {
            const auto offL = static_cast<long>(peakIndex(r.left, i + 4000, i + 6000) - i);
            const auto offR = static_cast<long>(peakIndex(r.right, i + 4000, i + 6000) - i);
            lowest = std::min(lowest, offL);
            highest = std::max(highest, offL);
            sideDifference = std::max(sideDifference, std::labs(offL - offR));
        }
        if (wear == 0.0f)
        {
            EXPECT_EQ(d.wowDepth, 0.0f);
            EXPECT_FLOAT_EQ(d.drive, 1.0f);
            EXPECT_EQ(lowest, highest);
            EXPECT_NEAR(lowest, 4800, 1);
            EXPECT_EQ(sideDifference, 0);
        }
        else
        {
            // Wow alone swings 76.8 samples each way at 48 kHz.
            EXPECT_GT(highest - lowest, 60);
            EXPECT_GT(sideDifference, 5);
            EXPECT_LT(highest - 4800, 90);
            EXPECT_LT(4800 - lowest, 90);
        }
    }
}

// Full feedback passes unity: a quiet tone grows by 1.08 per repeat, and a loud one is held
// under 1.08 / drive by the tanh in the loop.
TEST(TapeDelay, FullFeedbackGrowsByOnePointZeroEightUntilTheTanhHolds)
{
    const double rate = 48000.0;
    TapeDelay d = settled(rate, 0.02f, 1.0f, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(d.feedbackGain, 1.08f);
    std::vector<float> in(960 * 8, 0.0f);
    const auto burst = sine(1000.0, rate, 480, 1e-4f);
    std::copy(burst.begin(), burst.end(), in.begin());
    const Render r = run(d, in);
    for (int k = 1; k < 7; ++k)
    {
        const double a = amplitudeAt(r.left, 960 * k, 960 * k + 480, 1000.0, rate);
        const double b = amplitudeAt(r.left, 960 * (k + 1), 960 * (k + 1) + 480, 1000.0, rate);
        EXPECT_NEAR(b / a, 1.08, 0.005) << "repeat " << k;
    }

    for (const float wear : {0.0f, 0.5f, 1.0f})
    {
        TapeDelay loud = settled(rate, 0.02f, 1.0f, wear, 0.0f);
        std::vector<float> x(static_cast<std::size_t>(rate * 4), 0.0f);
        const auto b = sine(1000.0, rate, 480, 0.05f);
        std::copy(b.begin(), b.end(), x.begin());
        const Render out = run(loud, x);
        float peak = 0.0f;
        for (std::size_t i = x.size() - 48000; i < x.size(); ++i)
            peak = std::max(peak, std::fabs(out.left[i]));
        const float bound = 1.08f / loud.drive;
        EXPECT_LT(peak, bound * 1.02f) << "wear " << wear;
        EXPECT_GT(peak, 0.05f) << "wear " << wear; // it did build up
    }
}

struct FilterCase
{
    float filter;
    double freq;
    double gainDb;
    double tolerance;
};

// One repeat, no feedback: the gain of the repeat at chosen frequencies against the Butterworth
// sections' theory (-3 dB at the cutoff, 40 dB per decade beyond), with the 16 kHz one-pole tone
// on top (-0.19 dB at 4 kHz, -1.2 dB at 12 kHz). The centre high-pass asks for 16 Hz, but the
// warp holds cutoffs under 0.0004 of the rate there: 19.2 Hz at 48 kHz.
TEST(TapeDelay, RepeatFilterDarkensLeftThinsRightAndIsOffAtTheCentre)
{
    const FilterCase cases[] = {
        {0.0f, 100.0, 0.0, 0.05},  {0.0f, 1000.0, 0.0, 0.05},   {0.0f, 5000.0, -0.28, 0.05},
        {0.0f, 19.2, -3.0, 0.1},   {-1.0f, 150.0, -3.0, 0.1},   {-1.0f, 1500.0, -40.0, 0.5},
        {-1.0f, 40.0, -0.24, 0.05},   {1.0f, 4000.0, -3.2, 0.25},  {1.0f, 400.0, -40.0, 0.5},
        {1.0f, 12000.0, -1.33, 0.1}, {-0.5f, 18000.0 * std::pow(1.0 / 120.0, 0.5), -3.0, 0.15},
    };
    const double rate = 48000.0;
    for (const auto& c : cases)
    {
        TapeDelay d = settled(rate, 0.01f, 0.0f, 0.0f, c.filter);
        const auto in = sine(c.freq, rate, 48000, 0.5f);
        const Render r = run(d, in);
        const double gain = amplitudeAt(r.left, 24000, 48000, c.freq, rate) / 0.5;
        EXPECT_NEAR(20.0 * std::log10(gain), c.gainDb, c.tolerance) << "filter " << c.filter << " at " << c.freq << " Hz";
        EXPECT_NEAR(amplitudeAt(r.right, 24000, 48000, c.freq, rate), gain * 0.5, 1e-6);
    }
}

TEST(TapeDelay, FilterPositionMovesAFifthOfTheWayPerChunk)
{
    TapeDelay d = settled(48000.0, 0.3f, 0.0f, 0.0f, -1.0f);
    EXPECT_NEAR(d.filterPosition, -1.0f, 1e-6f);
    for (int i = 0; i < 5; ++i)
        d.set(0.3f, 0.0f, 0.0f, 1.0f);
    EXPECT_NEAR(d.filterPosition, 1.0 - 2.0 * std::pow(0.8, 5), 1e-5); // about +0.345
}

// A non-finite sample in the loop costs one output sample at worst: the channel's memories
// clear, that repeat is dropped, and the delay carries on.
TEST(TapeDelay, NonFiniteTapIsDroppedAndTheDelayRecovers)
{
    const double rate = 48000.0;
    TapeDelay d = settled(rate, 0.01f, 0.5f, 0.3f, 0.2f);
    auto in = sine(500.0, rate, 9600, 0.3f);
    in[1000] = std::numeric_limits<float>::quiet_NaN();
    in[1001] = std::numeric_limits<float>::infinity();
    const Render r = run(d, in);
    for (std::size_t i = 0; i < in.size(); ++i)
    {
        ASSERT_TRUE(std::isfinite(r.left[i])) << i;
        ASSERT_TRUE(std::isfinite(r.right[i])) << i;
    }
    int silenced = 0;
    for (std::size_t i = 1400; i < 1600; ++i)
        silenced += r.left[i] == 0.0f ? 1 : 0;
    EXPECT_GE(silenced, 1);
    EXPECT_LE(silenced, 4);
    EXPECT_GT(amplitudeAt(r.left, 4800, 9600, 500.0, rate), 0.2);
}

// set() skips the pow, exp and tan calls of whatever did not move since the last chunk: after
// any one knob moves, or after a prepare at another rate, every coefficient must be the one a
// delay computing from scratch gets.
TEST(TapeDelay, CoefficientsFollowEveryMovedKnob)
{
    struct Knobs
    {
        float time, feedback, wear, filter;
    };
    const struct
    {
        const char* what;
        double firstRate;
        Knobs moved;
    } cases[] = {
        {"nothing moved", 48000.0, {0.3f, 0.5f, 0.4f, -0.3f}},
        {"time", 48000.0, {0.9f, 0.5f, 0.4f, -0.3f}},
        {"feedback", 48000.0, {0.3f, 1.0f, 0.4f, -0.3f}},
        {"wear", 48000.0, {0.3f, 0.5f, 0.95f, -0.3f}},
        {"filter", 48000.0, {0.3f, 0.5f, 0.4f, 0.8f}},
        {"rate", 96000.0, {0.3f, 0.5f, 0.4f, -0.3f}},
    };
    const Knobs base{0.3f, 0.5f, 0.4f, -0.3f};
    for (const auto& c : cases)
    {
        TapeDelay d;
        d.prepare(c.firstRate);
        for (int i = 0; i < 100; ++i) // the filter position settles
            d.set(base.time, base.feedback, base.wear, base.filter);
        d.prepare(48000.0);
        d.set(base.time, base.feedback, base.wear, base.filter);
        d.set(base.time, base.feedback, base.wear, base.filter);
        const float position = d.filterPosition;
        d.set(c.moved.time, c.moved.feedback, c.moved.wear, c.moved.filter);

        TapeDelay fresh;
        fresh.prepare(48000.0);
        fresh.filterPosition = position;
        fresh.set(c.moved.time, c.moved.feedback, c.moved.wear, c.moved.filter);

        EXPECT_EQ(d.targetDelay, fresh.targetDelay) << c.what;
        EXPECT_EQ(d.feedbackGain, fresh.feedbackGain) << c.what;
        EXPECT_EQ(d.feedbackShare, fresh.feedbackShare) << c.what;
        EXPECT_EQ(d.wowDepth, fresh.wowDepth) << c.what;
        EXPECT_EQ(d.flutterDepth, fresh.flutterDepth) << c.what;
        EXPECT_EQ(d.toneCoef, fresh.toneCoef) << c.what;
        EXPECT_EQ(d.drive, fresh.drive) << c.what;
        EXPECT_EQ(d.filterPosition, fresh.filterPosition) << c.what;
        for (int ch = 0; ch < 2; ++ch)
            for (const auto* pair : {&d.lowpass[ch], &d.highpass[ch]})
            {
                const auto& want = pair == &d.lowpass[ch] ? fresh.lowpass[ch] : fresh.highpass[ch];
                EXPECT_EQ(pair->g, want.g) << c.what;
                EXPECT_EQ(pair->a1, want.a1) << c.what;
                EXPECT_EQ(pair->a2, want.a2) << c.what;
                EXPECT_EQ(pair->a3, want.a3) << c.what;
            }
    }
}

TEST(TapeDelay, SetAndProcessDoNotAllocate)
{
    TapeDelay d;
    d.prepare(48000.0);
    float l = 0, r = 0;
    ashfen::testing::AllocationScope scope;
    for (int chunk = 0; chunk < 400; ++chunk)
    {
        d.set(0.2f + 0.001f * static_cast<float>(chunk), 0.9f, 0.7f, -0.4f);
        for (int i = 0; i < 12; ++i)
            d.process(0.1f, -0.1f, l, r);
    }
    d.reset();
    EXPECT_EQ(scope.allocations(), 0u);
}
} // namespace
