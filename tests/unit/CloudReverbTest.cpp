// Cloud reverb: line lengths and gains, the room floor, scaling with the rate, the line sway,
// a measured decay time, and the pitch shifter climbing (or sinking) pass after pass.
#include "engine/CloudReverb.h"
#include "support/AllocCounter.h"
#include "unit/SignalMeasure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using ashfen::fx::CloudReverb;
using ashfen::testing::amplitudeAt;
using ashfen::testing::kPi;

// A reverb at rate with its room already on target.
CloudReverb settled(double rate, float size, float decay, float tone, int pitch)
{
    CloudReverb r;
    r.prepare(rate);
    r.set(size, decay, tone, pitch);
    r.reset();
    return r;
}

struct Render
{
    std::vector<float> left, right;
};

Render run(CloudReverb& r, const std::vector<float>& in)
{
    Render out{std::vector<float>(in.size()), std::vector<float>(in.size())};
    for (std::size_t i = 0; i < in.size(); ++i)
        r.process(in[i], in[i], out.left[i], out.right[i]);
    return out;
}

std::size_t onset(const std::vector<float>& x)
{
    for (std::size_t i = 0; i < x.size(); ++i)
        if (x[i] != 0.0f)
            return i;
    return x.size();
}

TEST(CloudReverb, PitchSetsRatioAndOnlyZeroTurnsTheShifterOff)
{
    const struct
    {
        int pitch;
        double ratio;
    } cases[] = {{0, 1.0}, {12, 2.0}, {-12, 0.5}, {7, std::pow(2.0, 7.0 / 12.0)}, {1, std::pow(2.0, 1.0 / 12.0)},
                 {30, 2.0}, {-30, 0.5}};
    for (const auto& c : cases)
    {
        CloudReverb r = settled(48000.0, 0.6f, 0.5f, 0.4f, c.pitch);
        EXPECT_NEAR(r.shiftRatio, c.ratio, 1e-6) << c.pitch;
        if (c.pitch == 0)
            EXPECT_EQ(r.shiftAmount, 0.0f);
        else
            EXPECT_GT(r.shiftAmount, 0.1f) << c.pitch;
    }

    // +12: the taps' phase falls by one window per window, i.e. they read twice as fast.
    CloudReverb up = settled(48000.0, 1.0f, 0.5f, 1.0f, 12);
    float l = 0, rr = 0;
    up.process(0.0f, 0.0f, l, rr);
    const float before = up.shiftPhase;
    up.process(0.0f, 0.0f, l, rr);
    EXPECT_NEAR(before - up.shiftPhase, 1.0f / up.window, 1e-7f);
}

TEST(CloudReverb, LongestDecayGivesTheLongestLineItsGain)
{
    CloudReverb r = settled(48000.0, 1.0f, 1.0f, 0.5f, 0);
    EXPECT_FLOAT_EQ(r.roomTarget, 1.0f);
    EXPECT_NEAR(r.lineGain[7], 0.97907, 1e-5); // 10^(-3 * 4409 / (30 * 48000))
    for (int k = 0; k < 7; ++k)
        EXPECT_GT(r.lineGain[k], r.lineGain[k + 1]); // shorter lines lose less per pass
}

// The first echo to reach the left output comes through line 0 (0.36 of an impulse passes
// straight through the two allpasses); its onset is the line's delay.
TEST(CloudReverb, LineLengthsScaleWithRoomAndRateAndNeverDropUnderFourSamples)
{
    const struct
    {
        double rate;
        float size;
        std::size_t firstEcho;
    } cases[] = {
        {48000.0, 1.0f, 1553},  // full room
        {48000.0, 0.0f, 108},   // 0.07 * 1553 = 108.7
        {96000.0, 1.0f, 3106},  // lengths double at 96 kHz
        {96000.0, 0.0f, 217},   // 0.07 * 3106 = 217.4
        {1000.0, 0.0f, 4},      // 0.07 * 1553 / 48 = 2.3, held at the 4-sample floor
    };
    for (const auto& c : cases)
    {
        CloudReverb r = settled(c.rate, c.size, 0.5f, 1.0f, 0);
        r.modPhase = 0.5f; // the sway of lines 0 and 1 passes through zero here
        std::vector<float> in(c.firstEcho + 100, 0.0f);
        in[0] = 1.0f;
        const Render out = run(r, in);
        EXPECT_EQ(onset(out.left), c.firstEcho) << c.rate << " Hz, size " << c.size;
    }

    CloudReverb r96;
    r96.prepare(96000.0);
    for (int k = 0; k < CloudReverb::kLines; ++k)
        EXPECT_FLOAT_EQ(r96.lineLength[k], 2.0f * CloudReverb::kLineLengths[k]);
}

