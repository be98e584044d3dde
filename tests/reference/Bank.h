// The ten stereo band gates, plainly, one band and one sample at a time: band-pass and resonator
// per band, opening around the channel, hits and holds, model a (envelope and darkening low-pass)
// and model b (the vactrol network) crossfaded by the model mix, the osc resonators, feedback,
// stereo placement and the three send lanes.
#pragma once

#include "engine/EngineParams.h"
#include "reference/Vactrol.h"

#include <cstdint>

namespace ashfen::reference
{
constexpr int kBands = 10;
constexpr double kCentres[kBands] = {29, 61, 115, 218, 411, 777, 1500, 2800, 5200, 11000};

// The shared xorshift32 generator and its uniform draw in [-1, 1].
struct Random
{
    std::uint32_t state = 0x2468ace;
    float uniform();
};

// Trapezoidal state-variable filter.
struct Svf
{
    float g = 0, k = 0, a1 = 0, a2 = 0, a3 = 0, ic1 = 0, ic2 = 0, lastBand = 0, lastLow = 0;
    void design(float gain, float damping);
};

struct GateLowpass
{
    float g = 0, k = 2.5f, a1 = 0, ic1 = 0, ic2 = 0;
};

// A value that moves linearly across a chunk: stepped before each sample is used, so the chunk's
// last sample has the new value.
struct Ramp
{
    float value = 0, slope = 0;
    void start(float from, float to, int n)
    {
        value = from;
        slope = (to - from) / static_cast<float>(n);
    }
    float next() { return value += slope; }
};

// One sample's outputs: bands, delay lane, both lane, reverb lane, L and R.
struct Sums
{
    float bands[2] = {}, delay[2] = {}, both[2] = {}, reverb[2] = {};
};

class Bank
{
public:
    Bank();

    void prepare(double sampleRate);

    // A control chunk of n samples: coefficients when shift, width or resonance moved, then the
    // envelopes, pans and sends. Returns whether any band sends into a routed effect.
    bool chunk(const EngineParams& p, int n);

    // One sample of the dry input.
    Sums sample(float dryL, float dryR);

    // At the end of a block a non-finite feedback memory is cleared.
    void endBlock();

    // Published per chunk.
    float gateLevels[kBands] = {}, bandPans[kBands] = {};

    struct Band
    {
        Svf widthFilter[2], resonanceFilter[2];
        float gate = 0, lowpassCutoff = 0.003f, lowpassBypass = 0;
        GateLowpass lowpass[2];
        float gain = 0;
        float vactrol = 0;
        vactrol::Circuit circuit[2];
        double resistance = -1;
        int variant = -1;
        float hitLevel = 0;
        int hold = 0;
        float panL = 1, panR = 1;
        float sendLanes[3] = {}; // delay, both, reverb
        float speedTolerance = 1, gainTolerance = 1, wobble = 0;
        Ramp gainRamp, panLRamp, panRRamp, sendRamp[3];
    };
    Band bands[kBands];

    float lastShift = 1e9f, lastWidth = -1, lastResonance = -1;
    float resonanceMix = 0, resonanceDrive = 1, feedbackNorm = 1, modelMix = 0;
    float feedbackState[2] = {};
    float oscMix = 0;
    bool oscWasOn = false;
    Random random;

private:
    void design(float shift, float width, float resonance);

    double sampleRate = 48000;
    // This chunk's settings for the sample loop.
    bool osc = false;
    float oscLevel = 0, feedbackGain = 0;
};
} // namespace ashfen::reference
