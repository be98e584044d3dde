// The effects inside the engine: which lane feeds which effect, the smoothed returns, fx solo,
// the 45 s effects hold with its one clear, the runaway guard on the returns, and chunks queued
// for their effects against chunk by chunk.
#include "engine/Engine.h"
#include "support/AllocCounter.h"
#include "unit/SignalMeasure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace
{
using ashfen::Engine;
using ashfen::EngineParams;
using ashfen::testing::kPi;

constexpr int kBand = 4; // 411 Hz, opened by channel index 4

// Band 4 held open, the effects heard alone: a plain 100 ms delay, a flat reverb, nothing else.
EngineParams quiet()
{
    EngineParams p;
    p.channel = static_cast<float>(kBand);
    p.radiate = 0.0f;
    p.level = 1.0f;
    p.feedback = 0.0f;
    p.osc = false;
    p.dryWet = 1.0f;
    p.volume = 0.0f;
    p.limit = false;
    p.delayTime = 0.1f;
    p.delayFeedback = 0.0f;
    p.delayWear = 0.0f;
    p.delayFilter = 0.0f;
    p.delayReturn = 1.0f;
    p.reverbReturn = 0.0f;
    p.reverbSize = 0.5f;
    p.reverbDecay = 0.5f;
    p.reverbPitch = 0;
    p.reverbTone = 1.0f;
    p.fxSolo = true;
    return p;
}

struct Render
{
    std::vector<float> left, right;
    std::size_t allocations = 0;
};

// Runs the engine chunk by chunk over a mono input; before(sample) may change the snapshot at
// any chunk start.
template <typename Before>
Render run(Engine& e, EngineParams& p, const std::vector<float>& in, Before before)
{
    Render r{std::vector<float>(in.size()), std::vector<float>(in.size())};
    ashfen::testing::AllocationScope scope;
    for (std::size_t pos = 0; pos < in.size();)
    {
        const int n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(e.controlInterval), in.size() - pos));
        before(pos);
        e.process(p, &in[pos], &in[pos], &r.left[pos], &r.right[pos], n);
        pos += static_cast<std::size_t>(n);
    }
    r.allocations = scope.allocations();
    return r;
}

Render run(Engine& e, EngineParams& p, const std::vector<float>& in)
{
    return run(e, p, in, [](std::size_t) {});
}

// 300 ms of silence (lanes, returns and fx solo settle), then a 20 ms burst at the band's centre.
std::vector<float> burst(double rate, double seconds)
{
    std::vector<float> x(static_cast<std::size_t>(rate * seconds), 0.0f);
    const auto start = static_cast<std::size_t>(0.3 * rate), length = static_cast<std::size_t>(0.02 * rate);
    for (std::size_t i = 0; i < length; ++i)
        x[start + i] = static_cast<float>(0.3 * std::sin(kPi * i / length) * std::sin(2 * kPi * 411.0 * i / rate));
    return x;
}

double rms(const std::vector<float>& x, double rate, double from, double to)
{
    double sum = 0.0;
    const auto a = static_cast<std::size_t>(from * rate), b = static_cast<std::size_t>(to * rate);
    for (std::size_t i = a; i < b; ++i)
        sum += double(x[i]) * x[i];
    return std::sqrt(sum / static_cast<double>(b - a));
}

struct RouteCase
{
    const char* what;
    int route;
    float send;
    float delayReturn, reverbReturn;
    double delayLevel;  // fx level in the repeat's window, relative to route "delay" at send 100
    bool reverbHeard;   // anything after the repeat, when only the reverb still sounds
};

