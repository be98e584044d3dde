// The gate bank: openings, hits and holds, osc, shift, stereo placement, sends and the two models.
#include "engine/GateBank.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{
using namespace ashfen;
constexpr double kPi = 3.141592653589793;

// A bank with its published values and a parameter snapshot the test edits.
struct BankRig
{
    GateBank bank;
    std::atomic<float> levels[kBands];
    std::atomic<float> pans[kBands];
    EngineParams p;
    double rate;
    int chunk;

    explicit BankRig(double sampleRate = 48000.0) : rate(sampleRate), chunk(controlIntervalFor(sampleRate))
    {
        bank.prepare(rate);
    }

    void update() { bank.update(p, chunk, levels, pans); }

    // Runs `chunks` chunks with the input from `in(sample index)`, returns the stereo band sums.
    template <typename Input>
    std::vector<float> render(int chunks, Input in, long start = 0)
    {
        std::vector<float> out;
        for (int k = 0; k < chunks; ++k)
        {
            update();
            for (int j = 0; j < chunk; ++j)
            {
                const float x = in(start + static_cast<long>(k) * chunk + j);
                BandSums s;
                bank.process(x, x, s);
                out.push_back(s.bands[0]);
            }
        }
        return out;
    }

    std::vector<float> renderSilence(int chunks)
    {
        return render(chunks, [](long) { return 0.0f; });
    }

    // One chunk (12 samples, 48 kHz) of a 115 Hz sine at 0.3 on both channels from sample t on,
    // after the update; t moves past it.
    ChunkSums sineChunk(long& t)
    {
        float in[12];
        for (float& x : in)
            x = static_cast<float>(0.3 * std::sin(2.0 * kPi * 115.0 / 48000.0 * static_cast<double>(t++)));
        update();
        ChunkSums sums;
        bank.processChunk(in, in, 12, sums);
        return sums;
    }
};

float rms(const std::vector<float>& v, size_t from = 0)
{
    double sum = 0.0;
    for (size_t i = from; i < v.size(); ++i)
        sum += static_cast<double>(v[i]) * v[i];
    return static_cast<float>(std::sqrt(sum / static_cast<double>(v.size() - from)));
}

TEST(GateBank, OpeningAroundTheChannel)
{
    struct Case
    {
        float channel, radiate;
        float open[kBands];
    };
    const Case cases[] = {
        {4.0f, 0.0f, {0, 0, 0, 0, 1, 0, 0, 0, 0, 0}},
        {4.5f, 0.0f, {0, 0, 0, 0, 0.5f, 0.5f, 0, 0, 0, 0}},
        {0.0f, 1.0f, {1, 1, 1, 1, 1, 1, 1, 0.75f, 0.5f, 0.25f}},
        {9.0f, 1.0f, {0.25f, 0.5f, 0.75f, 1, 1, 1, 1, 1, 1, 1}},
    };
    for (const Case& c : cases)
        for (int i = 0; i < kBands; ++i)
            EXPECT_FLOAT_EQ(bandOpening(i, c.channel, c.radiate), c.open[i]) << c.channel << " band " << i;

    // Through the bank: with level 1 the gates settle on the openings.
    BankRig rig;
    rig.p.channel = 4.5f;
    rig.p.radiate = 0.0f;
    rig.p.level = 1.0f;
    for (int k = 0; k < 400; ++k)
        rig.update();
    for (int i = 0; i < kBands; ++i)
        EXPECT_NEAR(rig.levels[i].load(), (i == 4 || i == 5) ? 0.5f : 0.0f, 1e-4f) << i;
}

// The envelope rates against their laws worked in double precision: attack 1 - keep^ticks with
// keep 0.05 + 1.4 r below r = 1/4 and 1 - 0.6 × 0.005^u above (u = (r - 1/4) / (3/4)), the
// release's top 0.05 ticks 2^(-8 (1 - d)) and low 0.005 ticks 2^(c0 - 6 (1 - d)) - top, both
// scaled by 1.6 - 2.4 r or 0.15^u, the lamp's 0.0006 × 120^r and 2.2 × 0.012^d × (0.5 + 1.6 r).
TEST(GateBank, TimingFollowsItsLaws)
{
    for (double rate : {44100.0, 48000.0, 96000.0})
        for (int circuit = 0; circuit < 3; ++circuit)
            for (double d : {0.0, 0.1, 0.37, 0.5, 0.83, 1.0})
                for (double r : {0.0, 0.1, 0.25, 0.26, 0.5, 0.77, 1.0})
                {
                    const double chunk = controlIntervalFor(rate) / rate, ticks = chunk * 4000.0;
                    const double u = r < 0.25 ? 0.0 : (r - 0.25) / 0.75;
                    const double keep = r < 0.25 ? 0.05 + 1.4 * r : 1.0 - 0.6 * std::pow(0.005, u);
                    const double gain = r < 0.25 ? 1.6 - 2.4 * r : std::pow(0.15, u);
                    const double top = 0.05 * ticks * std::exp2(-8.0 * (1.0 - d));
                    const double low = 0.005 * ticks * std::exp2((circuit == 0 ? 1.0 : 0.0) - 6.0 * (1.0 - d)) - top;
                    const GateTiming t = gateTiming(static_cast<float>(d), static_cast<float>(r), circuit, static_cast<float>(chunk));
                    // Relative to the value, and for the attack (1 - keep, keep near 1 in single
                    // precision) also two units in the last place of 1.
                    const auto near = [&](double got, double want, const char* what, double plus = 0.0) {
                        EXPECT_NEAR(got, want, 2e-6 * std::fabs(want) + plus)
                            << what << " rate " << rate << " circuit " << circuit << " d " << d << " r " << r;
                    };
                    near(t.attack, 1.0 - std::pow(keep, ticks), "attack", 1.2e-7);
                    near(t.relTop, top * gain, "relTop");
                    near(t.relLow, low * gain, "relLow");
                    near(t.riseScale, 0.0006 * std::pow(120.0, r), "riseScale");
                    near(t.fallScale, 2.2 * std::pow(0.012, d) * (0.5 + 1.6 * r), "fallScale");
                    EXPECT_EQ(t.holdChunks, std::max(static_cast<int>(std::lround((0.006 + 0.05 * r) / chunk)), 2));
                }
}

