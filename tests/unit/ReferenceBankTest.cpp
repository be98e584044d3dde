// The gate bank and its vactrol network held to the plain reference bank of tests/reference/:
// the same snapshots chunk by chunk into both, the four stereo sums (bands and the three send
// lanes) and the published openings and places compared. Differences are the RMS of the
// difference relative to the reference's RMS, in dB, over all four sums; both builds of the
// engine's loops are held to it.
#include "engine/GateBank.h"
#include "engine/Vactrol.h"
#include "reference/Bank.h"
#include "reference/Vactrol.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace
{
using ashfen::EngineParams;
constexpr double kPi = 3.141592653589793;

// One row of the comparison table. setup shapes the parameters once and script then edits that
// same object chunk after chunk, so whatever a script sets stays set until a later chunk changes
// it; hit is the exception, since run clears it each time.
struct Case
{
    const char* name;
    double rate;
    std::function<void(EngineParams&)> setup;
    // Called before each chunk with the chunk's index: moves parameters, lands hits.
    std::function<void(EngineParams&, int)> script;
    // When false both channels are fed zeros, so whatever is heard has to come from the bank
    // itself, as in the cases that turn osc on.
    bool input;
    double seconds;
    double tolerance; // dB
    const char* why;
};

// The test signal as a pure function of channel and absolute sample index, so it doesn't depend on
// how the render is cut into chunks. The two channels carry different tones, and a click of
// opposite sign lasting 0.5 ms out of every 50 ms, about 24 samples in 2400 at 48 kHz, so swapped
// or merged channels show up as a difference.
float input(int channel, long n, double rate)
{
    const double t = static_cast<double>(n) / rate;
    const double click = std::fmod(t, 0.05) < 0.0005 ? 0.4 : 0.0;
    return static_cast<float>(channel == 0 ? 0.2 * std::sin(2 * kPi * 411.0 * t) + 0.1 * std::sin(2 * kPi * 5200.0 * t) + click
                                           : 0.2 * std::sin(2 * kPi * 61.0 * t + 0.3) + 0.1 * std::sin(2 * kPi * 1500.0 * t) - click);
}

// differenceDb is relative to the reference, referenceRms is the absolute level that shows the
// case sounded, and levelError is the largest single deviation of any opening or place, in plain
// units rather than dB.
struct Result
{
    double differenceDb, referenceRms, levelError;
};

// Renders one case through the engine and the reference in lockstep and gathers the errors as it
// goes, without storing either output. Both see the same parameters and the same input for each
// chunk.
Result run(const Case& c, bool wide)
{
    auto bank = std::make_unique<ashfen::GateBank>();
    auto reference = std::make_unique<ashfen::reference::Bank>();
    bank->prepare(c.rate);
    bank->useWideLoops(wide);
    reference->prepare(c.rate);
    std::atomic<float> levels[ashfen::kBands], pans[ashfen::kBands];

    EngineParams p;
    c.setup(p);
    // Chunk length in samples for roughly 4000 chunks a second: 11 at 44.1 kHz, 12 at 48 kHz, 24
    // at 96 kHz. The upper limit of 64 is also the size of dryL and dryR, so raising one means
    // raising the other.
    const int interval = std::clamp(static_cast<int>(std::lround(c.rate / 4000.0)), 4, 64);
    const long total = static_cast<long>(c.seconds * c.rate);
    double diff = 0.0, ref = 0.0, levelError = 0.0;
    float dryL[64], dryR[64];
    ashfen::ChunkSums sums;
    long done = 0;
    for (int chunk = 0; done < total; ++chunk)
    {
        // The last chunk takes what is left: 0.3 s at 44.1 kHz is 13230 samples, which is 1202
        // chunks of 11 and one of 8.
        const int n = static_cast<int>(std::min<long>(interval, total - done));
        // p outlives the chunk, so without this reset a hit set by the script would strike again
        // on every following chunk. It has to come before the script, which may set a new one.
        p.hit = 0.0f;
        c.script(p, chunk);
        for (int j = 0; j < n; ++j)
        {
            dryL[j] = c.input ? input(0, done + j, c.rate) : 0.0f;
            dryR[j] = c.input ? input(1, done + j, c.rate) : 0.0f;
        }
        // The engine takes the parameters for the chunk and then fills all of sums at once; the
        // reference takes the same parameters here but is stepped sample by sample in the
        // comparison loop below.
        bank->update(p, n, levels, pans);
        bank->processChunk(dryL, dryR, n, sums);
        reference->chunk(p, n);
        for (int i = 0; i < ashfen::kBands; ++i)
        {
            // Compared once per chunk, after both sides have taken the new parameters, and the
            // worst band of the whole run is kept, so a brief deviation is not averaged away.
            levelError = std::max<double>(levelError, std::fabs(levels[i].load() - reference->gateLevels[i]));
            levelError = std::max<double>(levelError, std::fabs(pans[i].load() - reference->bandPans[i]));
        }
        for (int j = 0; j < n; ++j)
        {
            const ashfen::reference::Sums s = reference->sample(dryL[j], dryR[j]);
            for (int ch = 0; ch < 2; ++ch)
            {
                // The order of the four sums must be the same in got and want, since they are
                // paired by index only.
                const float got[4] = {sums.bands[ch][j], sums.delay[ch][j], sums.both[ch][j], sums.reverb[ch][j]};
                const float want[4] = {s.bands[ch], s.delay[ch], s.both[ch], s.reverb[ch]};
                for (int k = 0; k < 4; ++k)
                {
                    // The cast makes the product and the running total double, so small squares
                    // are not lost over a long render.
                    diff += (got[k] - want[k]) * static_cast<double>(got[k] - want[k]);
                    ref += want[k] * static_cast<double>(want[k]);
                }
            }
        }
        // Both sides close the chunk only after its sums have been compared, and before the next
        // parameters arrive.
        bank->contain();
        reference->endBlock();
        done += n;
    }
    // The factor is 10 because these are sums of squares: a ratio of 1e-10 gives −100 dB, an RMS
    // ratio of 1e-5. The tiny terms keep the logarithm finite; identical outputs give a very low
    // figure, while two silent ones give 0 dB. The 8 is four sums times two channels.
    return {10.0 * std::log10((diff + 1e-30) / (ref + 1e-30)), std::sqrt(ref / (8.0 * static_cast<double>(total))), levelError};
}

// Independent float roundings in long recursive filters: well below audibility, well above what a
// nudged constant leaves.
constexpr double kFloat = -100.0;

void none(EngineParams&, int) {}

TEST(ReferenceBank, SumsAndOpeningsFollowTheModel)
{
    // One hit every 40 chunks, about 10 ms, alternating in strength: 1.0 at chunks 3, 83 and 163,
    // 0.6 at chunks 43 and 123.
    const auto hits = [](EngineParams& p, int chunk) { if (chunk % 40 == 3) p.hit = chunk % 80 == 3 ? 1.0f : 0.6f; };
    const std::vector<Case> cases = {
        {"model a, circuit both, defaults", 48000, [](EngineParams&) {}, none, true, 0.3, kFloat, "float rounding"},
        {"model a, circuit vca", 44100, [](EngineParams& p) { p.circuit = 0; }, none, true, 0.3, kFloat, "float rounding"},
        {"model a, circuit filter", 96000, [](EngineParams& p) { p.circuit = 2; }, none, true, 0.3, kFloat, "float rounding"},
        {"model b, every circuit", 48000, [](EngineParams& p) { p.model = 1; },
         [](EngineParams& p, int chunk) { p.circuit = (chunk / 8) % 3; }, true, 0.3, kFloat, "double network, float input"},
        {"model crossfade a to b and back", 44100, [](EngineParams&) {},
         [](EngineParams& p, int chunk) { p.model = chunk >= 20 && chunk < 90; }, true, 0.3, kFloat, "float rounding"},
        {"model b long enough to take over fully, then back to a", 48000, [](EngineParams&) {},
         [](EngineParams& p, int chunk) { p.model = chunk >= 20 && chunk < 500; }, true, 0.2, kFloat,
         "model a's low-pass is left as it stood while model b alone is heard"},
        {"hits with level 0, response 0", 48000, [](EngineParams& p) { p.level = 0; p.response = 0; p.radiate = 0; }, hits, true,
         0.3, kFloat, "float rounding"},
        {"hits, response 1, damp 0, radiate 1", 96000, [](EngineParams& p) { p.level = 0; p.response = 1; p.damp = 0; p.radiate = 1; p.channel = 0; },
         hits, true, 0.3, kFloat, "float rounding"},
        {"hits in model b, fractional channel", 44100, [](EngineParams& p) { p.level = 0.1f; p.model = 1; p.channel = 5.5f; p.damp = 1; },
         hits, true, 0.3, kFloat, "double network, float input"},
        {"osc on with no input", 48000, [](EngineParams& p) { p.osc = true; p.resonance = 0.8f; p.level = 1; }, none, false, 0.2,
         -75.0, "self-oscillating resonators: rounding grows slowly along a ring"},
        {"osc on, off, on again", 44100, [](EngineParams& p) { p.resonance = 0.6f; p.level = 1; p.radiate = 1; },
         [](EngineParams& p, int chunk) { p.osc = chunk < 60 || chunk >= 150; }, false, 0.25, -75.0,
         "self-oscillating resonators: rounding grows slowly along a ring"},
        {"feedback 0.8 with shift and width moving", 48000, [](EngineParams& p) { p.feedback = 0.8f; p.level = 1; p.radiate = 0.7f; },
         [](EngineParams& p, int chunk) { p.shift = 0.05f * chunk - 5.0f; p.width = 0.5f + 0.3f * std::sin(chunk * 0.05f); }, true,
         0.3, -100.0, "a feedback loop through tanh carries rounding round the loop"},
        {"feedback with osc", 96000, [](EngineParams& p) { p.feedback = 0.5f; p.osc = true; p.resonance = 0.5f; p.level = 0.8f; }, none,
         true, 0.2, -90.0, "rings and feedback both carry rounding"},
        {"shift +12 and -12, resonance 1", 44100, [](EngineParams& p) { p.resonance = 1; p.level = 1; p.radiate = 1; },
         [](EngineParams& p, int chunk) { p.shift = chunk < 60 ? 12.0f : -12.0f; }, true, 0.3, kFloat, "float rounding"},
        {"spread odd / even -1", 48000, [](EngineParams& p) { p.spreadMode = 0; p.spread = -1; p.level = 1; p.radiate = 1; }, none, true,
         0.2, kFloat, "float rounding"},
        {"spread low to high moving", 44100, [](EngineParams& p) { p.spreadMode = 1; p.level = 1; p.radiate = 1; },
         [](EngineParams& p, int chunk) { p.spread = std::sin(chunk * 0.1f); }, true, 0.2, kFloat, "float rounding"},
        {"spread scattered 0.7", 96000, [](EngineParams& p) { p.spreadMode = 2; p.spread = 0.7f; p.level = 1; p.radiate = 1; }, none, true,
         0.2, kFloat, "float rounding"},
        {"every route and send", 48000, [](EngineParams& p) {
             // Sends rise from 0.1 to 1.0 across the ten bands while the routes cycle 0, 1, 2, 3.
             // At chunk 80, about 20 ms in, every band moves on to the next route, so the change
             // of route while sounding is compared too.
             p.level = 1; p.radiate = 1;
             for (int i = 0; i < 10; ++i) { p.send[i] = 0.1f * (i + 1); p.route[i] = i % 4; } },
         [](EngineParams& p, int chunk) { if (chunk == 80) for (int i = 0; i < 10; ++i) p.route[i] = (i + 1) % 4; }, true, 0.3,
         kFloat, "float rounding"},
    };
    for (const Case& c : cases)
        for (bool wide : {false, true})
        {
            const Result r = run(c, wide);
            if (std::getenv("ASHFEN_REFERENCE_VERBOSE"))
                std::printf("%-45s %s %7.1f dB (rms %.4f)\n", c.name, wide ? "wide" : "port", r.differenceDb, r.referenceRms);
            // The difference is relative to the reference, so a case that fell nearly silent would
            // prove little; this keeps a table entry from losing its signal unnoticed.
            EXPECT_GT(r.referenceRms, 1e-4) << c.name << ": the case must make sound";
            EXPECT_LE(r.differenceDb, c.tolerance) << c.name << (wide ? " (wide)" : " (portable)") << ": " << c.why;
            EXPECT_LE(r.levelError, 1e-4) << c.name << (wide ? " (wide)" : " (portable)") << ": openings and places";
        }
}

// The network on its own against the values the design gives: the resistance at full and no
// light, and the DC gain with the gate fully open and at 100 kOhm in each variant.
TEST(ReferenceBank, VactrolNetworkMatchesItsDesignValues)
{
    EXPECT_NEAR(ashfen::reference::vactrol::resistance(1.0f, 1), 1450.096151189588, 1e-6);
    EXPECT_NEAR(ashfen::reference::vactrol::resistance(0.0f, 1), 3.42e7, 0.01e7);

    struct Case
    {
        int variant;
        double R;
        double dcGain;
        double tolerance;
    };
    // At Ron the gate is fully open. At 100 kOhm variant 0 drops to 0.049 while variants 1 and 2
    // still pass 0.962, because at DC these two have the same targets; this table alone does not
    // tell them apart.
    const Case cases[] = {{0, ashfen::vactrol::Ron, 1.09, 0.005}, {1, ashfen::vactrol::Ron, 1.00, 0.005},
                          {2, ashfen::vactrol::Ron, 1.00, 0.005}, {0, 1e5, 0.049, 0.0005},
                          {1, 1e5, 0.962, 0.0005},              {2, 1e5, 0.962, 0.0005}};
    for (const Case& c : cases)
        for (double rate : {44100.0, 96000.0})
        {
            ashfen::reference::vactrol::Circuit model;
            ashfen::vactrol::Circuit engine;
            model.step = engine.step = 1.0 / rate;
            model.build(c.R, c.variant);
            engine.build(c.R, c.variant);
            float a = 0, b = 0;
            for (int i = 0; i < static_cast<int>(rate); ++i) // 1 s of DC settles even the 100 kOhm poles
            {
                a = model.process(0.5);
                b = engine.process(0.5f);
            }
            // Only the model is held to the design figures, with the 0.5 input divided out; the
            // engine is then held to the model far more tightly, so a failure here points at the
            // model and one below at the engine.
            EXPECT_NEAR(a / 0.5, c.dcGain, c.tolerance) << "variant " << c.variant << " R " << c.R;
            EXPECT_NEAR(b, a, 1e-6) << "variant " << c.variant << " R " << c.R << " at " << rate;
        }

    // Resistance and lamp over the whole light range, each variant; the lamp at both speeds.
    for (int variant = 0; variant < 3; ++variant)
        for (float light = 0.0f; light <= 1.0f; light += 0.0625f)
        {
            // The tolerance is a fraction of the expected value because resistance spans several
            // decades, from about 1.45 kOhm to 34 MOhm in variant 1. The light step of 1/16 is
            // exact in float, so the loop does reach 1.0.
            const double want = ashfen::reference::vactrol::resistance(light, variant);
            EXPECT_NEAR(ashfen::vactrol::resistance(light, variant), want, 1e-9 * want) << variant << " " << light;
            // Targets above, below and equal to the present light cover rising, falling and
            // resting. The two functions take the same values in a different order: 1.07 comes
            // after the two speed arguments in lampStep but before them in envelope.
            for (float target : {0.0f, 0.5f, 1.0f})
                EXPECT_NEAR(ashfen::vactrol::lampStep(light, target, 0.0006f * 3.3f, 2.2f * 0.1f, 1.07f, 0.00025f),
                            ashfen::reference::vactrol::envelope(light, target, 1.07f, 0.0006f * 3.3f, 2.2f * 0.1f, 0.00025), 1e-6)
                    << light << " to " << target;
        }
}
} // namespace
