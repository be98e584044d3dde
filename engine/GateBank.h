// The ten stereo band gates: band-pass and resonator per band, opened around the channel, struck
// by hits, closed by model a (envelope and darkening low-pass) or model b (the vactrol network),
// optionally singing on their own (osc) and fed back from their own output.
#pragma once

#include "engine/BandFilters.h"
#include "engine/EngineParams.h"
#include "engine/Vactrol.h"

#include <atomic>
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

struct Band
{
    Svf widthFilter[2];     // band-pass whose Q follows width, L and R
    Svf resonanceFilter[2]; // resonator whose Q follows resonance, L and R
    float gate = 0.0f;      // model a envelope 0..1
    float lowpassCutoff = 0.003f; // fraction of 48 kHz
    float lowpassBypass = 0.0f;
    GateLowpass lowpass[2];
    float gain = 0.0f; // model a gain at the end of the previous chunk
    float vactrol = 0.0f; // model b lamp envelope 0..1
    double resistance = -1.0; // R the circuits were built for, -1 invalid
    int variant = -1;         // circuit variant they were built for, -1 invalid
    vactrol::Circuit circuit[2];
    float hitLevel = 0.0f;
    int hold = 0; // chunks the hit level still holds
    float panL = 1.0f, panR = 1.0f;
    float sendLanes[3] = {};
    float speedTolerance = 1.0f;
    float gainTolerance = 1.0f;
    float wobble = 0.0f;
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

// Opening of band i for a channel (band index as a float) and radiate 0..1.
float bandOpening(int i, float channel, float radiate);

// Stereo place pattern of band i, -1..+1, for spread mode 0..2.
float spreadPattern(int mode, int i);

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

    inline void process(float dryL, float dryR, BandSums& s)
    {
        // Chunk constants in locals: the filter state stores below cannot then force reloads.
        const Mix mix{resonanceMix, resonanceDrive, oscMix, oscLevel, modelMix, singing};
        float x[2] = {dryL, dryR};
        if (feedbackGain != 0.0f)
        {
            x[0] += 0.5f * feedbackGain * tanhApprox(2.0f * feedbackState[0]);
            x[1] += 0.5f * feedbackGain * tanhApprox(2.0f * feedbackState[1]);
        }
        float bandsSum[2] = {}, delaySum[2] = {}, bothSum[2] = {}, reverbSum[2] = {};
        for (int i = 0; i < kBands; ++i)
        {
            Band& b = bands[i];
            Ramp& r = ramps[i];
            r.gain += r.gainStep;
            r.pan[0] += r.panStep[0];
            r.pan[1] += r.panStep[1];
            for (int l = 0; l < 3; ++l)
                r.lane[l] += r.laneStep[l];
            for (int c = 0; c < 2; ++c)
            {
                const float o = channel(b, c, x[c], r.gain, r.bypass, mix) * r.pan[c];
                bandsSum[c] += o;
                delaySum[c] += o * r.lane[delayLane];
                bothSum[c] += o * r.lane[bothLane];
                reverbSum[c] += o * r.lane[reverbLane];
            }
        }
        for (int c = 0; c < 2; ++c)
        {
            s.bands[c] = bandsSum[c];
            s.delay[c] = delaySum[c];
            s.both[c] = bothSum[c];
            s.reverb[c] = reverbSum[c];
            feedbackState[c] = bandsSum[c];
        }
    }

    // The n samples of a chunk (n ≤ ChunkSums::kMax). Without feedback the bands do not see each
    // other, so each band runs through the whole chunk in turn; the sums come out the same.
    void processChunk(const float* dryL, const float* dryR, int n, ChunkSums& out)
    {
        if (feedbackGain != 0.0f)
        {
            for (int j = 0; j < n; ++j)
            {
                BandSums s;
                process(dryL[j], dryR[j], s);
                for (int c = 0; c < 2; ++c)
                {
                    out.bands[c][j] = s.bands[c];
                    out.delay[c][j] = s.delay[c];
                    out.both[c][j] = s.both[c];
                    out.reverb[c][j] = s.reverb[c];
                }
            }
            return;
        }

        const Mix mix{resonanceMix, resonanceDrive, oscMix, oscLevel, modelMix, singing};
        const float* dry[2] = {dryL, dryR};
        for (int c = 0; c < 2; ++c)
            for (int j = 0; j < n; ++j)
                out.bands[c][j] = out.delay[c][j] = out.both[c][j] = out.reverb[c][j] = 0.0f;
        for (int i = 0; i < kBands; ++i)
        {
            Band& b = bands[i];
            Ramp r = ramps[i];
            for (int j = 0; j < n; ++j)
            {
                r.gain += r.gainStep;
                r.pan[0] += r.panStep[0];
                r.pan[1] += r.panStep[1];
                for (int l = 0; l < 3; ++l)
                    r.lane[l] += r.laneStep[l];
                for (int c = 0; c < 2; ++c)
                {
                    const float o = channel(b, c, dry[c][j], r.gain, r.bypass, mix) * r.pan[c];
                    out.bands[c][j] += o;
                    out.delay[c][j] += o * r.lane[delayLane];
                    out.both[c][j] += o * r.lane[bothLane];
                    out.reverb[c][j] += o * r.lane[reverbLane];
                }
            }
            ramps[i] = r;
        }
        if (n > 0)
        {
            feedbackState[0] = out.bands[0][n - 1];
            feedbackState[1] = out.bands[1][n - 1];
        }
    }

    Band bands[kBands];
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

private:
    struct Ramp
    {
        float gain = 0.0f, gainStep = 0.0f;
        float pan[2] = {1.0f, 1.0f}, panStep[2] = {};
        float lane[3] = {}, laneStep[3] = {};
        float bypass = 0.0f;
        // Pan gains of the last place computed: the trig runs only when the place moves.
        float placedAt = 2.0f, placedL = 1.0f, placedR = 1.0f;
        float litAt = -1.0f; // lamp value of the last resistance computed
    };

    void updateCoefficients(float shift, float width, float resonance);

    struct Mix
    {
        float resonanceMix, resonanceDrive, oscMix, oscLevel, modelMix;
        bool singing;
    };

    static inline float channel(Band& b, int c, float x, float gain, float bypass, const Mix& m)
    {
        Svf& wf = b.widthFilter[c];
        const float bp = wf.k * wf.band(x);

        Svf& rf = b.resonanceFilter[c];
        float band;
        if (m.singing)
        {
            const float rb = rf.sing(0.5f * x);
            band = bp + m.resonanceMix * (1.0f - m.oscMix) * tanhApprox(m.resonanceDrive * rf.k * rb) / m.resonanceDrive
                   + m.oscLevel * rb;
        }
        else
        {
            const float rb = rf.band(x);
            band = bp + m.resonanceMix * tanhApprox(m.resonanceDrive * rf.k * rb) / m.resonanceDrive;
        }

        float out = 0.0f;
        if (m.modelMix < 1.0f)
        {
            const float y = gain * band;
            const float lp = b.lowpass[c].process(y);
            out = lp + bypass * (y - lp);
        }
        if (m.modelMix > 0.0f)
        {
            // The vactrol network does its own turning down: it takes the band before the gain.
            const float outB = b.circuit[c].process(band);
            out += (outB - out) * m.modelMix;
        }
        return out;
    }

    double sampleRate = 48000.0;
    bool normStale = true; // coefficients changed since feedbackNorm was last computed
    Ramp ramps[kBands];
    bool anySend = false;
};
} // namespace ashfen