TEST(GateBank, HitHoldsTheGateForTheHoldLength)
{
    struct Case
    {
        double rate;
        float response;
    };
    const Case cases[] = {{48000.0, 0.0f}, {48000.0, 0.25f}, {48000.0, 1.0f}, {44100.0, 0.5f}, {96000.0, 0.1f}};
    for (const Case& c : cases)
    {
        BankRig rig(c.rate);
        rig.p.level = 0.0f;
        rig.p.radiate = 0.0f;
        rig.p.channel = 4.0f;
        rig.p.response = c.response;
        const double chunkSec = rig.chunk / c.rate;
        const int hold = std::max(static_cast<int>(std::lround((0.006 + 0.05 * c.response) / chunkSec)), 2);

        std::vector<float> gate;
        for (int k = 0; k < hold + 20; ++k)
        {
            rig.p.hit = k == 0 ? 1.0f : 0.0f;
            rig.update();
            gate.push_back(rig.bank.envelopes.gate[4]);
            for (int i = 0; i < kBands; ++i)
                if (i != 4)
                    ASSERT_EQ(rig.levels[i].load(), 0.0f) << "band " << i << " chunk " << k;
        }
        // The target stays 1 through chunks 0 .. hold-1 (the hit's own included); the gate first
        // falls in chunk `hold`.
        for (int k = 1; k < hold; ++k)
            EXPECT_GE(gate[k], gate[k - 1]) << c.rate << " " << c.response << " chunk " << k;
        EXPECT_LT(gate[hold], gate[hold - 1]) << c.rate << " " << c.response;
        EXPECT_GT(gate[hold - 1], 0.0f);
    }
}

// A block that is not a whole number of chunks ends on a shorter chunk, so two chunk lengths
// take turns (or three, with a host that changes its block size): each chunk holds a hit and
// moves the model crossfade by its own length.
TEST(GateBank, ChunksOfLengthsTakingTurnsEachKeepTheirOwnTiming)
{
    struct Case
    {
        double rate;
        int lengths[3]; // repeated
    };
    const Case cases[] = {{48000.0, {12, 12, 8}}, {96000.0, {24, 8, 24}}, {44100.0, {11, 10, 11}}, {48000.0, {12, 4, 7}}};
    for (const Case& c : cases)
    {
        BankRig rig(c.rate);
        rig.p.level = 0.0f;
        rig.p.radiate = 0.0f;
        rig.p.channel = 4.0f;
        rig.p.response = 0.25f;
        rig.p.model = 1;
        rig.p.hit = 1.0f; // every chunk: each one restarts the hold for its own length
        for (int k = 0; k < 30; ++k)
        {
            const int n = c.lengths[k % 3];
            const float mixBefore = rig.bank.modelMix;
            rig.bank.update(rig.p, n, rig.levels, rig.pans);

            const float chunkSec = static_cast<float>(n / c.rate);
            const int hold = std::max(static_cast<int>(std::lround((0.006 + 0.05 * 0.25) / chunkSec)), 2);
            EXPECT_EQ(rig.bank.envelopes.hold[4], hold - 1) << c.rate << " chunk " << k << " of " << n;
            const float mix = mixBefore + (1.0f - mixBefore) * (1.0f - std::exp(-chunkSec / 0.02f));
            EXPECT_FLOAT_EQ(rig.bank.modelMix, mix) << c.rate << " chunk " << k << " of " << n;
        }
    }
}

