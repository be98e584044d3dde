// What the tests that hold an engine unit to its plain model share: a stereo render, the chunk
// lengths to run it in, and the difference between two renders.
#pragma once

#include "engine/EngineParams.h"

#include <cmath>
#include <cstddef>
#include <vector>

namespace ashfen::reference
{
struct Stereo
{
    std::vector<float> l, r;
};

// The engine's own chunk length at each rate, and at 48 kHz also chunks of 7 (not a whole group
// of four, so the block loops' padding and their sample-by-sample tails run too).
inline std::vector<int> chunksAt(double rate)
{
    if (rate == 48000) return {ashfen::controlIntervalFor(rate), 7};
    return {ashfen::controlIntervalFor(rate)};
}

// Difference RMS relative to the model's RMS, in dB, over both channels.
inline double differenceDb(const Stereo& engine, const Stereo& model)
{
    double diff = 0, sig = 0;
    for (std::size_t i = 0; i < model.l.size(); ++i)
    {
        diff += std::pow((double)engine.l[i] - model.l[i], 2) + std::pow((double)engine.r[i] - model.r[i], 2);
        sig += std::pow((double)model.l[i], 2) + std::pow((double)model.r[i], 2);
    }
    return 10 * std::log10((diff + 1e-30) / (sig + 1e-30));
}
} // namespace ashfen::reference
