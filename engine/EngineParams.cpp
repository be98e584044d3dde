// Unit conversions used while filling the chunk snapshot.
#include "engine/EngineParams.h"

#include <algorithm>
#include <cmath>

namespace ashfen
{
float delaySeconds(float dlTime, bool sync, double bpm)
{
    if (sync)
    {
        // "1/32", "1/16 t", "1/16", "1/8 t", "1/16 d", "1/8", "1/4 t", "1/8 d", "1/4", "1/4 d", "1/2"
        constexpr double kBeats[11] = {0.125, 1.0 / 6.0, 0.25, 1.0 / 3.0, 0.375, 0.5,
                                       2.0 / 3.0, 0.75, 1.0, 1.5, 2.0};
        const int index = std::clamp(static_cast<int>(std::floor(11.0f * dlTime)), 0, 10);
        return static_cast<float>(kBeats[index] * 60.0 / std::max(bpm, 20.0));
    }
    return 0.02f * std::pow(100.0f, std::clamp(dlTime, 0.0f, 1.0f));
}

int controlIntervalFor(double sampleRate)
{
    return std::clamp(static_cast<int>(std::lround(sampleRate / 4000.0)), 4, 64);
}
} // namespace ashfen