TEST(GateBank, SecondHitKeepsTheLargerLevelAndRestartsTheHold)
{
    struct Case
    {
        float first, second, held;
        int gap; // chunks between the hits
    };
    const Case cases[] = {
        {1.0f, 0.3f, 1.0f, 5},  // weaker hit during the hold: the stronger level stays
        {0.3f, 0.8f, 0.8f, 5},  // stronger hit during the hold: it takes over
        {1.0f, 0.3f, 0.3f, 40}, // after the hold has run out the new level stands alone
    };
    for (const Case& c : cases)
    {
        BankRig rig;
        rig.p.level = 0.0f;
        rig.p.radiate = 0.0f;
        rig.p.channel = 4.0f;
        rig.p.response = 0.0f; // hold 24 chunks at 48 kHz
        for (int k = 0; k <= c.gap; ++k)
        {
            rig.p.hit = k == 0 ? c.first : (k == c.gap ? c.second : 0.0f);
            rig.update();
        }
        EXPECT_FLOAT_EQ(rig.bank.envelopes.hitLevel[4], c.held) << c.first << " " << c.second;
        EXPECT_EQ(rig.bank.envelopes.hold[4], 23) << c.first << " " << c.second; // restarted, minus this chunk
    }
}

TEST(GateBank, OscSingsWithoutInputAndDecaysWhenTurnedOff)
{
    BankRig rig;
    rig.p.osc = true;
    rig.p.level = 1.0f;
    rig.p.radiate = 1.0f;
    rig.p.resonance = 0.5f;
    const auto singing = rig.renderSilence(4000); // 1 s
    EXPECT_GT(rms(singing, singing.size() / 2), 0.1f);
    // Each resonator settles near unit energy (the energy-dependent damping).
    for (int i = 0; i < kBands; ++i)
    {
        float peak = 0.0f;
        Svf probe = rig.bank.resonanceFilter(i, 0);
        for (int n = 0; n < 48000; ++n)
        {
            probe.sing(0.0f);
            peak = std::max(peak, std::sqrt(probe.lastBand * probe.lastBand + probe.lastLow * probe.lastLow));
        }
        EXPECT_GT(peak, 0.7f) << i;
        EXPECT_LT(peak, 1.6f) << i;
    }

    rig.p.osc = false;
    const auto fading = rig.renderSilence(12000); // 3 s
    EXPECT_LT(rms(fading, fading.size() - 4800), 1e-3f * rms(singing, singing.size() / 2));

    // Without osc and without input the bank stays silent.
    BankRig quiet;
    quiet.p.level = 1.0f;
    EXPECT_EQ(rms(quiet.renderSilence(400)), 0.0f);
}

TEST(GateBank, RestingBankAnswersTheNextInputAsIfItHadNeverHeardAnything)
{
    // Bank a hears noise and then a long silence, in which it comes to rest; bank b hears only the
    // silence. Same parameters and the same number of chunks, so their envelopes agree; after the
    // silence both must answer a tone and a strike sample for sample alike, in both gate models.
    for (int model : {0, 1})
    {
        BankRig a, b;
        for (BankRig* rig : {&a, &b})
        {
            rig->p.model = model;
            rig->p.level = 0.5f;
            rig->p.radiate = 0.3f;
            rig->p.resonance = 1.0f; // Q 40: the longest rings
        }
        std::uint32_t x = 1;
        const auto noise = [&x](long) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            return static_cast<float>(x & 0xFFFF) / 32768.0f - 1.0f;
        };
        a.render(400, noise);
        b.renderSilence(400);
        const auto tailA = a.renderSilence(200000); // 50 s
        b.renderSilence(200000);
        EXPECT_EQ(tailA.back(), 0.0f) << model;

        const auto tone = [](long n) { return static_cast<float>(std::sin(0.03 * static_cast<double>(n))); };
        a.p.hit = b.p.hit = 1.0f;
        const auto outA = a.render(1, tone);
        const auto outB = b.render(1, tone);
        a.p.hit = b.p.hit = 0.0f;
        const auto moreA = a.render(400, tone, 12);
        const auto moreB = b.render(400, tone, 12);
        ASSERT_EQ(outA, outB) << model;
        ASSERT_EQ(moreA, moreB) << model;
        EXPECT_GT(rms(moreA), 0.01f) << model;
    }
}

