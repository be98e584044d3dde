// The ten stereo band gates: band-pass and resonator per band, opened around the channel, struck
// by hits, closed by model a (envelope and darkening low-pass) or model b (the vactrol network),
// optionally singing on their own (osc) and fed back from their own output.
#pragma once

#include "engine/BandFilters.h"
#include "engine/EngineParams.h"
#include "engine/Vactrol.h"
#include "kit/dsp/WideLoops.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>

namespace ashfen
{
// Lanes of a band's send, in the order of Band::sendLanes.
enum Lane
{
    delayLane = 0, // first tape delay (route "delay")
    bothLane = 1,  // second tape delay, which also feeds the reverb (route "both")
    reverbLane = 2 // reverb directly (route "reverb")
};

// What a band's chunk update keeps of its own that is not an envelope (those are BandEnvelopes).
struct Band
{
    double resistance = -1.0; // R the circuits were built for, -1 invalid
    int variant = -1;         // circuit variant they were built for, -1 invalid
    float panL = 1.0f, panR = 1.0f;
    float sendLanes[3] = {};
    float gainTolerance = 1.0f;
};

// The envelopes of the ten bands side by side, band i in slot i, so the chunk update takes four
// bands a step with the same arithmetic per band as one at a time. The two spare slots are held
// shut (their opening is 0) and stay at 0.
constexpr int kBandSlots = 12;

struct alignas(16) BandEnvelopes
{
    float gate[kBandSlots] = {};          // model a envelope 0..1
    float lowpassCutoff[kBandSlots] = {}; // fraction of 48 kHz
    float gain[kBandSlots] = {};          // model a gain at the end of the previous chunk
    float vactrol[kBandSlots] = {};       // model b lamp envelope 0..1
    float hitLevel[kBandSlots] = {};
    std::int32_t hold[kBandSlots] = {}; // chunks the hit level still holds
    float wobble[kBandSlots] = {};
    float speedTolerance[kBandSlots] = {};
};

// The per-sample state of all ten bands, both channels, as structure of arrays: lane 2 × band +
// channel. Every per-sample step is the same arithmetic on all lanes, eight or four at a time;
// the per-band filter records live here. Four spare lanes make the arrays a whole number of
// eight-float vectors; they hold zeros and never run.
constexpr int kLanes = 2 * kBands;
constexpr int kLaneSlots = 24;

struct alignas(32) BandLanes
{
    // Width band-pass (Svf): coefficients and integrator states.
    float widthK[kLaneSlots], widthA1[kLaneSlots], widthA2[kLaneSlots], widthA3[kLaneSlots];
    float widthIc1[kLaneSlots], widthIc2[kLaneSlots];
    // Resonator (Svf), with its last band and low outputs for the osc damping.
    float resonanceG[kLaneSlots], resonanceK[kLaneSlots], resonanceA1[kLaneSlots], resonanceA2[kLaneSlots], resonanceA3[kLaneSlots];
    float resonanceIc1[kLaneSlots], resonanceIc2[kLaneSlots], lastBand[kLaneSlots], lastLow[kLaneSlots];
    // The osc resonator's coefficients for the next sample, from lastBand and lastLow.
    float oscA1[kLaneSlots], oscA2[kLaneSlots], oscA3[kLaneSlots];
    // Model a darkening low-pass (GateLowpass, damping 2.5).
    float lowpassG[kLaneSlots], lowpassA1[kLaneSlots], lowpassIc1[kLaneSlots], lowpassIc2[kLaneSlots];
    // Chunk ramps: advanced by one step before each sample is used.
    float gain[kLaneSlots], gainStep[kLaneSlots], pan[kLaneSlots], panStep[kLaneSlots], bypass[kLaneSlots];
    float send[3][kLaneSlots], sendStep[3][kLaneSlots];
    // Model b network (vactrol::Circuit), double precision. The trapezoidal step's two matrices
    // (the implicit solve i.. after the explicit half step p..) are applied as their product:
    // A' = toA0 × A + toA1 × B + inA × (u + lastInput), B' likewise.
    double stateA[kLaneSlots], stateB[kLaneSlots], lastInput[kLaneSlots];
    double toA0[kLaneSlots], toA1[kLaneSlots], toB0[kLaneSlots], toB1[kLaneSlots], inA[kLaneSlots], inB[kLaneSlots];
    double outputGain[kLaneSlots];
};

// Stereo outputs of one sample of the bank.
struct BandSums
{
    float bands[2];
    float delay[2];
    float both[2];
    float reverb[2];
};

// Stereo outputs of one chunk of the bank, sample by sample.
struct ChunkSums
{
    static constexpr int kMax = 64;
    float bands[2][kMax];
    float delay[2][kMax];
    float both[2][kMax];
    float reverb[2][kMax];
};

// Opening of band i for a channel (band index as a float) and radiate 0..1. Radiate 0 opens only
// the channel band (or the two around a fractional channel); radiate 1 opens every band within 6
// of it fully, fading out at distance 10.
// The bank opens four bands a step (band indices as floats in the lanes); one band alone is one
// lane of that.
[[gnu::always_inline]] inline mirva::dsp::Vec4f bandOpenings(mirva::dsp::Vec4f index, float channel, float radiate)
{
    const float rad = std::clamp(radiate, 0.0f, 1.0f);
    const mirva::dsp::Vec4f open = ((1.0f + 9.0f * rad) - mirva::dsp::abs4(index - channel)) / (1.0f + 3.0f * rad);
    return mirva::dsp::clampLanes<false>(open, 0.0f, 1.0f);
}

inline float bandOpening(int i, float channel, float radiate)
{
    return bandOpenings(mirva::dsp::Vec4f{} + static_cast<float>(i), channel, radiate)[0];
}

// Stereo place pattern of band i, -1..+1, for spread mode 0..2.
inline float spreadPattern(int mode, int i)
{
    constexpr float kScattered[kBands] = {-0.7f, 0.9f, -0.2f, 0.5f, -1.0f, 0.3f, 0.8f, -0.5f, 1.0f, -0.85f};
    switch (mode)
    {
    case 1:
        return static_cast<float>(i) / 4.5f - 1.0f;
    case 2:
        return kScattered[i];
    default:
        return (i % 2 == 0) ? -1.0f : 1.0f;
    }
}

// Envelope rates of model a and the hold length for a chunk; damp and response 0..1.
struct GateTiming
{
    float attack;  // one-pole coefficient per chunk while opening
    float relTop;  // release coefficient near the top of the envelope
    float relLow;  // extra release towards the bottom, weighted by 1 - gate⁴
    int holdChunks;
    float riseScale, fallScale; // model b lamp time scales, seconds
};
GateTiming gateTiming(float damp, float response, int circuit, float chunkSeconds);

class GateBank
{
public:
    void prepare(double sampleRate);

