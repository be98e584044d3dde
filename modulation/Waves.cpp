/*
 * Computes an LFO's value at a point in its cycle and turns a rate knob into beats or Hz. blend()
 * maps the shape knob to a row and calls wave(), which answers the random rows from the caller's
 * Random record and passes the others to periodic(). That uses a formula for the first fourteen
 * rows and hands the rhythmic ones to excite(), which reads a hit table. The row number ties these
 * together, so the names, the switch cases and kPatterns must keep one order. Nothing here changes
 * state: advancing the phase and redrawing the random values is the caller's work.
 */
#include "modulation/Waves.h"

#include <algorithm>
#include <cmath>

namespace ashfen::lfo
{
const char* const kShapeNames[kNumShapes] = {
    "sine",    "triangle", "saw",    "ramp",     "square",  "pulse",      "thin pulse", "4 steps",
    "8 steps", "rise",     "fall",   "bump",     "harmonic", "chirp",     "random 1",   "random 2",
    "drift",   "noise",    "single", "pair",     "triplet", "gallop",     "swing",      "tresillo",
    "ratchet", "bounce",   "flam",   "drag",     "paradiddle", "roll",    "5 stroke",   "6 stroke"};

const char* const kDivisionNames[kNumDivisions] = {"8 bars", "4 bars", "2 bars", "1 bar", "1/2",
                                                   "1/4 d",  "1/4",    "1/8 d",  "1/4 t", "1/8",
                                                   "1/16 d", "1/8 t",  "1/16",   "1/16 t", "1/32"};

// Parallel to kDivisionNames, with four beats to the bar: a dot multiplies by 1.5 and a triplet by
// 2/3, so "1/8 d" is 0.75 and "1/4 t" 0.667. Lengths fall steadily, so turning the rate up always
// shortens the cycle.
const double kDivisionBeats[kNumDivisions] = {32.0, 16.0, 8.0,   4.0,       2.0,  1.5,       1.0,  0.75,
                                              2.0 / 3.0, 0.5, 0.375, 1.0 / 3.0, 0.25, 1.0 / 6.0, 0.125};

namespace
{
constexpr float kPi = 3.14159265358979323846f;

struct Hit
{
    float time, accent;
};

struct Pattern
{
    const Hit* hits;
    int count;
};

// In each table the times are fractions of the cycle, start at 0 and ascend, because excite()
// keeps the last hit already reached.
constexpr Hit kSingle[] = {{0.0f, 1.0f}};
constexpr Hit kPair[] = {{0.0f, 1.0f}, {0.5f, 0.5f}};
constexpr Hit kTriplet[] = {{0.0f, 1.0f}, {1.0f / 3.0f, 0.5f}, {2.0f / 3.0f, 0.5f}};
constexpr Hit kGallop[] = {{0.0f, 1.0f}, {0.5f, 0.4f}, {0.75f, 0.4f}};
constexpr Hit kSwing[] = {{0.0f, 1.0f}, {2.0f / 3.0f, 0.4f}};
constexpr Hit kTresillo[] = {{0.0f, 1.0f}, {0.375f, 0.5f}, {0.75f, 0.75f}};
constexpr Hit kRatchet[] = {{0.0f, 1.0f}, {0.09f, 0.7f}, {0.18f, 0.4f}, {0.27f, 0.1f}};
constexpr Hit kBounce[] = {{0.0f, 1.0f},   {0.38f, 0.75f}, {0.62f, 0.55f},
                           {0.78f, 0.35f}, {0.88f, 0.18f}, {0.94f, 0.0f}};
constexpr Hit kFlam[] = {{0.0f, 1.0f}, {0.955f, 0.1f}};
constexpr Hit kDrag[] = {{0.0f, 1.0f}, {0.91f, 0.1f}, {0.955f, 0.1f}};
constexpr Hit kParadiddle[] = {{0.0f, 1.0f}, {0.125f, 0.15f}, {0.25f, 0.5f},  {0.375f, 0.5f},
                               {0.5f, 1.0f}, {0.625f, 0.5f},  {0.75f, 0.15f}, {0.875f, 0.15f}};
constexpr Hit kRoll[] = {{0.0f, 0.85f}, {0.125f, 0.45f}, {0.25f, 0.85f}, {0.375f, 0.45f},
                         {0.5f, 0.85f}, {0.625f, 0.45f}, {0.75f, 0.85f}, {0.875f, 0.45f}};
constexpr Hit kFiveStroke[] = {{0.0f, 1.0f}, {0.6f, 0.4f}, {0.7f, 0.3f}, {0.8f, 0.4f}, {0.9f, 0.3f}};
constexpr Hit kSixStroke[] = {{0.0f, 1.0f},  {1.0f / 6.0f, 0.35f}, {1.0f / 3.0f, 0.25f},
                              {0.5f, 0.35f}, {2.0f / 3.0f, 0.25f}, {5.0f / 6.0f, 1.0f}};

template <int N>
constexpr Pattern pattern(const Hit (&hits)[N])
{
    return {hits, N};
}

// Indexed by shape − 18. A forgotten entry would still compile, as null hits with a count of 0,
// and excite() would read through that null.
constexpr Pattern kPatterns[kNumShapes - kFirstExciteShape] = {
    pattern(kSingle),     pattern(kPair),    pattern(kTriplet), pattern(kGallop),       pattern(kSwing),
    pattern(kTresillo),   pattern(kRatchet), pattern(kBounce),  pattern(kFlam),         pattern(kDrag),
    pattern(kParadiddle), pattern(kRoll),    pattern(kFiveStroke), pattern(kSixStroke)};

// e^4 − 1 = 53.598148, so the curve runs from −1 at 0 to +1 at 1.
float rise(float x) { return (std::exp(4.0f * x) - 1.0f) * 2.0f / 53.598148f - 1.0f; }

// A hit jumps to 0.2 + 0.8 × accent and decays toward −1.
float excite(int shape, float x)
{
    const Pattern& p = kPatterns[shape - kFirstExciteShape];
    int k = 0;
    if (shape != kFirstExciteShape) // "single" always rings from its one hit
        for (int i = 0; i < p.count; ++i)
            if (p.hits[i].time <= x)
                k = i;
    // A new hit replaces the previous tail rather than adding to it. In "pair" at x = 0.5 the
    // first hit has decayed to about −1 and the second starts at 2 × 0.8 − 1 = 0.6.
    const Hit& hit = p.hits[k];
    return 2.0f * (0.6f + 0.4f * hit.accent) * std::exp(-18.0f * (x - hit.time)) - 1.0f;
}
} // namespace

float periodic(int shape, float x)
{
    switch (shape)
    {
    case 0: return std::sin(2.0f * kPi * x);
    case 1: return 1.0f - 4.0f * std::abs(x - 0.5f);
    case 2: return 2.0f * x - 1.0f;
    case 3: return 1.0f - 2.0f * x;
    case 4: return x < 0.5f ? 1.0f : -1.0f;
    case 5: return x < 0.25f ? 1.0f : -1.0f;
    case 6: return x < 0.1f ? 1.0f : -1.0f;
    // The divisor is half the highest step, so steps 0 to 3 give −1, −0.33, 0.33 and 1.
    case 7: return std::floor(4.0f * x) / 1.5f - 1.0f;
    case 8: return std::floor(8.0f * x) / 3.5f - 1.0f;
    case 9: return rise(x);
    case 10: return rise(1.0f - x);
    case 11: return 2.0f * std::sin(kPi * x) - 1.0f;
    case 12:
        return (std::sin(2.0f * kPi * x) + 0.5f * std::sin(6.0f * kPi * x) + 0.25f * std::sin(10.0f * kPi * x)) /
               1.25f;
    // Makes four full turns by x = 1, ever faster, so the end meets the start at 0.
    case 13: return std::sin(8.0f * kPi * x * x);
    default: break;
    }
    if (shape < kFirstExciteShape)
        return 0.0f; // negative, or one of the random shapes
    if (shape >= kNumShapes)
        return -1.0f;
    return excite(shape, x);
}

// At rate 1 the product is 15, one past the table, hence the clamp to 14. A rate of 0.5 gives 7,
// "1/8 d".
int divisionIndex(float rate) { return std::clamp((int)std::floor(15.0f * rate), 0, kNumDivisions - 1); }

double divisionBeats(float rate) { return kDivisionBeats[divisionIndex(rate)]; }

// Each quarter of the knob multiplies the rate by ten: 0.25 gives 0.2 Hz and 0.5 gives 2 Hz.
double freeRateHz(float rate) { return 0.02 * std::pow(10000.0, (double)rate); }

float wave(int shape, float phase, const Random& random)
{
    switch (shape)
    {
    case 14: return random.previous + (random.next - random.previous) * (0.5f - 0.5f * std::cos(kPi * phase));
    case 15: return random.next;
    case 16: return random.drift;
    case 17: return random.noise;
    default: return periodic(shape, phase);
    }
}

float blend(float shape, float phase, const Random& random)
{
    const float s = 31.0f * std::clamp(shape, 0.0f, 1.0f);
    const int i = (int)s;
    // The last row has no neighbour to fade into; row 32 would read as −1.
    if (i >= 31)
        return wave(31, phase, random);
    const float f = s - (float)i;
    const float w = wave(i, phase, random);
    return f > 0.0f ? w + (wave(i + 1, phase, random) - w) * f : w;
}
} // namespace ashfen::lfo