// A resting bank leaves its filters and network as they were; the chunk that wakes it must run
// with those of its own shift, width, resonance, feedback and lamps, moved while it rested.
TEST(GateBank, WakingBankRunsWithTheFiltersAndNetworkOfTheChunkThatWakesIt)
{
    BankRig rig;
    rig.p.model = 1;
    rig.p.circuit = 1;
    rig.p.level = 0.2f;
    rig.p.feedback = 0.0f;
    rig.renderSilence(4000);
    const auto restingAt = [&rig] { return rig.bank.lanes.toA0[8]; };
    const double before = restingAt();

    rig.p.shift = 5.0f;
    rig.p.width = 0.7f;
    rig.p.resonance = 0.6f;
    rig.p.feedback = 0.4f;
    rig.p.level = 1.0f; // the lamps brighten
    rig.renderSilence(40);
    EXPECT_EQ(restingAt(), before) << "a resting bank rebuilt its network";

    long t = 0;
    const ChunkSums woken = rig.sineChunk(t);
    BandCoefficients expect;
    expect.computeWide(5.0f, 0.7f, 0.6f, 48000.0);
    if (!mirva::dsp::wideLoopsAvailable())
        expect.compute(5.0f, 0.7f, 0.6f, 48000.0);
    for (int i = 0; i < kBands; ++i)
        EXPECT_FLOAT_EQ(rig.bank.widthFilter(i, 0).g, static_cast<float>(expect.g[i])) << i;
    EXPECT_FLOAT_EQ(rig.bank.feedbackGain, 0.4f * 1.05f / static_cast<float>(feedbackNorm(expect, 48000.0)));
    for (int i = 0; i < kBands; ++i)
    {
        vactrol::Circuit c;
        c.step = 1.0 / 48000.0;
        c.build(vactrol::resistance(rig.bank.envelopes.vactrol[i], 1), 1);
        for (int l = 2 * i; l <= 2 * i + 1; ++l)
        {
            EXPECT_DOUBLE_EQ(rig.bank.lanes.toA0[l], c.i00 * c.p11 + c.i10 * c.p12) << i;
            EXPECT_DOUBLE_EQ(rig.bank.lanes.toB1[l], c.i01 * c.p21 + c.i11 * c.p22) << i;
            EXPECT_DOUBLE_EQ(rig.bank.lanes.inB[l], c.i01 * c.inputGain) << i;
        }
    }
    EXPECT_NE(woken.bands[0][11], 0.0f);
}

TEST(GateBank, ShiftMovesEveryBandAndTheCacheSkipsTinyMoves)
{
    BankRig rig;
    rig.p.shift = 12.0f;
    rig.update();
    for (int i = 0; i < kBands; ++i)
        EXPECT_FLOAT_EQ(rig.bank.widthFilter(i, 1).g, static_cast<float>(warp(2.0 * kBandCentres[i] / 48000.0)))
            << i;

    // Moves below the thresholds (0.001 semitones, 0.0005 of width or resonance) keep the coefficients.
    const float g9 = rig.bank.widthFilter(5, 0).g;
    rig.p.shift = 12.0f - 0.0009f;
    rig.p.width += 0.0004f;
    rig.update();
    EXPECT_EQ(rig.bank.widthFilter(5, 0).g, g9);
    rig.p.shift = 11.0f;
    rig.update();
    EXPECT_NE(rig.bank.widthFilter(5, 0).g, g9);
}

TEST(GateBank, FeedbackNormFollowsCoefficientsThatMovedWhileFeedbackWasOff)
{
    // The normaliser is only needed with feedback; moves made without it must still count.
    BankRig rig;
    rig.p.feedback = 0.0f;
    rig.p.resonance = 0.8f;
    rig.update();
    rig.p.shift = 7.0f;
    rig.p.width = 0.9f;
    rig.update();
    rig.p.feedback = 0.5f;
    rig.update();
    BandCoefficients expect;
    expect.compute(7.0f, 0.9f, 0.8f, 48000.0);
    const float norm = static_cast<float>(feedbackNorm(expect, 48000.0));
    EXPECT_FLOAT_EQ(rig.bank.feedbackNorm, norm);
    EXPECT_FLOAT_EQ(rig.bank.feedbackGain, 0.5f * 1.05f / norm);
}

