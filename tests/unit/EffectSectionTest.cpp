// The effects section against its parts run one sample at a time the plain way: skipping a delay
// that holds nothing and gets nothing, sharing one set of wow and flutter sines between the two
// delays, and running the reverb a chunk at a time (its reads of the whole chunk before its
// writes; one sample at a time when a line is shorter than the chunk) must not change a single
// sample.
#include "engine/EffectSection.h"
#include "support/AllocCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace
{
using ashfen::EngineParams;
using ashfen::fx::EffectSection;

struct Lanes
{
    float delay[2][64], both[2][64], reverb[2][64];
};

// White noise at 0.2 peak from an xorshift32 stream.
struct Noise
{
    std::uint32_t x;
    float operator()()
    {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return 0.2f * (static_cast<float>(x & 0xFFFFFFu) / 8388607.5f - 1.0f);
    }
};

struct LaneCase
{
    const char* what;
    bool delayFed, bothFed, reverbFed; // which lanes carry noise (the both lane only after 0.5 s)
    double rate;
    int chunk;
    float reverbSize;
    int reverbPitch;
};

TEST(EffectSection, MatchesThePlainPathSampleForSample)
{
    const LaneCase cases[] = {
        {"only the first delay fed", true, false, false, 48000.0, 12, 0.6f, 12},
        {"the second delay wakes after half a second", false, true, true, 48000.0, 12, 0.6f, 12},
        {"every lane fed", true, true, true, 48000.0, 12, 0.6f, 12},
        {"44.1 kHz, smallest room, shifting down", true, true, true, 44100.0, 11, 0.0f, -5},
        {"no shifting, chunks of 64", false, false, true, 96000.0, 64, 1.0f, 0},
        // Line 0 is 18 samples at 8 kHz and the smallest room: shorter than the chunk.
        {"lines shorter than the chunk", true, true, true, 8000.0, 64, 0.0f, 7},
    };
    for (const auto& c : cases)
    {
        const double rate = c.rate;
        const int chunk = c.chunk;
        EngineParams p;
        p.delayTime = 0.05f;
        p.delayFeedback = 0.6f;
        p.delayWear = 0.7f;
        p.reverbSize = c.reverbSize;
        p.reverbPitch = c.reverbPitch;
        auto section = std::make_unique<EffectSection>();
        auto plain = std::make_unique<EffectSection>();
        section->prepare(rate);
        plain->prepare(rate);

        Noise noise{0x1234567u};
        float delayGain[64], reverbGain[64];
        for (int j = 0; j < 64; ++j)
        {
            delayGain[j] = 0.8f;
            reverbGain[j] = 0.6f;
        }
        ashfen::testing::AllocationScope scope;
        for (int start = 0; start + chunk <= static_cast<int>(1.5 * rate); start += chunk)
        {
            Lanes in{};
            const bool bothNow = c.bothFed && start >= static_cast<int>(0.5 * rate);
            for (int ch = 0; ch < 2; ++ch)
                for (int j = 0; j < chunk; ++j)
                {
                    in.delay[ch][j] = c.delayFed ? noise() : 0.0f;
                    in.both[ch][j] = bothNow ? noise() : 0.0f;
                    in.reverb[ch][j] = c.reverbFed ? noise() : 0.0f;
                }
            section->set(p);
            plain->set(p);
            float fx[2][64];
            section->process(in.delay, in.both, in.reverb, delayGain, reverbGain, chunk, fx);
            for (int j = 0; j < chunk; ++j)
            {
                float first[2], second[2], reverb[2];
                plain->delays[0].process(in.delay[0][j], in.delay[1][j], first[0], first[1]);
                plain->delays[1].process(in.both[0][j], in.both[1][j], second[0], second[1]);
                plain->reverb.process(in.reverb[0][j] + second[0], in.reverb[1][j] + second[1], reverb[0], reverb[1]);
                for (int ch = 0; ch < 2; ++ch)
                {
                    const float want = reverbGain[j] * reverb[ch] + delayGain[j] * (first[ch] + second[ch]);
                    ASSERT_EQ(fx[ch][j], want) << c.what << ", sample " << start + j << ", channel " << ch;
                }
            }
        }
        EXPECT_EQ(scope.allocations(), 0u);
        for (int d = 0; d < 2; ++d)
        {
            EXPECT_EQ(section->delays[d].writeIndex, plain->delays[d].writeIndex) << c.what;
            EXPECT_EQ(section->delays[d].delay, plain->delays[d].delay) << c.what;
            EXPECT_EQ(section->delays[d].wowPhase, plain->delays[d].wowPhase) << c.what;
        }
    }
}

// Returns that run away on every sample (a gain that is not a number) clear the section on every
// sample and return nothing, sample after sample, without running any sample twice.
TEST(EffectSection, RunawayOnEverySampleClearsOnEverySample)
{
    auto section = std::make_unique<EffectSection>();
    section->prepare(48000.0);
    EngineParams p;
    p.reverbPitch = 12;
    Lanes in{};
    for (int c = 0; c < 2; ++c)
        for (int j = 0; j < 64; ++j)
            in.delay[c][j] = in.both[c][j] = in.reverb[c][j] = 0.1f;
    float delayGain[64], reverbGain[64];
    for (int j = 0; j < 64; ++j)
    {
        delayGain[j] = std::nanf("");
        reverbGain[j] = 0.5f;
    }
    ashfen::testing::AllocationScope scope;
    section->set(p);
    float fx[2][64];
    section->process(in.delay, in.both, in.reverb, delayGain, reverbGain, 64, fx);
    EXPECT_EQ(scope.allocations(), 0u);
    for (int c = 0; c < 2; ++c)
        for (int j = 0; j < 64; ++j)
            ASSERT_EQ(fx[c][j], 0.0f) << "sample " << j;
    // Cleared at the last sample too: the delays start again at the top of their buffers.
    EXPECT_EQ(section->delays[0].writeIndex, 0);
    EXPECT_EQ(section->delays[1].writeIndex, 0);
}

// A bad sample in a lane into the reverb (a host's NaN or infinity passes the bands for the chunk
// it arrives in) must not stay inside the reverb: after it, the section sounds as one that got a
// plain 0 there instead, not with part of its tank silent until the effects stop.
TEST(EffectSection, ABadSampleIntoTheReverbDoesNotStayInIt)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (const float bad : {nan, inf, -inf})
        for (int lane = 0; lane < 2; ++lane) // the reverb lane, or the both lane (via the second delay)
        {
            auto hit = std::make_unique<EffectSection>();
            auto clean = std::make_unique<EffectSection>();
            hit->prepare(48000.0);
            clean->prepare(48000.0);
            EngineParams p;
            p.reverbSize = 0.7f;
            p.reverbDecay = 0.6f;
            float delayGain[64], reverbGain[64];
            for (int j = 0; j < 64; ++j)
            {
                delayGain[j] = 0.0f; // only the reverb is heard
                reverbGain[j] = 1.0f;
            }
            Noise noise{0x2468ace1u};
            double energy[2][2] = {}; // [section][channel], over the last second
            const int chunks = 2 * 48000 / 12;
            for (int k = 0; k < chunks; ++k)
            {
                Lanes in{};
                for (int c = 0; c < 2; ++c)
                    for (int j = 0; j < 12; ++j)
                        (lane == 0 ? in.reverb : in.both)[c][j] = noise();
                Lanes cleanIn = in;
                if (k == 100)
                {
                    (lane == 0 ? in.reverb : in.both)[0][5] = bad;
                    (lane == 0 ? cleanIn.reverb : cleanIn.both)[0][5] = 0.0f;
                }
                float fx[2][2][64];
                hit->set(p);
                clean->set(p);
                hit->process(in.delay, in.both, in.reverb, delayGain, reverbGain, 12, fx[0]);
                clean->process(cleanIn.delay, cleanIn.both, cleanIn.reverb, delayGain, reverbGain, 12, fx[1]);
                for (int s = 0; s < 2; ++s)
                    for (int c = 0; c < 2; ++c)
                        for (int j = 0; j < 12; ++j)
                        {
                            ASSERT_TRUE(std::isfinite(fx[s][c][j]));
                            if (k >= chunks / 2)
                                energy[s][c] += static_cast<double>(fx[s][c][j]) * fx[s][c][j];
                        }
            }
            for (int c = 0; c < 2; ++c)
            {
                ASSERT_GT(energy[1][c], 0.0);
                EXPECT_NEAR(10.0 * std::log10(energy[0][c] / energy[1][c]), 0.0, 0.5)
                    << "bad " << bad << " into lane " << lane << ", channel " << c;
            }
        }
}
} // namespace