// Lines 0 and 1 sway by 6 samples at 48 kHz and full room, 12 at 96 kHz: the first echo moves
// by twice the depth between the top and the bottom of the sway.
TEST(CloudReverb, LineSwayDepthScalesWithRate)
{
    for (const double rate : {48000.0, 96000.0})
    {
        std::size_t echo[2];
        const float phases[2] = {0.25f, 0.75f};
        for (int side = 0; side < 2; ++side)
        {
            CloudReverb r = settled(rate, 1.0f, 0.5f, 1.0f, 0);
            // Centre the sway's extreme on the echo's arrival.
            r.modPhase = phases[side] - static_cast<float>(1553.0 * rate / 48000.0 * 0.37 / rate);
            std::vector<float> in(static_cast<std::size_t>(1700 * rate / 48000.0), 0.0f);
            in[0] = 1.0f;
            echo[side] = onset(run(r, in).left);
        }
        const double depth = 6.0 * rate / 48000.0;
        EXPECT_NEAR(static_cast<double>(echo[1] - echo[0]), 2.0 * depth, 1.0) << rate;
    }
}

// Schroeder integral of an impulse response in the 250 Hz octave, fitted from -5 to -35 dB.
// The decay knob sets the time at low frequencies; the damping shortens the top on its own
// (with tone at 0, the 4 kHz octave dies well before the 250 Hz one).
TEST(CloudReverb, MeasuredDecayTimeFollowsTheDecayKnob)
{
    const double rate = 48000.0;
    const struct
    {
        float decay, tone;
    } cases[] = {{0.0f, 1.0f}, {0.2f, 1.0f}, {0.5f, 1.0f}, {0.7f, 1.0f}, {0.9f, 1.0f}, {0.5f, 0.0f}};
    for (const auto& c : cases)
    {
        const double expected = 0.12 * std::pow(250.0, c.decay);
        CloudReverb r = settled(rate, 1.0f, c.decay, c.tone, 0);
        std::vector<float> in(static_cast<std::size_t>(rate * (expected * 1.2 + 0.3)), 0.0f);
        in[0] = 1.0f;
        const Render out = run(r, in);
        auto measure = [&](double centre) {
            const auto l = ashfen::testing::octaveBand(out.left, centre, rate);
            const auto rr = ashfen::testing::octaveBand(out.right, centre, rate);
            std::vector<double> energy(in.size());
            for (std::size_t i = 0; i < in.size(); ++i)
                energy[i] = double(l[i]) * l[i] + double(rr[i]) * rr[i];
            return ashfen::testing::rt60(energy, rate);
        };
        const double low = measure(250.0);
        RecordProperty("rt60_" + std::to_string(c.decay) + "_tone_" + std::to_string(c.tone), std::to_string(low));
        const double tolerance = c.tone == 1.0f ? 0.05 : 0.15; // dark damping reaches down to 250 Hz a little
        EXPECT_NEAR(low, expected, expected * tolerance) << "decay " << c.decay << ", tone " << c.tone;
        if (c.tone == 0.0f)
            EXPECT_LT(measure(4000.0), low * 0.5);
    }
}

struct ClimbCase
{
    int pitch;
    double start; // tone fed in, Hz
};