TEST(GateBank, SpreadPlacesTheBands)
{
    struct Case
    {
        int mode;
        float spread;
        float pan[kBands];
    };
    const Case cases[] = {
        {0, -1.0f, {1, -1, 1, -1, 1, -1, 1, -1, 1, -1}}, // odd / even reversed: even bands right
        {0, 0.0f, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {1, 1.0f, {-1, -1 + 1 / 4.5f, -1 + 2 / 4.5f, -1 + 3 / 4.5f, -1 + 4 / 4.5f, -1 + 5 / 4.5f, -1 + 6 / 4.5f,
                   -1 + 7 / 4.5f, -1 + 8 / 4.5f, 1}},
        {2, 0.5f, {-0.35f, 0.45f, -0.1f, 0.25f, -0.5f, 0.15f, 0.4f, -0.25f, 0.5f, -0.425f}},
    };
    for (const Case& c : cases)
    {
        BankRig rig;
        rig.p.spreadMode = c.mode;
        rig.p.spread = c.spread;
        rig.update();
        for (int i = 0; i < kBands; ++i)
        {
            EXPECT_NEAR(rig.pans[i].load(), c.pan[i], 1e-6f) << c.mode << " band " << i;
            // Equal-power law: L² + R² = 2 × tolerance², and the centre gives 1 × tolerance each side.
            const Band& b = rig.bank.bands[i];
            const float tol = b.gainTolerance;
            EXPECT_NEAR(b.panL * b.panL + b.panR * b.panR, 2.0f * tol * tol, 1e-5f);
            if (c.pan[i] == 0.0f)
            {
                EXPECT_NEAR(b.panL, tol, 1e-6f);
                EXPECT_NEAR(b.panR, tol, 1e-6f);
            }
            if (c.pan[i] == 1.0f)
                EXPECT_NEAR(b.panL, 0.0f, 1e-6f);
        }
    }
}

// A spread that stays keeps the pans where they are; one that moves again after they settled
// must move them again, and a return to an earlier spread must land on that place.
TEST(GateBank, SettledPansFollowTheNextSpread)
{
    BankRig rig;
    rig.p.channel = 2.0f;
    rig.p.radiate = 0.0f;
    rig.p.level = 1.0f;
    struct Phase
    {
        int mode;
        float spread;
    } phases[] = {{0, 1.0f}, {0, 1.0f}, {0, -1.0f}, {1, 0.5f}, {1, 0.5f}, {0, 1.0f}};
    long t = 0;
    for (const Phase& ph : phases)
    {
        rig.p.spreadMode = ph.mode;
        rig.p.spread = ph.spread;
        float left = 0.0f, right = 0.0f;
        for (int k = 0; k < 400; ++k)
        {
            const ChunkSums sums = rig.sineChunk(t);
            left = sums.bands[0][11];
            right = sums.bands[1][11];
        }
        // Only band 2 is open and both channels hear the same: the output's sides are its pan gains.
        const float pan = std::clamp(spreadPattern(ph.mode, 2) * ph.spread, -1.0f, 1.0f);
        const double theta = (pan + 1.0) * kPi / 4.0;
        EXPECT_NEAR(rig.pans[2].load(), pan, 1e-6f) << ph.mode << " " << ph.spread;
        ASSERT_GT(std::fabs(left) + std::fabs(right), 1e-3f);
        EXPECT_NEAR(left * std::sin(theta), right * std::cos(theta), 1e-3 * (std::fabs(left) + std::fabs(right)))
            << ph.mode << " " << ph.spread;
    }
}

TEST(GateBank, TolerancesAreDrawnFromTheSharedGenerator)
{
    GateBank bank;
    bank.prepare(48000.0);
    std::uint32_t x = 0x2468ace;
    auto draw = [&x] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return static_cast<float>(x & 0xFFFFFFu) / 8388607.5f - 1.0f;
    };
    for (int i = 0; i < kBands; ++i)
    {
        const float speed = bank.envelopes.speedTolerance[i];
        EXPECT_FLOAT_EQ(speed, 1.0f + 0.12f * draw());
        EXPECT_FLOAT_EQ(bank.bands[i].gainTolerance, std::pow(10.0f, 0.6f * draw() / 20.0f));
        EXPECT_LE(std::fabs(speed - 1.0f), 0.12f);
    }
}

TEST(GateBank, SendsAreSquaredIntoTheirRoutesLane)
{
    struct Case
    {
        int route;
        int lane; // -1: none
    };
    const Case cases[] = {{0, -1}, {1, delayLane}, {2, reverbLane}, {3, bothLane}};
    for (const Case& c : cases)
    {
        BankRig rig;
        rig.p.send[2] = 0.5f;
        rig.p.route[2] = c.route;
        for (int k = 0; k < 2000; ++k)
            rig.update();
        for (int l = 0; l < 3; ++l)
            EXPECT_EQ(rig.bank.bands[2].sendLanes[l], l == c.lane ? 0.25f : 0.0f) << c.route << " lane " << l;
        EXPECT_EQ(rig.bank.sending(), c.route != 0);
        for (int i = 0; i < kBands; ++i)
            if (i != 2)
                for (float lane : rig.bank.bands[i].sendLanes)
                    EXPECT_EQ(lane, 0.0f);
    }
}

// One open band (the others shut): each lane's sum is the band's output times that lane's send,
// so their ratio shows the lane sample by sample. A send that settled, is rerouted, closed and
// opened again must ramp from where it stood each time and land exactly on its square.
TEST(GateBank, SettledSendsRampFromWhereTheyStoodWhenRerouted)
{
    BankRig rig;
    rig.p.channel = 2.0f;
    rig.p.radiate = 0.0f;
    rig.p.level = 1.0f;
    rig.p.send[2] = 0.5f;
    struct Phase
    {
        int route;
        float send;
        float lanes[3]; // delay, both, reverb once settled
    } phases[] = {{1, 0.5f, {0.25f, 0.0f, 0.0f}}, {2, 0.5f, {0.0f, 0.0f, 0.25f}}, {2, 0.0f, {0.0f, 0.0f, 0.0f}},
                  {3, 0.5f, {0.0f, 0.25f, 0.0f}}, {3, 0.5f, {0.0f, 0.25f, 0.0f}}, {1, 1.0f, {1.0f, 0.0f, 0.0f}}};
    float previous[3] = {0.0f, 0.0f, 0.0f};
    long t = 0;
    for (const Phase& ph : phases)
    {
        rig.p.route[2] = ph.route;
        rig.p.send[2] = ph.send;
        for (int k = 0; k < 1500; ++k)
        {
            const ChunkSums sums = rig.sineChunk(t);
            const float(*lanes[3])[ChunkSums::kMax] = {sums.delay, sums.both, sums.reverb};
            for (int j = 0; j < 12; ++j)
            {
                if (std::fabs(sums.bands[0][j]) < 1e-3f)
                    continue;
                for (int l = 0; l < 3; ++l)
                {
                    const float ratio = lanes[l][0][j] / sums.bands[0][j];
                    // A ramp moves a little each sample; a stale lane would jump.
                    ASSERT_NEAR(ratio, previous[l], 0.01f) << "route " << ph.route << " chunk " << k << " lane " << l;
                    previous[l] = ratio;
                }
            }
        }
        for (int l = 0; l < 3; ++l)
            EXPECT_EQ(rig.bank.bands[2].sendLanes[l], ph.lanes[l]) << "route " << ph.route << " lane " << l;
        EXPECT_NEAR(previous[0], ph.lanes[0], 1e-6f);
        EXPECT_NEAR(previous[1], ph.lanes[1], 1e-6f);
        EXPECT_NEAR(previous[2], ph.lanes[2], 1e-6f);
    }
}

