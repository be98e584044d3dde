// Chunk processing: gate update, effects housekeeping, and the per-sample band, effect and
// output loop.
#include "engine/Engine.h"

#include "kit/dsp/WideLoops.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace ashfen
{
namespace
{
// A one-pole smoother x += (target - x) × c for each of n samples, its value after each sample in
// path[]. A value that one step leaves unchanged stays unchanged (the same step gives the same sum
// again), so a smoother that has arrived, or stalled within rounding of its target, costs one
// test and leaves path[] alone. True when it moved.
inline bool smooth(float& x, float target, float c, float* path, int n)
{
    if (x + (target - x) * c == x)
        return false;
    for (int j = 0; j < n; ++j)
    {
        x += (target - x) * c;
        path[j] = x;
    }
    return true;
}

using mirva::dsp::load4;
using mirva::dsp::Vec4f;
using mirva::dsp::Vec4i;

// The output mix of one channel: y = volume × (dry × (1 − wetMix) × solo + wet × wetMix), a
// result that is not finite silenced. Moving smoothers come as paths, settled ones as values.
// Four samples a step, then the rest one by one.
template <bool Moving, bool Fading>
inline void mix(const float* bands, const float* ret, const float* fade, const float* in, const float* solo,
                const float* volume, const float* wetMix, float soloValue, float volumeValue, float wetMixValue,
                float* y, int n)
{
    int j = 0;
    for (; j + 4 <= n; j += 4)
    {
        Vec4f sg = Vec4f{} + soloValue, vg = Vec4f{} + volumeValue, wm = Vec4f{} + wetMixValue;
        if constexpr (Moving)
        {
            sg = load4(solo + j);
            vg = load4(volume + j);
            wm = load4(wetMix + j);
        }
        Vec4f wet = load4(bands + j) * sg + load4(ret + j);
        if constexpr (Fading)
            wet *= load4(fade + j);
        const Vec4f v = vg * (load4(in + j) * (1.0f - wm) * sg + wet * wm);
        Vec4i bits;
        std::memcpy(&bits, &v, sizeof bits);
        bits &= (bits & 0x7fffffff) < 0x7f800000; // all ones where finite: an infinity or NaN becomes +0
        std::memcpy(y + j, &bits, sizeof bits);
    }
    for (; j < n; ++j)
    {
        const float sg = Moving ? solo[j] : soloValue;
        const float vg = Moving ? volume[j] : volumeValue;
        const float wm = Moving ? wetMix[j] : wetMixValue;
        float wet = bands[j] * sg + ret[j];
        if (Fading)
            wet *= fade[j];
        const float v = vg * (in[j] * (1.0f - wm) * sg + wet * wm);
        y[j] = std::fabs(v) <= std::numeric_limits<float>::max() ? v : 0.0f;
    }
}
} // namespace

Engine::Engine()
{
    for (int i = 0; i < kBands; ++i)
    {
        gateLevels[i].store(0.0f);
        bandPans[i].store(0.0f);
    }
    prepare(48000.0);
}

void Engine::prepare(double rate)
{
    sampleRate = rate > 0.0 ? rate : 48000.0;
    wide = mirva::dsp::wideLoopsAvailable();
    controlInterval = controlIntervalFor(sampleRate);

    gates.prepare(sampleRate);
    effects.prepare(sampleRate);

    volumeGain = 1.0f;
    driveMix = 0.0f;
    wetMix = 1.0f;
    dc[0].reset();
    dc[1].reset();
    drive = Drive{};
    limiter.prepare(sampleRate);
    delayReturnGain = reverbReturnGain = 0.0f;
    soloGain = 1.0f;
    fxHold = 0;
    waitingChunks = waitingSamples = 0; // a block cut short by the host is not written out

    c20 = static_cast<float>(1.0 - std::exp(-1.0 / (0.02 * sampleRate)));
    c5 = static_cast<float>(1.0 - std::exp(-1.0 / (0.005 * sampleRate)));

    for (int i = 0; i < kBands; ++i)
    {
        gateLevels[i].store(0.0f, std::memory_order_release);
        bandPans[i].store(0.0f, std::memory_order_release);
    }
}

void Engine::useWideLoops(bool on)
{
    wide = on && mirva::dsp::wideLoopsAvailable();
    gates.useWideLoops(on);
    for (auto& d : effects.delays)
        d.useWideLoops(on);
    effects.reverb.useWideLoops(on);
}

void Engine::queue(const EngineParams& p, const float* inL, const float* inR, float* outL, float* outR, int n)
{
    if (wide)
        queueWide(p, inL, inR, outL, outR, n);
    else
        queueBody(p, inL, inR, outL, outR, n);
}

void Engine::finish()
{
    if (waitingChunks == 0)
        return;
    if (wide)
        finishWide();
    else
        finishBody();
}

MIRVA_WIDE void Engine::queueWide(const EngineParams& p, const float* inL, const float* inR, float* outL, float* outR,
                                  int n)
{
    queueBody(p, inL, inR, outL, outR, n);
}

MIRVA_WIDE void Engine::finishWide()
{
    finishBody();
}

MIRVA_LOOP_BODY void Engine::queueBody(const EngineParams& p, const float* inL, const float* inR, float* outL,
                                       float* outR, int n)
{
    n = std::clamp(n, 0, kMaxChunk);
    if (n == 0)
        return;

    gates.update(p, n, gateLevels, bandPans);

    // Effects housekeeping: any live send keeps the effects running for another 45 s; when the
    // hold runs out they are cleared once and skipped from then on.
    if (gates.sending())
        fxHold = static_cast<int>(sampleRate * 45.0);
    const bool effectsRun = fxHold >= 1;
    const bool clears = effectsRun && fxHold - n <= 0;
    // A chunk whose effects run on as they stand, with room for its samples, joins the chunks
    // waiting before it; any other first lets them through.
    fx::EffectSection::Knobs knobs{};
    if (effectsRun)
        knobs = fx::EffectSection::knobsOf(p);
    const bool joins = effectsRun && !clears && waitingChunks > 0 && waitingSamples + n <= kMaxChunk
                       && effects.unchangedBy(knobs);
    if (!joins)
        finish();
    if (effectsRun)
    {
        fxHold -= n;
        if (!joins)
            effects.set(knobs); // with the knobs unchanged it would change nothing
        if (fxHold <= 0)
            effects.clear();
    }

    // The volume's dB to gain only when the knob moved.
    if (!(p.volume == volumeFor))
    {
        volumeFor = p.volume;
        volumeTarget = std::pow(10.0f, p.volume / 20.0f);
    }
    const float driveTarget = std::clamp(p.volume / 6.0f, 0.0f, 1.0f); // engages above 0 dB, full at +6 dB
    const float wetTarget = std::clamp(p.dryWet, 0.0f, 1.0f);
    const float soloTarget = p.fxSolo ? 0.0f : 1.0f;
    const float delayReturn = std::clamp(p.delayReturn, 0.0f, 1.0f);
    const float reverbReturn = std::clamp(p.reverbReturn, 0.0f, 1.0f);
    const float delayReturnTarget = delayReturn * delayReturn;
    const float reverbReturnTarget = reverbReturn * reverbReturn;

    // The input is read where it lies, here and when the chunk's output is mixed: the outputs
    // (which may be the same memory) are written only then.
    const int at = waitingSamples;
    gates.processChunk(inL, inR, n, waitingSums, at);

    // The chunk's record; a chunk without effects goes through the output stage at once, and its
    // record never leaves this function.
    Waiting w;
    w.in[0] = inL;
    w.in[1] = inR;
    w.out[0] = outL;
    w.out[1] = outR;
    w.at = at;
    w.n = n;
    w.knobs = knobs;
    w.limit = p.limit;

    // Every smoother's path across the chunk, sample by sample. The return smoothers move whether
    // the effects run or not.
    const bool delayMoves = smooth(delayReturnGain, delayReturnTarget, c5, delayGain + at, n);
    const bool reverbMoves = smooth(reverbReturnGain, reverbReturnTarget, c5, reverbGain + at, n);
    bool mixMoves = smooth(soloGain, soloTarget, c5, solo + at, n);
    const bool volumeMoves = smooth(volumeGain, volumeTarget, c20, volume + at, n);
    w.driveMoves = smooth(driveMix, driveTarget, c5, drivePath + at, n);
    const bool wetMoves = smooth(wetMix, wetTarget, c5, wetPath + at, n);
    if (effectsRun)
    {
        if (!delayMoves)
            std::fill(delayGain + at, delayGain + at + n, delayReturnGain);
        if (!reverbMoves)
            std::fill(reverbGain + at, reverbGain + at + n, reverbReturnGain);
    }

    // A resting bank (so silence came in) with the effects off: the mix is exactly 0 (so is the
    // drive of 0).
    w.silentMix = gates.resting() && !effectsRun;

    // Switch fade, on the wet path only: a smoothstep of the chunk's linear gain ramp.
    w.fading = p.fadeFrom < 1.0f || p.fadeTo < 1.0f;
    if (w.fading)
    {
        const float fadeSlope = (p.fadeTo - p.fadeFrom) / static_cast<float>(n);
        for (int j = 0; j < n; ++j)
        {
            const float g = p.fadeFrom + fadeSlope * static_cast<float>(j + 1);
            fade[at + j] = g * g * (3.0f - 2.0f * g);
        }
    }

    // With any of the three mix smoothers moving all three go as paths.
    if (mixMoves || volumeMoves || wetMoves)
    {
        if (!mixMoves)
            std::fill(solo + at, solo + at + n, soloGain);
        if (!volumeMoves)
            std::fill(volume + at, volume + at + n, volumeGain);
        if (!wetMoves)
            std::fill(wetPath + at, wetPath + at + n, wetMix);
        mixMoves = true;
    }
    w.mixMoves = mixMoves;
    w.solo = soloGain;
    w.volume = volumeGain;
    w.wet = wetMix;
    w.drive = driveMix;

    gates.contain();

    // A chunk without effects has nothing to wait for (and nothing waits before it).
    if (effectsRun)
    {
        waiting[waitingChunks++] = w;
        waitingSamples += n;
    }
    else
    {
        static constexpr float kSilent[2][kMaxChunk] = {};
        outputStage(w, kSilent);
    }
}

// The output stage of one waiting chunk: mix, drive, DC blocker, limiter or soft clip, written out.
MIRVA_LOOP_BODY void Engine::outputStage(const Waiting& w, const float (*returns)[kMaxChunk])
{
    const int at = w.at, n = w.n;
    float* const outL = w.out[0];
    float* const outR = w.out[1];

    // Once the DC blockers have come to rest after a silent mix, so is every stage after it:
    // then only the limiter's envelope moves on.
    if (w.silentMix && dc[0].in == 0.0f && dc[0].out == 0.0f && dc[1].in == 0.0f && dc[1].out == 0.0f)
    {
        if (w.limit)
            limiter.rest(n);
        std::fill(outL, outL + n, 0.0f);
        if (outR != nullptr)
            std::fill(outR, outR + n, 0.0f);
        return;
    }

    float mixed[2][kMaxChunk];
    if (w.silentMix)
        for (int c = 0; c < 2; ++c)
            std::fill(mixed[c], mixed[c] + n, 0.0f);
    else
    {
        for (int c = 0; c < 2; ++c)
            (w.mixMoves ? (w.fading ? mix<true, true> : mix<true, false>)
                        : (w.fading ? mix<false, true> : mix<false, false>))(
                waitingSums.bands[c] + at, returns[c] + at, fade + at, w.in[c], solo + at, volume + at,
                wetPath + at, w.solo, w.volume, w.wet, mixed[c], n);

        // Drive, its curve set for every sample's mix while the mix moves, else once for the chunk.
        if (w.driveMoves)
            for (int j = 0; j < n; ++j)
            {
                drive.set(drivePath[at + j]);
                mixed[0][j] = drive.apply(mixed[0][j]);
                mixed[1][j] = drive.apply(mixed[1][j]);
            }
        else
        {
            drive.set(w.drive);
            if (drive.active)
                for (int c = 0; c < 2; ++c)
                    for (int j = 0; j < n; ++j)
                        mixed[c][j] = drive.apply(mixed[c][j]);
        }
    }

    float out[2][kMaxChunk];
    blockDc(dc, mixed, out, n);
    // The limiter leaves every sample within ±0.89, where the soft clipper passes it unchanged.
    if (w.limit)
        limiter.processFinite(out[0], out[1], n);
    else
        for (int c = 0; c < 2; ++c)
            softClip(out[c], n);

    std::copy(out[0], out[0] + n, outL);
    if (outR != nullptr)
        std::copy(out[1], out[1] + n, outR);
}

MIRVA_LOOP_BODY void Engine::finishBody()
{
    // The waiting chunks' samples through the effects as one block.
    float fx[2][kMaxChunk];
    const int total = waitingSamples;
    const int from = effects.processFrom(0, waitingSums.delay, waitingSums.both, waitingSums.reverb, delayGain,
                                         reverbGain, total, fx);
    if (from < total)
    {
        // A runaway cleared the effects part-way. The rest of its chunk runs on from the clear,
        // and each chunk after it sets the effects again from there, as it would have alone.
        int k = 0;
        while (waiting[k].at + waiting[k].n < from)
            ++k;
        effects.process(from, waitingSums.delay, waitingSums.both, waitingSums.reverb, delayGain, reverbGain,
                        waiting[k].at + waiting[k].n, fx);
        for (++k; k < waitingChunks; ++k)
        {
            effects.set(waiting[k].knobs);
            effects.process(waiting[k].at, waitingSums.delay, waitingSums.both, waitingSums.reverb, delayGain,
                            reverbGain, waiting[k].at + waiting[k].n, fx);
        }
    }

    for (int k = 0; k < waitingChunks; ++k)
        outputStage(waiting[k], fx);
    waitingChunks = waitingSamples = 0;
}
} // namespace ashfen