// A short tone into a shifting tail: each octave it climbs to (or sinks to) arrives later than
// the one before, one pass of the loop apart. With pitch 0 nothing leaves the tone's octave.
// Band power, not a single bin: the shifter's crossfades spread each pass around its octave.
TEST(CloudReverb, ShiftedTailClimbsOrSinksPassAfterPass)
{
    const double rate = 48000.0;
    const ClimbCase cases[] = {{12, 220.0}, {-12, 1760.0}, {0, 220.0}};
    const std::size_t frame = 4096, hop = 1024, frames = 60;
    for (const auto& c : cases)
    {
        CloudReverb r = settled(rate, 1.0f, 0.5f, 1.0f, c.pitch);
        std::vector<float> in(frame + hop * frames, 0.0f);
        for (std::size_t i = 0; i < 2400; ++i) // 50 ms Hann-shaped burst
            in[i] = static_cast<float>(0.5 * (0.5 - 0.5 * std::cos(2 * kPi * i / 2400.0))
                                       * std::sin(2 * kPi * c.start * i / rate));
        const Render out = run(r, in);

        const int steps = 5;
        double level[steps][frames];
        double peak[steps], arrival[steps];
        for (int s = 0; s < steps; ++s)
        {
            const double centre = c.start * std::pow(2.0, (c.pitch < 0 ? -s : s));
            peak[s] = 0.0;
            for (std::size_t f = 0; f < frames; ++f)
            {
                level[s][f] = ashfen::testing::bandPower(out.left, f * hop, frame, centre / std::pow(2.0, 1.0 / 6.0),
                                                         centre * std::pow(2.0, 1.0 / 6.0), rate);
                peak[s] = std::max(peak[s], level[s][f]);
            }
            // Arrival: the first frame within 10 dB of the band's loudest.
            arrival[s] = 0.0;
            for (std::size_t f = 0; f < frames; ++f)
                if (level[s][f] >= peak[s] * 0.1)
                {
                    arrival[s] = (static_cast<double>(f * hop) + frame * 0.5) / rate;
                    break;
                }
        }
        if (c.pitch == 0)
        {
            EXPECT_LT(peak[1], peak[0] * 1e-5); // 50 dB down: no octave above
            continue;
        }
        for (int s = 1; s < steps; ++s)
        {
            const std::string what = "pitch " + std::to_string(c.pitch) + ", pass " + std::to_string(s);
            EXPECT_GT(arrival[s], arrival[s - 1] + 0.04) << what; // at least a shifter half-window plus a line
            EXPECT_GT(peak[s], peak[s - 1] * 1e-3) << what;       // each pass within 30 dB of the one before
            RecordProperty("arrival_" + std::to_string(c.pitch) + "_" + std::to_string(s), std::to_string(arrival[s]));
        }
    }
}

// set() skips the pow and exp calls of the knobs that did not move since the last chunk: after
// any one knob moves, or after a prepare at another rate, every coefficient must be the one a
// reverb computing from scratch gets.
TEST(CloudReverb, CoefficientsFollowEveryMovedKnob)
{
    struct Knobs
    {
        float size, decay, tone;
        int pitch;
    };
    const struct
    {
        const char* what;
        double firstRate;
        Knobs moved;
    } cases[] = {
        {"nothing moved", 48000.0, {0.6f, 0.5f, 0.4f, 7}},
        {"size", 48000.0, {0.9f, 0.5f, 0.4f, 7}},
        {"decay", 48000.0, {0.6f, 0.95f, 0.4f, 7}},
        {"tone", 48000.0, {0.6f, 0.5f, 0.1f, 7}},
        {"pitch", 48000.0, {0.6f, 0.5f, 0.4f, -12}},
        {"pitch to 0", 48000.0, {0.6f, 0.5f, 0.4f, 0}},
        {"rate", 44100.0, {0.6f, 0.5f, 0.4f, 7}},
    };
    const Knobs base{0.6f, 0.5f, 0.4f, 7};
    for (const auto& c : cases)
    {
        CloudReverb r;
        r.prepare(c.firstRate);
        r.set(base.size, base.decay, base.tone, base.pitch);
        r.prepare(48000.0);
        r.set(base.size, base.decay, base.tone, base.pitch);
        r.set(c.moved.size, c.moved.decay, c.moved.tone, c.moved.pitch);

        CloudReverb fresh;
        fresh.prepare(48000.0);
        fresh.set(c.moved.size, c.moved.decay, c.moved.tone, c.moved.pitch);

        EXPECT_EQ(r.roomTarget, fresh.roomTarget) << c.what;
        for (int k = 0; k < CloudReverb::kLines; ++k)
            EXPECT_EQ(r.lineGain[k], fresh.lineGain[k]) << c.what << ", line " << k;
        EXPECT_EQ(r.toneCoef, fresh.toneCoef) << c.what;
        EXPECT_EQ(r.shiftRatio, fresh.shiftRatio) << c.what;
        EXPECT_EQ(r.shiftAmount, fresh.shiftAmount) << c.what;
    }
}

