// The audio engine: per control chunk the gate bank, the effects and the output stage
// (fx solo, dry/wet, volume and drive, DC blocker, limiter, soft clip), from one parameter
// snapshot. Framework-free; the processor fills the snapshot and walks the chunks.
#pragma once

#include "engine/EffectSection.h"
#include "engine/EngineParams.h"
#include "engine/GateBank.h"
#include "engine/OutputStage.h"

#include <atomic>
#include <cmath>

namespace ashfen
{
class Engine
{
public:
    // The longest control chunk (at 256 kHz and above).
    static constexpr int kMaxChunk = 64;

    Engine();

    // Sizes and clears everything for a sample rate.
    void prepare(double rate);

    // One control chunk of n samples (1 ≤ n ≤ controlInterval). In and out may be the same memory.
    void process(const EngineParams& p, const float* inL, const float* inR, float* outL, float* outR, int n)
    {
        queue(p, inL, inR, outL, outR, n);
        finish();
    }

    // The same for the chunks of a block in turn, the last followed by finish(). A chunk whose
    // effects run on with the settings of the chunk before it waits with it, so that the effects
    // take up to kMaxChunk samples of several chunks as one block: much of what they cost comes
    // per block, not per sample. Waiting chunks are written out by the next chunk that cannot
    // join them, or by finish(); until then their input and output must stay where they are.
    // The output is the same to the bit as chunk by chunk.
    void queue(const EngineParams& p, const float* inL, const float* inR, float* outL, float* outR, int n);

    // Writes the output of every chunk still waiting.
    void finish();

    // The chunk's own work (smoothers, mix, output stage) is built twice on x86-64, as the bank's
    // and the effects' loops are (kit/dsp/WideLoops.h), chosen at prepare; the bank and the
    // effects pick their builds themselves. Tests switch all of them together.
    void useWideLoops(bool on);

    // Published once per chunk with release stores, for the editor.
    std::atomic<float> gateLevels[kBands];
    std::atomic<float> bandPans[kBands];

    double sampleRate = 48000.0;
    int controlInterval = 12; // clamp(round(sampleRate / 4000), 4, 64)

    GateBank gates;

    // Output-stage smoothers.
    float volumeGain = 1.0f, driveMix = 0.0f, wetMix = 1.0f;
    Drive drive;
    DcBlocker dc[2];
    Limiter limiter;

    fx::EffectSection effects;
    float delayReturnGain = 0.0f, reverbReturnGain = 0.0f;

    float soloGain = 1.0f; // gain of the bands and the dry signal, 0 when fx solo is on
    int fxHold = 0;        // samples the effects keep running after the last active send

private:
    void queueBody(const EngineParams& p, const float* inL, const float* inR, float* outL, float* outR, int n);
    void queueWide(const EngineParams& p, const float* inL, const float* inR, float* outL, float* outR, int n);
    void finishBody();
    void finishWide();

    bool wide = false;

    // A chunk's record for its output stage. Only chunks whose effects run wait, for the effects,
    // their samples one after the other.
    struct Waiting
    {
        const float* in[2];
        float* out[2];
        int at, n; // first sample in the arrays below, and count
        bool silentMix, fading, mixMoves, driveMoves, limit;
        float solo, volume, wet, drive; // the smoothers that did not move, as they stood
        fx::EffectSection::Knobs knobs;
    };
    Waiting waiting[kMaxChunk];
    void outputStage(const Waiting& w, const float (*returns)[kMaxChunk]);
    int waitingChunks = 0, waitingSamples = 0;
    // The bank's sums and every smoother's path for the waiting samples.
    ChunkSums waitingSums;
    float delayGain[kMaxChunk], reverbGain[kMaxChunk], solo[kMaxChunk], volume[kMaxChunk], wetPath[kMaxChunk],
        drivePath[kMaxChunk], fade[kMaxChunk];

    // The volume knob (dB) the gain target was last computed for, and that target.
    float volumeFor = NAN, volumeTarget = 1.0f;

    // Per-sample one-pole coefficients: 20 ms (volume) and 5 ms (everything else).
    float c20 = 0.0f, c5 = 0.0f;
};
} // namespace ashfen
