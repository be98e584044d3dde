/*
 * Once per chunk an LFO moves its phase, refreshes its random values and returns its wave, a
 * crossfade between two neighbouring rows of the shape table. The strike detector compares
 * successive values of such a wave and answers an upward move with a hit strength, or 0. All
 * random values of an LFO come from one generator in a fixed order (the held value when the cycle
 * wraps, then drift, then noise), so an added or moved draw changes everything after it.
 */
#include "Waves.h"

#include <algorithm>
#include <cmath>

namespace ashfen::reference
{
namespace
{
constexpr double kPi = 3.141592653589793;

struct Pattern
{
    Hit hits[8];
    int count;
};

// Entry 0 is shape 18. Hits must stay in ascending time and begin at 0, because periodic() keeps
// the last one whose time has passed.
const Pattern kExcite[14] = {
    {{{0, 1}}, 1},                                                                             // single
    {{{0, 1}, {0.5f, 0.5f}}, 2},                                                               // pair
    {{{0, 1}, {1.0f / 3, 0.5f}, {2.0f / 3, 0.5f}}, 3},                                         // triplet
    {{{0, 1}, {0.5f, 0.4f}, {0.75f, 0.4f}}, 3},                                                // gallop
    {{{0, 1}, {2.0f / 3, 0.4f}}, 2},                                                           // swing
    {{{0, 1}, {0.375f, 0.5f}, {0.75f, 0.75f}}, 3},                                             // tresillo
    {{{0, 1}, {0.09f, 0.7f}, {0.18f, 0.4f}, {0.27f, 0.1f}}, 4},                                // ratchet
    {{{0, 1}, {0.38f, 0.75f}, {0.62f, 0.55f}, {0.78f, 0.35f}, {0.88f, 0.18f}, {0.94f, 0}}, 6}, // bounce
    {{{0, 1}, {0.955f, 0.1f}}, 2},                                                             // flam
    {{{0, 1}, {0.91f, 0.1f}, {0.955f, 0.1f}}, 3},                                              // drag
    {{{0, 1},
      {0.125f, 0.15f},
      {0.25f, 0.5f},
      {0.375f, 0.5f},
      {0.5f, 1},
      {0.625f, 0.5f},
      {0.75f, 0.15f},
      {0.875f, 0.15f}},
     8}, // paradiddle
    {{{0, 0.85f},
      {0.125f, 0.45f},
      {0.25f, 0.85f},
      {0.375f, 0.45f},
      {0.5f, 0.85f},
      {0.625f, 0.45f},
      {0.75f, 0.85f},
      {0.875f, 0.45f}},
     8},                                                                   // roll
    {{{0, 1}, {0.6f, 0.4f}, {0.7f, 0.3f}, {0.8f, 0.4f}, {0.9f, 0.3f}}, 5}, // 5 stroke
    {{{0, 1}, {1.0f / 6, 0.35f}, {1.0f / 3, 0.25f}, {0.5f, 0.35f}, {2.0f / 3, 0.25f}, {5.0f / 6, 1}},
     6}, // 6 stroke
};

const double kBeats[15] = {32, 16, 8, 4, 2, 1.5, 1, 0.75, 2.0 / 3, 0.5, 0.375, 1.0 / 3, 0.25, 1.0 / 6, 0.125};

// The divisor is e^4 − 1, so the curve runs from −1 at x = 0 to 1 at x = 1.
double rise(double x)
{
    return (std::exp(4 * x) - 1) * 2 / 53.598148 - 1;
}
} // namespace

const Hit* hitsOf(int shape, int& count)
{
    const Pattern& p = kExcite[shape - 18];
    count = p.count;
    return p.hits;
}

double periodic(int shape, float phase)
{
    const double x = phase;
    switch (shape)
    {
    case 0:
        return std::sin(2 * kPi * x);
    case 1:
        return 1 - 4 * std::abs(x - 0.5);
    case 2:
        return 2 * x - 1;
    case 3:
        return 1 - 2 * x;
    case 4:
        return x < 0.5 ? 1 : -1;
    case 5:
        return x < 0.25 ? 1 : -1;
    case 6:
        return x < 0.1 ? 1 : -1;
    case 7:
        // Four equal stairs: −1, −1/3, 1/3 and 1.
        return std::floor(4 * x) / 1.5 - 1;
    case 8:
        return std::floor(8 * x) / 3.5 - 1;
    case 9:
        return rise(x);
    case 10:
        return rise(1 - x);
    case 11:
        return 2 * std::sin(kPi * x) - 1;
    case 12:
        return (std::sin(2 * kPi * x) + 0.5 * std::sin(6 * kPi * x) + 0.25 * std::sin(10 * kPi * x)) / 1.25;
    case 13:
        // The squared phase makes a sweep that speeds up through four sine cycles.
        return std::sin(8 * kPi * x * x);
    }
    if (shape < 18) return 0;
    if (shape > 31) return -1;
    int count;
    const Hit* hits = hitsOf(shape, count);
    Hit hit = hits[0]; // "single" always rings from its one hit, the others from the last one passed
    if (shape != 18)
        for (int k = 0; k < count; ++k)
            if (hits[k].time <= phase) hit = hits[k];
    // Accent 1 starts at 1 and accent 0 at 0.2; both decay towards −1 and are nearly there a
    // quarter cycle later.
    return 2 * (0.6 + 0.4 * hit.accent) * std::exp(-18 * (x - hit.time)) - 1;
}

// A rate of 0.5 picks entry 7, 0.75 beats; a rate of 1 would index 15 and is held to 14.
double syncBeats(float rate)
{
    return kBeats[std::clamp((int)std::floor(15 * rate), 0, 14)];
}

double freeHz(float rate)
{
    // From 0.02 Hz at 0 through 2 Hz at 0.5 to 200 Hz at 1.
    return 0.02 * std::pow(10000.0, (double)rate);
}

double LfoRandom::draw()
{
    // A xorshift step: a state of 0 would stay 0 for ever, so the generator needs the nonzero seed
    // that Lfo's constructor gives it.
    uint32_t x = state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    state = x;
    return (float)((x & 0xFFFFFF) / 8388607.5 - 1);
}

Lfo::Lfo(int n)
{
    random.state = 0x1234567u + (uint32_t)n * 0x9E3779B9u;
}

double Lfo::row(int shape) const
{
    const float x = (float)phase;
    switch (shape)
    {
    case 14:
        // Eases from the previous value to the next over the cycle. The wrap in advance() turns
        // next into previous, so cycles join without a jump.
        return random.previous + (random.next - random.previous) * (0.5 - 0.5 * std::cos(kPi * x));
    case 15:
        return random.next;
    case 16:
        return random.drift;
    case 17:
        return random.noise;
    }
    return periodic(shape, x);
}

double Lfo::advance(float shape, float rate, bool sync, const Clock& clock)
{
    const double old = phase;
    double next, delta;
    // While the host plays, the phase is taken from its position and cannot drift from it; when
    // stopped, a synced LFO runs on from its own phase at the tempo's speed.
    if (sync && clock.playing)
    {
        const double cycles = clock.ppq / syncBeats(rate);
        next = cycles - std::floor(cycles);
        delta = next - old;
        // A fall of more than half a cycle is a wrap: 0.95 to 0.05 gives −0.9, corrected to 0.1.
        if (delta < -0.5) delta += 1;
    }
    else
    {
        const double hz = sync ? (clock.bpm / 60) / syncBeats(rate) : freeHz(rate);
        delta = clock.seconds * hz;
        next = old + delta;
    }
    // The host-locked phase is already below 1, so there a wrap shows only as a step backwards.
    if (next >= 1 || next < old)
    {
        random.previous = random.next;
        random.next = (float)random.draw();
    }
    phase = next - std::floor(next);
    // The step grows with the square root of the phase advance, so the walk spreads about equally
    // per cycle whatever the chunk length; a backward move counts as 0.
    random.drift = (float)std::clamp(
        (random.drift + 0.9 * std::sqrt(std::max(delta, 0.0)) * random.draw()) * 0.9995, -1.0, 1.0);
    random.noise = (float)random.draw();
    return wave(shape);
}

double Lfo::wave(float shape) const
{
    const double s = 31 * std::clamp((double)shape, 0.0, 1.0);
    const int i = (int)s;
    // Returns before row(i + 1) could ask for row 32. A shape of 0.5 gives s = 15.5, an even mix
    // of rows 15 and 16.
    if (i >= 31) return row(31);
    const double f = s - i;
    return f > 0 ? row(i) + (row(i + 1) - row(i)) * f : row(i);
}

double Strike::detect(int linked, double w, double depth, double strike, double chunkSeconds)
{
    // A new link only records the wave as a baseline, so the gap between two LFOs' values is not
    // taken for a hit.
    if (linked != lfo)
    {
        lfo = linked;
        wave = linked >= 0 ? w : 0;
        rising = false;
        return 0;
    }
    if (linked < 0) return 0;
    sinceHit += chunkSeconds;
    const double d = w - wave;
    wave = w;
    if (!(d > 1e-6))
    {
        rising = false;
        return 0;
    }
    if (rising) return 0;
    // One climb gives at most one hit. The flag is set before the tests below, so a climb refused
    // for coming within 4 ms or being too weak is used up until the wave stops rising.
    rising = true;
    if (sinceHit < 0.004) return 0;
    // A jump is weighted by the height it reaches, a gentle rise counts in full. Jumping to 0.6
    // with strike 0.7 and depth 0.25 gives 0.8 × 0.7 × 0.5 = 0.28; depth has full effect from 0.5
    // up.
    const double amplitude = d > 0.05 ? (w + 1) / 2 : 1;
    const double strength = amplitude * strike * std::min(2 * std::abs(depth), 1.0);
    if (strength < 0.01) return 0;
    sinceHit = 0;
    return strength;
}
} // namespace ashfen::reference