// A tap that is not finite (planted in line 3 where the sixth sample of a chunk reads) sets that
// line's memory to 0 on the samples that read it and leaves every other line alone: the chunk
// gives what one sample at a time gives, its outputs stay finite, and the other lines' memories
// match a twin that never met it.
TEST(CloudReverb, NonFiniteTapStartsOnlyItsLineAgainOnTheSampleItIsRead)
{
    const float bad[] = {std::nanf(""), INFINITY, -INFINITY};
    for (const float value : bad)
    {
        CloudReverb block = settled(48000.0, 0.5f, 0.7f, 0.5f, 7);
        std::vector<float> warm(4000);
        for (std::size_t i = 0; i < warm.size(); ++i)
            warm[i] = 0.3f * std::sin(0.05f * static_cast<float>(i));
        run(block, warm);
        CloudReverb single = block, twin = block;

        constexpr int k = 3, chunk = 12, reader = 5;
        const float d = block.lineLength[k] * block.room;
        float p = static_cast<float>(block.lineWrite[k] + reader) - d;
        if (p < 0.0f)
            p += block.lineSpan[k];
        const int next = static_cast<int>(p) + 1;
        block.lines[k][static_cast<std::size_t>(next)] = value;
        single.lines[k][static_cast<std::size_t>(next)] = value;

        float in[chunk], outL[chunk], outR[chunk], twinL[chunk], twinR[chunk];
        for (int j = 0; j < chunk; ++j)
            in[j] = 0.1f * static_cast<float>(j % 3);
        block.processBlock(in, in, outL, outR, chunk);
        twin.processBlock(in, in, twinL, twinR, chunk);
        for (int j = 0; j < chunk; ++j)
        {
            float l = 0, r = 0;
            single.process(in[j], in[j], l, r);
            EXPECT_EQ(outL[j], l) << value << " sample " << j;
            EXPECT_EQ(outR[j], r) << value << " sample " << j;
            EXPECT_TRUE(std::isfinite(outL[j]) && std::isfinite(outR[j])) << value << " sample " << j;
            if (j < reader)
                EXPECT_EQ(outR[j], twinR[j]) << value << " before the tap, sample " << j;
        }
        EXPECT_NE(outR[reader], twinR[reader]) << value; // line 3 feeds the right output
        for (int line = 0; line < CloudReverb::kLines; ++line)
            if (line != k)
                EXPECT_EQ(block.damping[line], twin.damping[line]) << value << " line " << line;
        EXPECT_TRUE(std::isfinite(block.damping[k])) << value;
    }
}

TEST(CloudReverb, SetAndProcessDoNotAllocate)
{
    CloudReverb r;
    r.prepare(44100.0);
    float l = 0, rr = 0;
    ashfen::testing::AllocationScope scope;
    for (int chunk = 0; chunk < 400; ++chunk)
    {
        r.set(0.8f, 0.9f, 0.3f, chunk % 25 - 12);
        for (int i = 0; i < 11; ++i)
            r.process(0.1f, -0.2f, l, rr);
    }
    r.reset();
    EXPECT_EQ(scope.allocations(), 0u);
}
} // namespace