// Sends are squared into their lane: "both" at 50 puts 0.25 of the band into the second delay,
// whose repeat is heard through the delay return and also runs on into the reverb.
TEST(EngineEffects, EachRouteFeedsItsEffects)
{
    const double rate = 48000.0;
    const RouteCase cases[] = {
        {"delay at 100", 1, 1.0f, 1.0f, 0.0f, 1.0, false},
        {"delay at 50", 1, 0.5f, 1.0f, 0.0f, 0.25, false},
        {"both at 50, delay return", 3, 0.5f, 1.0f, 0.0f, 0.25, false},
        {"both at 50, reverb return", 3, 0.5f, 0.0f, 1.0f, 0.0, true},
        {"delay at 50, reverb return", 1, 0.5f, 0.0f, 1.0f, 0.0, false},
        {"reverb at 50, delay return", 2, 0.5f, 1.0f, 0.0f, 0.0, false},
        {"reverb at 50, reverb return", 2, 0.5f, 0.0f, 1.0f, 0.0, true},
        {"none at 100", 0, 1.0f, 1.0f, 1.0f, 0.0, false},
    };
    const auto in = burst(rate, 1.2);
    double reference = 0.0;
    for (const auto& c : cases)
    {
        auto e = std::make_unique<Engine>();
        e->prepare(rate);
        EngineParams p = quiet();
        p.route[kBand] = c.route;
        p.send[kBand] = c.send;
        p.delayReturn = c.delayReturn;
        p.reverbReturn = c.reverbReturn;
        const Render r = run(*e, p, in);
        EXPECT_EQ(r.allocations, 0u) << c.what;

        const double before = rms(r.left, rate, 0.1, 0.3);  // fx solo: no bands, no input
        const double repeat = rms(r.left, rate, 0.4, 0.42); // 100 ms after the burst
        const double after = rms(r.left, rate, 0.6, 0.9); // the band's ring and its repeat are over
        if (reference == 0.0)
            reference = repeat;
        EXPECT_LT(before, 1e-6) << c.what;
        if (c.delayLevel > 0.0)
            EXPECT_NEAR(repeat / reference, c.delayLevel, c.delayLevel * 0.01) << c.what;
        else if (!c.reverbHeard)
            EXPECT_LT(repeat, reference * 1e-4) << c.what;
        if (c.reverbHeard)
            EXPECT_GT(after, reference * 0.01) << c.what;
        else
            EXPECT_LT(after, reference * 1e-4) << c.what;
    }
    EXPECT_GT(reference, 0.01);
}

TEST(EngineEffects, FxSoloHearsOnlyTheReturns)
{
    const double rate = 48000.0;
    const auto in = burst(rate, 0.6);
    const struct
    {
        bool solo;
        int route;
    } cases[] = {{true, 0}, {true, 1}, {false, 0}, {false, 1}};
    for (const auto& c : cases)
    {
        auto e = std::make_unique<Engine>();
        e->prepare(rate);
        EngineParams p = quiet();
        p.fxSolo = c.solo;
        p.route[kBand] = c.route;
        p.send[kBand] = 1.0f;
        const Render r = run(*e, p, in);
        // The burst itself (dry and bands) is heard only without solo.
        const double during = rms(r.left, rate, 0.3, 0.32);
        const double repeat = rms(r.left, rate, 0.4, 0.42);
        if (c.solo)
            EXPECT_LT(during, 1e-6) << c.route;
        else
            EXPECT_GT(during, 0.01);
        EXPECT_EQ(repeat > 1e-3, c.route != 0) << c.solo << " " << c.route;
    }
}

TEST(EngineEffects, ReturnsAreSquaredAndSmoothedOverFiveMilliseconds)
{
    const double rate = 48000.0;
    auto e = std::make_unique<Engine>();
    e->prepare(rate);
    EngineParams p = quiet();
    p.reverbReturn = 0.5f;
    p.delayReturn = 0.7f;
    const std::vector<float> in(240, 0.0f); // 5 ms
    run(*e, p, in);
    EXPECT_NEAR(e->reverbReturnGain, 0.25 * (1.0 - std::exp(-1.0)), 1e-3);
    run(*e, p, std::vector<float>(4800, 0.0f));
    EXPECT_NEAR(e->reverbReturnGain, 0.25f, 1e-5f);
    EXPECT_NEAR(e->delayReturnGain, 0.49f, 1e-5f);
}