    // Once per chunk of n samples: coefficients when shift, width or resonance moved, then
    // envelopes, pans and sends with their ramps. Publishes each band's opening and place.
    void update(const EngineParams& p, int n, std::atomic<float>* levels, std::atomic<float>* pans);

    // Whether the bank rested (found every state quiet, with silence in) in the last chunk.
    bool resting() const { return restingModels != 0; }

    // Whether any band sends to an effect in the last updated chunk.
    bool sending() const { return anySend; }

    // A filter or circuit state gone non-finite clears its band; a non-finite feedback state is zeroed.
    void contain();

    // Shared xorshift32 draw, uniform in [-1, 1].
    float draw()
    {
        std::uint32_t x = randomState;
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        randomState = x;
        return static_cast<float>(x & 0xFFFFFFu) / 8388607.5f - 1.0f;
    }

    // One sample: the chunk path for a chunk of one (the ramps advance by one step per call).
    void process(float dryL, float dryR, BandSums& s);

    // The n samples of a chunk (at + n <= ChunkSums::kMax), all ten bands a sample at a time, their
    // sums from sample `at` of out on.
    void processChunk(const float* dryL, const float* dryR, int n, ChunkSums& out, int at = 0);

    // The sample loop is built twice on x86-64: for any processor, and for those with AVX2 and FMA
    // (eight floats or four doubles a step, a * b + c in one step), chosen at prepare. Each lane
    // does the same arithmetic in the same order either way, so the outputs differ by rounding
    // alone. Tests switch between them.
    void useWideLoops(bool on)
    {
        wideLoops = on && mirva::dsp::wideLoopsAvailable();
        normTable.prepare(sampleRate, wideLoops); // its values are the normaliser's in the same build
    }

    // The scalar records of one band's filters and network, for inspection.
    Svf widthFilter(int band, int channel) const;
    Svf resonanceFilter(int band, int channel) const;
    vactrol::Circuit circuit(int band, int channel) const;

