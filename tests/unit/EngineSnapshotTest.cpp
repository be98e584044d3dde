// The per-chunk parameter snapshot: a chunk in which nothing can have moved reuses the snapshot
// before it, so every chunk's snapshot must still be the one a full read of every parameter gives,
// whatever moved in between (glided knobs, switches, raw-read parameters, links, tempo).
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{
void set(AshfenProcessor& p, const juce::String& id, float value)
{
    auto* param = p.parameters.getParameter(id);
    ASSERT_NE(param, nullptr) << id;
    param->setValueNotifyingHost(param->convertTo0to1(value));
}

// Field by field (bit-exact: the reuse must give the very values a full read gives).
void expectSame(const ashfen::EngineParams& a, const ashfen::EngineParams& b, const std::string& where)
{
#define ASHFEN_SAME(field) EXPECT_EQ(a.field, b.field) << where << ": " #field
    ASHFEN_SAME(channel); ASHFEN_SAME(radiate); ASHFEN_SAME(level); ASHFEN_SAME(hit); ASHFEN_SAME(circuit);
    ASHFEN_SAME(damp); ASHFEN_SAME(response); ASHFEN_SAME(model); ASHFEN_SAME(shift); ASHFEN_SAME(width);
    ASHFEN_SAME(resonance); ASHFEN_SAME(feedback); ASHFEN_SAME(osc); ASHFEN_SAME(spreadMode); ASHFEN_SAME(spread);
    ASHFEN_SAME(dryWet); ASHFEN_SAME(volume); ASHFEN_SAME(limit); ASHFEN_SAME(delayTime);
    ASHFEN_SAME(delayFeedback); ASHFEN_SAME(delayWear); ASHFEN_SAME(delayFilter); ASHFEN_SAME(delayReturn);
    ASHFEN_SAME(reverbSize); ASHFEN_SAME(reverbDecay); ASHFEN_SAME(reverbPitch); ASHFEN_SAME(reverbTone);
    ASHFEN_SAME(reverbReturn); ASHFEN_SAME(fadeFrom); ASHFEN_SAME(fadeTo); ASHFEN_SAME(fxSolo);
    for (int band = 0; band < ashfen::kBands; ++band)
    {
        ASHFEN_SAME(send[band]);
        ASHFEN_SAME(route[band]);
    }
#undef ASHFEN_SAME
}

TEST(EngineSnapshot, EveryChunkReadsWhatAFullReadGivesWhateverMoved)
{
    struct Step
    {
        const char* what;
        std::function<void(AshfenProcessor&)> change;
        double bpm;
    };
    const Step steps[] = {
        {"settled defaults", [](AshfenProcessor&) {}, 120.0},
        {"raw reverb pitch", [](AshfenProcessor& p) { set(p, "rvPitch", 7.0f); }, 120.0},
        {"raw fx solo", [](AshfenProcessor& p) { set(p, "fxSolo", 1.0f); }, 120.0},
        {"raw limit", [](AshfenProcessor& p) { set(p, "limit", 0.0f); }, 120.0},
        {"raw delay sync", [](AshfenProcessor& p) { set(p, "dlSync", 1.0f); }, 120.0},
        {"tempo under a synced delay", [](AshfenProcessor&) {}, 93.0},
        {"glided volume", [](AshfenProcessor& p) { set(p, "volume", 4.0f); }, 93.0},
        {"latched route", [](AshfenProcessor& p) { set(p, "route4", 2.0f); }, 93.0},
        {"a link", [](AshfenProcessor& p) { p.bank.links = {{"volume", 1}, {"rvPitch", 2}}; p.bank.rebuild(); }, 93.0},
        {"links gone", [](AshfenProcessor& p) { p.bank.links.clear(); p.bank.rebuild(); }, 93.0},
        {"raw and glided at once", [](AshfenProcessor& p) { set(p, "rvPitch", -3.0f); set(p, "send2", 50.0f); }, 93.0},
    };

    AshfenProcessor p;
    p.prepareToPlay(48000.0, 256);
    ashfen::EngineParams cached, full;
    for (const auto& step : steps)
    {
        step.change(p);
        p.bank.refreshLinks();
        // 375 ms of chunks: the change lands, fades and glides run their course and the glide stands still.
        for (int chunk = 0; chunk < 1500; ++chunk)
        {
            p.bank.advance(12, {0.0, 12.0 / 48000.0, step.bpm, false});
            ashfen::fillParams(p.bank, p.sources, step.bpm, cached);
            ashfen::EngineSources fresh(p.parameters);
            ashfen::fillParams(p.bank, fresh, step.bpm, full);
            expectSame(cached, full, std::string(step.what) + ", chunk " + std::to_string(chunk));
            if (testing::Test::HasFailure())
                return;
        }
    }
    // The steps did reach the snapshot.
    EXPECT_EQ(cached.reverbPitch, -3);
    EXPECT_TRUE(cached.fxSolo);
    EXPECT_FALSE(cached.limit);
    EXPECT_EQ(cached.route[3], 2);
    EXPECT_EQ(cached.send[1], 0.5f);
}
} // namespace
