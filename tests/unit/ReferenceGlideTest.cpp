// The parameter glide and switch fade held to the plain reference glide of tests/reference/:
// chunk by chunk the same glided and latched values and the same fade pair, over scripted changes.
#include "kit/dsp/Glide.h"
#include "reference/Glide.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <vector>

namespace
{
// A change of source k to value at chunk `at`.
struct Change
{
    int at, source;
    float value;
};

struct Case
{
    const char* name;
    double rate;
    int chunk;
    std::vector<Change> changes;
    int chunks;
};

// Sources 0 and 1 glide, 2 and 3 are switches, 4 is in neither list.
constexpr int kSources = 5;

TEST(ReferenceGlide, ValuesAndFadePairFollowTheModel)
{
    const std::vector<Case> cases = {
        {"a jump of 100 glides over 20 ms", 48000, 12, {{2, 0, 100.0f}}, 200},
        {"small moves settle within 1e-6 relative", 44100, 11, {{1, 0, 1.0f}, {40, 0, 1.0000005f}, {60, 1, -3.0f}}, 200},
        {"a switch fades out, changes at silence, fades in", 48000, 12, {{3, 2, 2.0f}}, 40},
        {"two switches during one fade are applied together", 96000, 24, {{3, 2, 1.0f}, {4, 3, 3.0f}}, 40},
        {"a switch set back before the silent moment still fades", 44100, 11, {{3, 2, 1.0f}, {4, 2, 0.0f}}, 40},
        {"a switch moving during the fade-in fades again", 48000, 7, {{3, 2, 1.0f}, {25, 3, 2.0f}, {26, 2, 2.0f}}, 80},
        {"short chunks: step n / (0.003 rate)", 44100, 1, {{3, 2, 1.0f}, {10, 0, 50.0f}}, 400},
        {"a parameter in neither list reads raw", 48000, 12, {{2, 4, 7.0f}, {3, 0, -20.0f}}, 20},
    };
    for (const Case& c : cases)
    {
        std::atomic<float> engineSources[kSources];
        float referenceSources[kSources];
        for (int k = 0; k < kSources; ++k)
        {
            engineSources[k] = static_cast<float>(k) * 0.5f;
            referenceSources[k] = engineSources[k];
        }
        mirva::dsp::Glide engine;
        ashfen::reference::Glide reference;
        for (int k = 0; k < 2; ++k)
        {
            engine.addGlide(&engineSources[k]);
            reference.addGlide(&referenceSources[k]);
        }
        // Source 2 glides first and is then made a switch: it must leave the glides.
        engine.addGlide(&engineSources[2]);
        reference.addGlide(&referenceSources[2]);
        for (int k = 2; k < 4; ++k)
        {
            engine.addSwitch(&engineSources[k]);
            reference.addSwitch(&referenceSources[k]);
        }
        engine.prepare(c.rate);

        size_t next = 0;
        for (int chunk = 0; chunk < c.chunks; ++chunk)
        {
            for (; next < c.changes.size() && c.changes[next].at == chunk; ++next)
            {
                engineSources[c.changes[next].source] = c.changes[next].value;
                referenceSources[c.changes[next].source] = c.changes[next].value;
            }
            engine.advance(c.chunk);
            reference.advance(c.chunk, c.rate);
            ASSERT_NEAR(engine.fadeFrom(), reference.fadeFrom(), 1e-6f) << c.name << " chunk " << chunk;
            ASSERT_NEAR(engine.fadeTo(), reference.fadeTo(), 1e-6f) << c.name << " chunk " << chunk;
            for (int k = 0; k < kSources; ++k)
            {
                const float want = reference.current(&referenceSources[k]);
                ASSERT_NEAR(engine.current(&engineSources[k]), want, 1e-6f * (1.0f + std::fabs(want)))
                    << c.name << " chunk " << chunk << " source " << k;
            }
        }
    }
}
} // namespace