TEST(GateBank, VcaCircuitBypassesTheDarkeningLowpass)
{
    // Band 9 (11 kHz) fully open, resonance off: with "vca" the band's own 11 kHz tone passes at the
    // band-pass peak gain; with "both" the low-pass (cutoff ~14.5 kHz, damping 2.5) cuts it.
    auto peakFor = [](int circuit) {
        BankRig rig;
        rig.p.channel = 9.0f;
        rig.p.radiate = 0.0f;
        rig.p.level = 1.0f;
        rig.p.resonance = 0.0f;
        rig.p.circuit = circuit;
        const auto out = rig.render(800, [](long n) { return static_cast<float>(std::sin(2.0 * kPi * 11000.0 * n / 48000.0)); });
        float peak = 0.0f;
        for (size_t i = out.size() / 2; i < out.size(); ++i)
            peak = std::max(peak, std::fabs(out[i]));
        return peak / rig.bank.bands[9].gainTolerance;
    };
    EXPECT_NEAR(peakFor(0), 1.0f, 0.01f);
    EXPECT_LT(peakFor(1), 0.8f);
}

TEST(GateBank, ModelMixCrossfadesTowardsTheVactrol)
{
    BankRig rig;
    rig.p.model = 1;
    rig.p.level = 1.0f;
    rig.p.radiate = 0.0f;
    rig.update();
    EXPECT_GT(rig.bank.modelMix, 0.0f);
    EXPECT_LT(rig.bank.modelMix, 1.0f);
    for (int k = 0; k < 1000; ++k)
        rig.update();
    EXPECT_EQ(rig.bank.modelMix, 1.0f); // snapped
    EXPECT_FLOAT_EQ(rig.levels[4].load(), rig.bank.envelopes.vactrol[4]);

    // Model b alone carries the signal: a 411 Hz tone passes band 4.
    const auto out = rig.render(400, [](long n) { return static_cast<float>(std::sin(2.0 * kPi * 411.0 * n / 48000.0)); });
    EXPECT_GT(rms(out, out.size() / 2), 0.3f);

    rig.p.model = 0;
    for (int k = 0; k < 1000; ++k)
        rig.update();
    EXPECT_EQ(rig.bank.modelMix, 0.0f);
}


// The bank steps its ten lamps side by side; each must step as vactrol::lampStep steps one lamp,
// with the band's speed (tolerance and wobble) and the millionth at which it has arrived, through
// rising, falling and resting lamps, while the spare slots stay dark. The portable build steps
// exactly alike. The wide one fuses the multiply-adds of the step, of the speed it is given and
// of the opening it aims at (a few units of the last place off the one bandOpening gives), so
// there a step may be off by a few parts in a million of its size, and a lamp a millionth from
// its target may arrive in one build and not yet in the other: 1.5e-6 allows both. The portable
// build catches an arrival a millionth off; a fall one percent slower shows in both.
void expectLampsStepAlone(bool wide)
{
    BankRig rig;
    rig.bank.useWideLoops(wide);
    const bool fused = wide && mirva::dsp::wideLoopsAvailable();
    rig.p.model = 1;
    rig.p.radiate = 0.4f;
    rig.p.channel = 3.5f;
    const GateTiming t = gateTiming(rig.p.damp, rig.p.response, rig.p.circuit, static_cast<float>(rig.chunk / rig.rate));
    const BandEnvelopes& e = rig.bank.envelopes;
    int moved = 0, arrived = 0;
    for (int k = 0; k < 3000; ++k)
    {
        rig.p.level = (k / 500) % 2 == 0 ? 1.0f : 0.0f; // open, close, open ...
        float before[kBands];
        std::copy(e.vactrol, e.vactrol + kBands, before);
        rig.update();
        for (int i = 0; i < kBands; ++i)
        {
            const float target = bandOpening(i, rig.p.channel, rig.p.radiate) * rig.p.level;
            const float speed = e.speedTolerance[i] * (1.0f + 0.06f * e.wobble[i]);
            float expected = before[i];
            if (before[i] != target)
            {
                expected = vactrol::lampStep(before[i], target, t.riseScale, t.fallScale, speed, static_cast<float>(rig.chunk / rig.rate));
                if (std::fabs(expected - target) < 1e-6f)
                    expected = target;
                ++moved;
                arrived += expected == target ? 1 : 0;
            }
            const float tolerance = fused ? 1.5e-6f + 2e-6f * std::fabs(expected - before[i]) : 0.0f;
            ASSERT_LE(std::fabs(e.vactrol[i] - expected), tolerance) << "chunk " << k << " band " << i;
        }
        ASSERT_EQ(e.vactrol[10], 0.0f);
        ASSERT_EQ(e.vactrol[11], 0.0f);
        ASSERT_EQ(e.gate[10] + e.gate[11] + e.gain[10] + e.gain[11], 0.0f);
    }
    EXPECT_GT(moved, 1000);
    EXPECT_GT(arrived, 4); // lamps that closed fully and opened fully on the way
}