// A sustained delay (full feedback) keeps sounding for 45 s after the last send closes; then it
// is cleared once and not run again.
TEST(EngineEffects, EffectsHoldFortyFiveSecondsThenClearOnceAndStop)
{
    const double rate = 16000.0;
    auto e = std::make_unique<Engine>();
    e->prepare(rate);
    EngineParams p = quiet();
    p.delayFeedback = 1.0f;
    p.route[kBand] = 1;
    p.send[kBand] = 1.0f;
    auto in = burst(rate, 0.5);
    run(*e, p, in);
    p.send[kBand] = 0.0f; // the route stays: only the send closes
    const int n = e->controlInterval;
    const std::vector<float> chunk(static_cast<std::size_t>(n), 0.0f);
    run(*e, p, chunk);
    // The last chunk with the send open set 45 s and ran; this one ran too.
    const int full = static_cast<int>(rate * 45.0);
    EXPECT_EQ(e->fxHold, full - 2 * n);

    // Up to the last chunk the repeats go on.
    const std::vector<float> silence(static_cast<std::size_t>(full - 3 * n), 0.0f);
    const Render held = run(*e, p, silence);
    EXPECT_EQ(held.allocations, 0u);
    EXPECT_GT(rms(held.left, rate, 44.0, 44.9), 0.01);
    EXPECT_EQ(e->fxHold, n);

    run(*e, p, chunk); // the last chunk: runs, then clears
    EXPECT_EQ(e->fxHold, 0);
    for (const auto& d : e->effects.delays)
        for (float v : d.bufferL)
            ASSERT_EQ(v, 0.0f);
    for (const auto& line : e->effects.reverb.lines)
        for (float v : line)
            ASSERT_EQ(v, 0.0f);

    // Skipped from now on: the tape's wow, which never resets, stands still.
    const float wow = e->effects.delays[0].wowPhase;
    const Render after = run(*e, p, std::vector<float>(static_cast<std::size_t>(rate), 0.0f));
    EXPECT_EQ(e->effects.delays[0].wowPhase, wow);
    EXPECT_LT(rms(after.left, rate, 0.5, 1.0), 1e-4); // only the DC blocker's memory fading

    // A send opening again restarts the hold.
    p.send[kBand] = 0.2f;
    run(*e, p, chunk);
    EXPECT_EQ(e->fxHold, full - n);
}

struct RunawayCase
{
    const char* what;
    int effect; // 0, 1: a delay; 2: the reverb
    float value;
};

// A return beyond 64 (or not finite) clears both delays and the reverb on that sample; the output
// stays finite and never carries the runaway.
TEST(EngineEffects, RunawayReturnClearsEveryEffect)
{
    const double rate = 48000.0;
    const RunawayCase cases[] = {
        {"first delay", 0, 1e4f},
        {"second delay", 1, 1e6f},
        {"reverb", 2, 1e6f},
        {"reverb, near overflow", 2, 1e30f},
    };
    for (const auto& c : cases)
    {
        auto e = std::make_unique<Engine>();
        e->prepare(rate);
        EngineParams p = quiet();
        p.reverbReturn = 1.0f;
        p.route[kBand] = 3;
        p.send[kBand] = 1.0f;
        p.route[kBand + 1] = 1;
        p.send[kBand + 1] = 1.0f;
        const auto in = burst(rate, 0.5);
        run(*e, p, in);

        if (c.effect < 2)
        {
            auto& d = e->effects.delays[c.effect];
            std::fill(d.bufferL.begin(), d.bufferL.end(), c.value);
            d.silentRun = 0; // it holds sound now, so it runs even while its lane is silent
        }
        else
            std::fill(e->effects.reverb.lines[0].begin(), e->effects.reverb.lines[0].end(), c.value);

        const Render r = run(*e, p, burst(rate, 0.5));
        EXPECT_EQ(r.allocations, 0u);
        for (std::size_t i = 0; i < r.left.size(); ++i)
        {
            ASSERT_TRUE(std::isfinite(r.left[i]) && std::isfinite(r.right[i])) << c.what << " at " << i;
            ASSERT_LT(std::fabs(r.left[i]), 1.0f) << c.what << " at " << i;
        }
        float largest = 0.0f;
        for (const auto& d : e->effects.delays)
            for (const auto* b : {&d.bufferL, &d.bufferR})
                for (float v : *b)
                    largest = std::max(largest, std::fabs(v));
        for (const auto& line : e->effects.reverb.lines)
            for (float v : line)
                largest = std::max(largest, std::fabs(v));
        EXPECT_LT(largest, 2.0f) << c.what;
        // The effects go on working after the clear.
        EXPECT_GT(rms(r.left, rate, 0.4, 0.42), 1e-3) << c.what;
    }
}

struct QueueCase
{
    const char* what;
    int block;                                   // samples per host block
    std::function<void(EngineParams&, int)> knobs; // the snapshot at every chunk (chunk index)
    std::function<void(Engine&, int)> between;     // to both engines before every block (block index)
};