    Band bands[kBands];
    BandEnvelopes envelopes;
    BandCoefficients coefficients;
    float lastShift = 1e9f, lastWidth = -1.0f, lastResonance = -1.0f; // coefficient cache
    float resonanceMix = 0.0f;
    float resonanceDrive = 1.0f;
    float feedbackNorm = 1.0f;
    float modelMix = 0.0f; // 0 model a .. 1 model b; kept across prepare
    float feedbackState[2] = {};
    float oscMix = 0.0f;
    bool oscWasOn = false;
    std::uint32_t randomState = 0x2468ace;

    // Per-chunk values the sample loop uses.
    float feedbackGain = 0.0f;
    float oscLevel = 0.0f;
    bool singing = false;
    int chunkVariant = 1;

    BandLanes lanes;

private:
    // Per-band caches of the chunk update.
    struct Cache
    {
        // Pan gains of the last place computed: the trig runs only when the place moves.
        float placedAt = 2.0f, placedL = 1.0f, placedR = 1.0f;
        float litAt = -1.0f; // lamp value of the last resistance computed
        float cutoffAt = -1.0f; // model a low-pass cutoff its coefficients were set for
        bool sendsSettled = false; // the band's send lanes hold their targets and no steps
        float sendAt = -1.0f;      // send and route the lanes were last ramped for
        int routeAt = -1;
        int sendLive = 0;          // while settled: which lanes are not 0 (bits delay, both, reverb)
        bool panSettled = false;   // the pan lanes hold the place for spreadAt with no steps
    };

    void updateBody(const EngineParams& p, int n, std::atomic<float>* levels, std::atomic<float>* pans);
    void updateWide(const EngineParams& p, int n, std::atomic<float>* levels, std::atomic<float>* pans);
    void updateCoefficients(float shift, float width, float resonance);
    void updateFeedbackGain(float feedback);
    void updateNetwork();
    void wake();
    void wakeBody();
    void wakeWide();
    void setLaneCoefficients();
    void setLaneCoefficientsWide();
    void clearBand(int band);
    bool asleep(const float* dryL, const float* dryR, int n);

    template <bool Sing, bool Saturate, int Models, bool Sends, bool Wide>
    void runLanes(const float* dryL, const float* dryR, int n, ChunkSums& out, int from);
    template <bool Sing, bool Saturate, int Models, bool Sends>
    void run(const float* dryL, const float* dryR, int n, ChunkSums& out, int from);
    template <bool Sing, bool Saturate, int Models, bool Sends>
    void runWide(const float* dryL, const float* dryR, int n, ChunkSums& out, int from);
    template <bool Sing, bool Saturate, int Models, bool Sends>
    void runBuild(const float* dryL, const float* dryR, int n, ChunkSums& out, int from);
    template <bool Sing, bool Saturate>
    void runModels(const float* dryL, const float* dryR, int n, ChunkSums& out, int from);

    double sampleRate = 48000.0;
    bool normStale = true; // coefficients changed since feedbackNorm was last computed
    // Which models' states the bank found at rest and set to 0 (bits 1 a, 2 b), 0 while it runs;
    // and the last chunk's values its rebuilds wait on meanwhile.
    int restingModels = 0;
    float heldShift = 0.0f, heldWidth = 0.0f, heldResonance = 0.0f, heldFeedback = 0.0f;
    FeedbackNormTable normTable;
    vactrol::Circuit scratchCircuit; // where the network is built, kept to spare a clear per build
    Cache cache[kBands];
    // What depends on the chunk length is kept for the last two lengths: a block that is not a
    // whole number of chunks ends on a shorter one, and then the two lengths take turns.
    struct TimingFor
    {
        GateTiming timing{};
        float damp = 0.0f, response = 0.0f; // what timing was computed for
        int circuit = 0, length = 0;        // length 0: nothing yet
    };
    TimingFor timings[2]; // the latest first
    struct SmoothingFor
    {
        float model = 0.0f, osc = 0.0f, send = 0.0f; // the smoothers' coefficients per chunk
        int length = 0;                              // the chunk length they are for, 0: none yet
    };
    SmoothingFor smoothings[2]; // the latest first
    bool anySend = false;
    bool sendsMove = false; // some send lane is not 0 in this chunk
    bool sendLive[3] = {};  // the same for the delay, both and reverb lanes one by one
    bool sendRamp[3] = {};  // some band's lane moves in this chunk (a step that is not 0)
    bool pansRamp = false;  // some band's pan moves in this chunk
    bool wideLoops = false;
    // Whether every filter state of the lanes is finite (a sum over them tells, built twice as
    // the sample loop is).
    bool statesFinite() const;
    bool statesFiniteWide() const;
    int spreadModeAt = -1; // the spread the pans were last placed for
    float spreadAt = 0.0f;
};
} // namespace ashfen