TEST(GateBank, EveryLampStepsAsOneLampAlone)
{
    for (const bool wide : {false, true})
    {
        SCOPED_TRACE(wide ? "wide build" : "portable build");
        expectLampsStepAlone(wide);
    }
}
TEST(GateBank, CircuitChangeRebuildsTheNetworkWithTheSameResistance)
{
    BankRig rig;
    rig.p.model = 1;
    rig.p.circuit = 1;
    rig.p.level = 1.0f;
    rig.p.radiate = 0.0f;
    for (int k = 0; k < 2000; ++k)
        rig.update();
    const Band& b = rig.bank.bands[4];
    const double r = b.resistance;
    ASSERT_EQ(b.variant, 1);
    EXPECT_NEAR(r, vactrol::Ron, 1.0); // fully lit

    // The light still creeps up, but by less than the 0.05 % that would rebuild on its own.
    const double now = vactrol::resistance(rig.bank.envelopes.vactrol[4], 2);
    ASSERT_LE(std::fabs(now - r), 0.0005 * r);
    rig.p.circuit = 2;
    rig.update();
    EXPECT_EQ(b.variant, 2);
    EXPECT_DOUBLE_EQ(b.resistance, vactrol::resistance(rig.bank.envelopes.vactrol[4], 2));
    vactrol::Circuit expect;
    expect.step = 1.0 / 48000.0;
    expect.build(b.resistance, 2);
    EXPECT_DOUBLE_EQ(rig.bank.circuit(4, 0).i00, expect.i00);
    EXPECT_DOUBLE_EQ(rig.bank.circuit(4, 1).p22, expect.p22);
    EXPECT_DOUBLE_EQ(rig.bank.circuit(4, 0).outputGain, expect.outputGain);
}
} // namespace