// A host block walked chunk by chunk, each chunk queued and the block finished, must give what
// chunk after chunk gives, to the bit: while the effects' settings stand still several chunks go
// through the effects as one block; a knob that moves, the delays' filter gliding, the hold running
// out or a runaway return part-way through the waiting chunks must all come out the same.
TEST(EngineEffects, QueuedChunksMatchChunkByChunk)
{
    const double rate = 48000.0;
    const auto still = [](EngineParams&, int) {};
    const auto nothing = [](Engine&, int) {};
    const QueueCase cases[] = {
        {"settings standing still, blocks of 256", 256, still, nothing},
        {"blocks of 37, not a whole number of chunks", 37, still, nothing},
        {"the reverb size moving every third chunk", 256,
         [](EngineParams& p, int chunk) { p.reverbSize = 0.5f + 0.01f * static_cast<float>((chunk / 3) % 7); }, nothing},
        {"the delay filter stepping, so its position glides", 200,
         [](EngineParams& p, int chunk) { p.delayFilter = (chunk / 40) % 2 == 0 ? 0.5f : -0.3f; }, nothing},
        {"the hold running out inside a block", 256,
         [](EngineParams& p, int chunk) {
             for (float& send : p.send)
                 send = chunk < 400 ? 0.8f : 0.0f; // chunk 400 lies in block 18
         },
         [](Engine& e, int block) {
             if (block == 20)
                 e.fxHold = 100; // runs out in the block's ninth chunk
         }},
        {"a runaway in the first delay part-way through the waiting chunks", 256, still,
         [](Engine& e, int block) {
             if (block % 25 != 24)
                 return;
             // 30 to 60 samples from where the next sample reads, so it runs away in a chunk that
             // waited for others.
             auto& d = e.effects.delays[0];
             const int length = d.length;
             const int read = d.writeIndex - static_cast<int>(d.delay);
             for (int k = 30; k < 60; ++k)
                 d.bufferL[static_cast<std::size_t>(((read + k) % length + length) % length)] = 1e6f;
             d.silentRun = 0;
         }},
    };
    for (const auto& c : cases)
    {
        auto alone = std::make_unique<Engine>();
        auto queued = std::make_unique<Engine>();
        alone->prepare(rate);
        queued->prepare(rate);
        EngineParams p;
        p.osc = true;
        p.model = 1;
        p.radiate = 0.8f;
        p.delayFilter = 0.5f;
        p.delayWear = 0.6f;
        p.reverbPitch = 12;
        for (int band = 0; band < ashfen::kBands; ++band)
        {
            p.route[band] = band % 4;
            p.send[band] = 0.8f;
        }
        std::uint32_t x = 0x2545f491u;
        const auto noise = [&x] {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            return 0.25f * (static_cast<float>(x & 0xFFFFFFu) / 8388607.5f - 1.0f);
        };
        const int interval = alone->controlInterval;
        std::vector<float> a[2], q[2];
        for (int ch = 0; ch < 2; ++ch)
        {
            a[ch].resize(static_cast<std::size_t>(c.block));
            q[ch].resize(static_cast<std::size_t>(c.block));
        }
        int chunk = 0;
        ashfen::testing::AllocationScope scope;
        for (int block = 0; block * c.block < static_cast<int>(1.5 * rate); ++block)
        {
            c.between(*alone, block);
            c.between(*queued, block);
            for (int j = 0; j < c.block; ++j)
                for (int ch = 0; ch < 2; ++ch)
                    a[ch][static_cast<std::size_t>(j)] = q[ch][static_cast<std::size_t>(j)] = noise();
            // In place, as a host's buffer: the queued chunks read their input after later ones ran.
            for (int start = 0; start < c.block; start += interval, ++chunk)
            {
                const int n = std::min(interval, c.block - start);
                c.knobs(p, chunk);
                alone->process(p, &a[0][start], &a[1][start], &a[0][start], &a[1][start], n);
                queued->queue(p, &q[0][start], &q[1][start], &q[0][start], &q[1][start], n);
            }
            queued->finish();
            for (int ch = 0; ch < 2; ++ch)
                for (int j = 0; j < c.block; ++j)
                    ASSERT_EQ(q[ch][static_cast<std::size_t>(j)], a[ch][static_cast<std::size_t>(j)])
                        << c.what << ": block " << block << ", sample " << j << ", channel " << ch;
            // And the effects stand where they would: the delays' filter positions too, whose
            // step after a clear is heard only once the cleared buffer has come round.
            for (int d = 0; d < 2; ++d)
            {
                const auto &want = alone->effects.delays[d], &got = queued->effects.delays[d];
                ASSERT_EQ(got.filterPosition, want.filterPosition) << c.what << ": block " << block;
                ASSERT_EQ(got.designedPosition, want.designedPosition) << c.what << ": block " << block;
                ASSERT_EQ(got.writeIndex, want.writeIndex) << c.what << ": block " << block;
            }
        }
        EXPECT_EQ(scope.allocations(), 0u) << c.what;
        EXPECT_EQ(queued->fxHold, alone->fxHold) << c.what;
    }
}
} // namespace
