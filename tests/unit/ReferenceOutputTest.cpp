// The engine's output stage held to the plain reference output stage of tests/reference/: with the
// gates shut the engine's output is the output stage of the dry signal alone, so every smoother
// (volume 20 ms, drive, dry/wet and fx solo 5 ms), the drive, the DC blocker, the limiter and its
// 120 ms release and the soft clip are compared sample by sample.
#include "engine/Engine.h"
#include "engine/OutputStage.h"
#include "reference/Output.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace
{
constexpr double kPi = 3.141592653589793;

struct Case
{
    const char* name;
    double rate;
    double amplitude; // of the input sine
    // The knobs at a time in seconds.
    std::function<void(ashfen::EngineParams&, double)> script;
    double tolerance; // dB, difference RMS relative to the reference's RMS
    const char* why;
};

TEST(ReferenceOutput, SmoothersDriveDcLimiterAndClipFollowTheModel)
{
    const auto volumeSteps = [](ashfen::EngineParams& p, double t) { p.volume = t < 0.05 ? -36.0f : (t < 0.1 ? 6.0f : 2.5f); };
    const std::vector<Case> cases = {
        {"volume -36, +6, +2.5 through the 20 ms glide and the drive", 48000, 0.3, volumeSteps, -110, "float rounding"},
        {"the same at 96 kHz", 96000, 0.3, volumeSteps, -110, "float rounding"},
        {"dry/wet 0 to 1 to 0.3", 44100, 0.5, [](ashfen::EngineParams& p, double t) { p.dryWet = t < 0.05 ? 0.0f : (t < 0.1 ? 1.0f : 0.3f); },
         -110, "float rounding"},
        {"fx solo on and off", 48000, 0.5, [](ashfen::EngineParams& p, double t) { p.dryWet = 0.3f; p.fxSolo = t > 0.03 && t < 0.1; },
         -110, "float rounding"},
        {"the limiter engages at +6 dB and releases over 120 ms", 44100, 0.9,
         [](ashfen::EngineParams& p, double t) { p.volume = t < 0.08 ? 6.0f : -3.0f; }, -110, "float rounding"},
        {"limit off: the soft clip bends peaks above 1", 96000, 1.4,
         [](ashfen::EngineParams& p, double t) { p.limit = false; p.volume = t < 0.1 ? 6.0f : 0.0f; }, -110, "float rounding"},
    };
    for (const Case& c : cases)
        for (bool wide : {false, true})
        {
            auto engine = std::make_unique<ashfen::Engine>();
            engine->prepare(c.rate);
            engine->useWideLoops(wide);
            ashfen::reference::OutputStage reference;
            reference.prepare(c.rate);

            ashfen::EngineParams p;
            p.level = 0.0f; // every gate shut: only the dry signal reaches the output stage
            p.dryWet = 0.0f;
            const int chunk = engine->controlInterval;
            const long total = static_cast<long>(0.2 * c.rate);
            double diff = 0.0, ref = 0.0;
            float in[64], outL[64], outR[64];
            for (long done = 0; done < total;)
            {
                const int n = static_cast<int>(std::min<long>(chunk, total - done));
                c.script(p, static_cast<double>(done) / c.rate);
                for (int j = 0; j < n; ++j)
                    in[j] = static_cast<float>(c.amplitude * std::sin(2.0 * kPi * 220.0 * static_cast<double>(done + j) / c.rate));
                engine->process(p, in, in, outL, outR, n);
                reference.set(p.volume, p.dryWet, p.fxSolo, p.limit);
                for (int j = 0; j < n; ++j)
                {
                    const float zero[2] = {0.0f, 0.0f}, dry[2] = {in[j], in[j]};
                    float want[2];
                    reference.process(zero, zero, dry, 1.0f, want);
                    diff += (outL[j] - want[0]) * static_cast<double>(outL[j] - want[0]) + (outR[j] - want[1]) * static_cast<double>(outR[j] - want[1]);
                    ref += 2.0 * want[0] * static_cast<double>(want[0]);
                }
                done += n;
            }
            const double db = 10.0 * std::log10((diff + 1e-30) / (ref + 1e-30));
            EXPECT_LE(db, c.tolerance) << c.name << (wide ? " (wide)" : " (portable)") << ": " << c.why;
        }
}

TEST(ReferenceOutput, SoftClipCeiling)
{
    for (float y : {0.5f, 1.0f, 1.2f, 3.0f, -3.0f, 50.0f})
        EXPECT_NEAR(ashfen::softClip(y), ashfen::reference::OutputStage::softClip(y), 1e-6f) << y;
    EXPECT_NEAR(ashfen::reference::OutputStage::softClip(3.0f), 1.0f + 0.5f * std::tanh(4.0f), 1e-7f);
}
} // namespace