namespace
{
// Without feedback the chunk path runs band by band; it must give exactly the per-sample sums.
TEST(GateBank, ChunkPathMatchesTheSampleLoop)
{
    struct Case
    {
        bool osc;
        int model;
        float feedback;
    };
    const Case cases[] = {{false, 0, 0.0f}, {true, 0, 0.0f}, {false, 1, 0.0f}, {true, 1, 0.3f}};
    for (const Case& c : cases)
    {
        BankRig a, b;
        for (BankRig* rig : {&a, &b})
        {
            rig->p.osc = c.osc;
            rig->p.model = c.model;
            rig->p.feedback = c.feedback;
            rig->p.radiate = 1.0f;
            rig->p.spread = 0.7f;
            rig->p.send[3] = 0.5f;
            rig->p.route[3] = 3;
        }
        float in[2][12];
        for (int k = 0; k < 400; ++k)
        {
            for (int j = 0; j < 12; ++j)
            {
                in[0][j] = static_cast<float>(std::sin(0.05 * (k * 12 + j)));
                in[1][j] = static_cast<float>(std::cos(0.031 * (k * 12 + j)));
            }
            a.update();
            b.update();
            ChunkSums sums;
            a.bank.processChunk(in[0], in[1], 12, sums);
            for (int j = 0; j < 12; ++j)
            {
                BandSums s;
                b.bank.process(in[0][j], in[1][j], s);
                for (int ch = 0; ch < 2; ++ch)
                {
                    ASSERT_EQ(sums.bands[ch][j], s.bands[ch]) << k << " " << j;
                    ASSERT_EQ(sums.both[ch][j], s.both[ch]) << k << " " << j;
                    ASSERT_EQ(sums.delay[ch][j], s.delay[ch]);
                    ASSERT_EQ(sums.reverb[ch][j], s.reverb[ch]);
                }
            }
            ASSERT_EQ(a.bank.feedbackState[0], b.bank.feedbackState[0]);
        }
    }
}

// The AVX2 build of the sample loop must give what the portable one gives, to rounding (it fuses
// multiply-adds), in every variant of the loop: osc or not, saturation or not, model a, b or the
// crossfade, sends moving. Every sum within 2e-4 of the portable one's, where they peak at 1 to 3
// (largest seen: 7e-5, osc with full feedback, where the roundings go round the loop); a lane
// from the wrong place, a stage left out or a state not kept gives the signal's own size.
TEST(GateBank, WideLanesGiveThePortableOutputToRounding)
{
    if (!mirva::dsp::wideLoopsAvailable())
        GTEST_SKIP() << "this processor has no AVX2 and FMA";
    constexpr float tolerance = 2e-4f;
    struct Case
    {
        bool osc;
        int model;
        float resonance, feedback;
        bool crossfade;
    };
    const Case cases[] = {{false, 0, 0.0f, 0.0f, false}, {false, 0, 0.6f, 0.4f, false}, {true, 0, 0.35f, 0.0f, false},
                          {false, 1, 0.6f, 0.0f, false}, {true, 1, 0.35f, 1.0f, false}, {false, 0, 0.6f, 0.2f, true},
                          {true, 1, 0.0f, 0.7f, true}};
    for (const Case& c : cases)
    {
        BankRig narrow, wide;
        narrow.bank.useWideLoops(false);
        wide.bank.useWideLoops(true);
        for (BankRig* rig : {&narrow, &wide})
        {
            rig->p.osc = c.osc;
            rig->p.model = c.model;
            rig->p.resonance = c.resonance;
            rig->p.feedback = c.feedback;
            rig->p.radiate = 0.8f;
            rig->p.spread = 0.7f;
        }
        float in[2][12], peak = 0.0f;
        const auto near = [&](float portable, float wide) {
            peak = std::max(peak, std::fabs(portable));
            return std::fabs(portable - wide) <= tolerance;
        };
        for (int k = 0; k < 600; ++k)
        {
            for (int j = 0; j < 12; ++j)
            {
                in[0][j] = static_cast<float>(0.5 * std::sin(0.05 * (k * 12 + j)));
                in[1][j] = static_cast<float>(0.5 * std::cos(0.031 * (k * 12 + j)));
            }
            ChunkSums sums[2];
            int r = 0;
            for (BankRig* rig : {&narrow, &wide})
            {
                // Sends sweep in and out, strikes now and then.
                rig->p.send[k % kBands] = (k / 50) % 2 == 0 ? 0.8f : 0.0f;
                rig->p.route[k % kBands] = 1 + k % 3;
                rig->p.hit = k % 97 == 0 ? 0.9f : 0.0f;
                rig->update();
                if (c.crossfade)
                    rig->bank.modelMix = 0.5f;
                rig->bank.processChunk(in[0], in[1], 12, sums[r++]);
            }
            for (int ch = 0; ch < 2; ++ch)
                for (int j = 0; j < 12; ++j)
                {
                    ASSERT_TRUE(near(sums[0].bands[ch][j], sums[1].bands[ch][j])) << "case " << (&c - cases) << " chunk " << k;
                    ASSERT_TRUE(near(sums[0].delay[ch][j], sums[1].delay[ch][j])) << "case " << (&c - cases);
                    ASSERT_TRUE(near(sums[0].both[ch][j], sums[1].both[ch][j])) << "case " << (&c - cases);
                    ASSERT_TRUE(near(sums[0].reverb[ch][j], sums[1].reverb[ch][j])) << "case " << (&c - cases);
                }
        }
        EXPECT_GT(peak, 0.05f) << "case " << (&c - cases);
    }
}

// Model b's network drops a state that ran away (1e6 or more) or is not finite on the sample it
// turns so, in the sample loop of both builds: the lane starts again from 0 and the bank's sums
// stay finite and in range. A state left as it is would carry 1e30 or NaN on for good.
TEST(GateBank, NetworkDropsARunawayOrNonFiniteState)
{
    struct Case
    {
        int lane;
        bool nodeA; // else node B
        double value;
    };
    const Case cases[] = {{6, false, 1e30},
                          {15, true, 1e30},
                          {6, false, std::numeric_limits<double>::quiet_NaN()},
                          {15, true, std::numeric_limits<double>::infinity()},
                          {19, true, -1e12}};
    for (bool wideBuild : {false, true})
    {
        if (wideBuild && !mirva::dsp::wideLoopsAvailable())
            continue;
        for (const Case& c : cases)
        {
            BankRig rig;
            rig.bank.useWideLoops(wideBuild);
            rig.p.model = 1;
            rig.p.level = 1.0f;
            rig.p.radiate = 1.0f;
            long t = 0;
            for (int k = 0; k < 1000; ++k)
                rig.sineChunk(t);
            ASSERT_EQ(rig.bank.modelMix, 1.0f); // model b alone: the network makes the sums
            (c.nodeA ? rig.bank.lanes.stateA : rig.bank.lanes.stateB)[c.lane] = c.value;
            const ChunkSums sums = rig.sineChunk(t);
            const std::string where = std::string(wideBuild ? "wide" : "portable") + " case " + std::to_string(&c - cases);
            for (int l = 0; l < kLanes; ++l)
            {
                EXPECT_LT(std::fabs(rig.bank.lanes.stateA[l]), 1e6) << where << " lane " << l;
                EXPECT_LT(std::fabs(rig.bank.lanes.stateB[l]), 1e6) << where << " lane " << l;
            }
            for (int ch = 0; ch < 2; ++ch)
                for (int j = 0; j < 12; ++j)
                    EXPECT_LT(std::fabs(sums.bands[ch][j]), 10.0f) << where << " sample " << j;
        }
    }
}
} // namespace

