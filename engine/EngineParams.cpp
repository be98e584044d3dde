// Unit conversions used while filling the chunk snapshot.
#include "engine/EngineParams.h"

#include <algorithm>
#include <cmath>

namespace ashfen
{
int roundAway(float v)
{
    // Inline rather than the library call: the whole part, then a step away from zero when the
    // dropped part is at least a half (v minus its whole part is exact in float).
    if (!(std::fabs(v) < 2147483520.0f))
        return static_cast<int>(std::round(v)); // out of int range or NaN: the library's answer
    const int whole = static_cast<int>(v);
    const float rest = v - static_cast<float>(whole);
    return rest >= 0.5f ? whole + 1 : (rest <= -0.5f ? whole - 1 : whole);
}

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
