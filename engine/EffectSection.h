// The effects behind the band sends: the first tape delay (route "delay"), the second tape delay
// whose output also feeds the reverb (route "both"), and the cloud reverb (route "reverb").
// The engine decides when they run (the effects hold) and smooths their returns; this section
// holds the effects, moves a chunk of samples through them and guards their returns.
#pragma once

#include "engine/CloudReverb.h"
#include "engine/EngineParams.h"
#include "engine/TapeDelay.h"

#include "kit/dsp/WideLoops.h"

#include <algorithm>
#include <cmath>

namespace ashfen::fx
{
struct EffectSection
{
    // Sizes and clears every buffer (called from prepareToPlay).
    void prepare(double sampleRate)
    {
        for (auto& d : delays)
            d.prepare(sampleRate);
        reverb.prepare(sampleRate);
    }

    // The knobs of a chunk's snapshot that set takes.
    struct Knobs
    {
        float delayTime, delayFeedback, delayWear, delayFilter;
        float reverbSize, reverbDecay, reverbTone;
        int reverbPitch;
    };
    static Knobs knobsOf(const EngineParams& p)
    {
        return {p.delayTime, p.delayFeedback, p.delayWear, p.delayFilter, p.reverbSize, p.reverbDecay, p.reverbTone,
                p.reverbPitch};
    }

    // Once per chunk while the effects run, before the chunk's samples. Both delays share the
    // delay knobs.
    void set(const EngineParams& p) { set(knobsOf(p)); }
    void set(const Knobs& k)
    {
        for (auto& d : delays)
            d.set(k.delayTime, k.delayFeedback, k.delayWear, k.delayFilter);
        reverb.set(k.reverbSize, k.reverbDecay, k.reverbTone, k.reverbPitch);
    }

    // Whether set(k) would leave every effect as it is: then the samples of the chunk before and
    // the chunk after it may run through the effects as one block.
    bool unchangedBy(const Knobs& k) const
    {
        for (const auto& d : delays)
            if (!d.unchangedBy(k.delayTime, k.delayFeedback, k.delayWear, k.delayFilter))
                return false;
        return reverb.unchangedBy(k.reverbSize, k.reverbDecay, k.reverbTone, k.reverbPitch);
    }

    // Both delays (buffers and filter states) and the reverb back to silence.
    void clear()
    {
        for (auto& d : delays)
            d.reset();
        reverb.reset();
    }

    // Stereo lanes of one chunk, [channel][sample].
    using Lanes = const float (*)[64];

    // n samples of the three lanes into the effects. fx[c][j] = reverbGain[j] × reverb out +
    // delayGain[j] × (first + second delay out). A return that is not finite or exceeds 64 clears
    // the whole section on the sample it appears, and that sample's return is 0.
    void process(Lanes delayIn, Lanes bothIn, Lanes reverbIn, const float* delayGain, const float* reverbGain, int n,
                 float (*fx)[64])
    {
        process(0, delayIn, bothIn, reverbIn, delayGain, reverbGain, n, fx);
    }

    // The same for samples start..n-1 of the lanes.
    void process(int start, Lanes delayIn, Lanes bothIn, Lanes reverbIn, const float* delayGain,
                 const float* reverbGain, int n, float (*fx)[64])
    {
        while (start < n)
            start = processFrom(start, delayIn, bothIn, reverbIn, delayGain, reverbGain, n, fx);
    }

    TapeDelay delays[2]; // [0] route "delay", [1] route "both"
    CloudReverb reverb;

    // Samples start..n-1, up to the first runaway return, which clears the whole section: returns
    // the sample after it (n when there was none). The delays run, then the reverb takes their
    // share, each as one block; after a runaway the samples after it have to run again from there,
    // exactly as if every sample had gone through every effect in turn.
    int processFrom(int start, Lanes delayIn, Lanes bothIn, Lanes reverbIn, const float* delayGain,
                    const float* reverbGain, int n, float (*fx)[64])
    {
        // A delay that holds nothing and gets nothing would turn zeros into zeros: it only keeps
        // its glide, phases and write position moving.
        const bool run[2] = {!(delays[0].silent() && silentLanes(delayIn, start, n)),
                             !(delays[1].silent() && silentLanes(bothIn, start, n))};
        // Both delays always get the same settings and run the same samples, so their wow and
        // flutter phases move in lockstep and one set of sines serves both.
        const bool lockstep = delays[0].wowPhase == delays[1].wowPhase
                              && delays[0].flutterPhase == delays[1].flutterPhase
                              && delays[0].wowDepth == delays[1].wowDepth
                              && delays[0].flutterDepth == delays[1].flutterDepth;
        // Their time glides too, as a rule: then one advance serves both.
        const bool gliding = lockstep && delays[0].delay == delays[1].delay
                             && delays[0].targetDelay == delays[1].targetDelay
                             && delays[0].delayCoef == delays[1].delayCoef && delays[0].wowStep == delays[1].wowStep
                             && delays[0].flutterStep == delays[1].flutterStep;
        const int count = n - start;
        TapeDelay::Motion motions[2]; // also where the phases stood, for a runaway part-way
        const TapeDelay::Motion* motion[2] = {&motions[0], &motions[gliding ? 0 : 1]};
        alignas(16) float mod[2][2][64];
        delays[0].advance(count, motions[0]);
        if (gliding)
        {
            delays[1].delay = delays[0].delay;
            delays[1].wowPhase = delays[0].wowPhase;
            delays[1].flutterPhase = delays[0].flutterPhase;
        }
        else
            delays[1].advance(count, motions[1]);
        // The sines only for a delay that runs.
        const int modOf1 = lockstep ? 0 : 1;
        if (run[0] || (run[1] && lockstep))
            delays[0].modulate(*motion[0], count, mod[0][0], mod[0][1]);
        if (run[1] && !lockstep)
            delays[1].modulate(*motion[1], count, mod[1][0], mod[1][1]);
        float out[2][2][64]; // [delay][channel][sample], start..n-1
        if (run[0])
            delays[0].step(delayIn[0] + start, delayIn[1] + start, mod[0][0], mod[0][1], *motion[0], out[0][0] + start,
                           out[0][1] + start, count);
        if (run[1])
            delays[1].step(bothIn[0] + start, bothIn[1] + start, mod[modOf1][0], mod[modOf1][1], *motion[1],
                           out[1][0] + start, out[1][1] + start, count);
        // A delay that did not run returns silence.
        const float* ret[2][2]; // [delay][channel], indexed by sample like out
        for (int d = 0; d < 2; ++d)
        {
            if (!run[d])
                delays[d].skipWrites(count);
            for (int c = 0; c < 2; ++c)
                ret[d][c] = run[d] ? out[d][c] : kSilence;
        }
        using mirva::dsp::load4;
        using mirva::dsp::store4;
        // The reverb's input is held finite: a bad sample (a host's NaN or infinity, which the
        // bands pass for the chunk it arrives in) would otherwise stay in its input allpasses for
        // good and silence the lines they feed, as the damping guard turns each of their reads to 0.
        alignas(16) float toReverb[2][64];
        for (int c = 0; c < 2; ++c)
        {
            int j = start;
            for (; j + 4 <= n; j += 4)
            {
                const mirva::dsp::Vec4f v = load4(reverbIn[c] + j) + load4(ret[1][c] + j);
                store4(toReverb[c] + j, mirva::dsp::select4(v - v == 0.0f, v, mirva::dsp::Vec4f{}));
            }
            for (; j < n; ++j)
            {
                const float v = reverbIn[c][j] + ret[1][c][j];
                toReverb[c][j] = std::isfinite(v) ? v : 0.0f;
            }
        }

        alignas(16) float reverbOut[2][64];
        reverb.processBlock(toReverb[0] + start, toReverb[1] + start, reverbOut[0] + start, reverbOut[1] + start,
                            n - start);

        // Four samples a step while every return stays within ±64 (NaN does not); the step that
        // holds a runaway, and the rest of the chunk, sample by sample.
        int from = start;
        for (; from + 4 <= n; from += 4)
        {
            mirva::dsp::Vec4f v[2];
            for (int c = 0; c < 2; ++c)
                v[c] = load4(reverbGain + from) * load4(reverbOut[c] + from)
                       + load4(delayGain + from) * (load4(ret[0][c] + from) + load4(ret[1][c] + from));
            const mirva::dsp::Vec4i held = (v[0] <= 64.0f) & (v[0] >= -64.0f) & (v[1] <= 64.0f) & (v[1] >= -64.0f);
            if ((held[0] & held[1] & held[2] & held[3]) == 0)
                break;
            store4(fx[0] + from, v[0]);
            store4(fx[1] + from, v[1]);
        }
        for (int j = from; j < n; ++j)
        {
            for (int c = 0; c < 2; ++c)
                fx[c][j] = reverbGain[j] * reverbOut[c][j] + delayGain[j] * (ret[0][c][j] + ret[1][c][j]);
            // A runaway return clears the whole effects section.
            if (!(std::fabs(fx[0][j]) <= 64.0f) || !(std::fabs(fx[1][j]) <= 64.0f))
            {
                fx[0][j] = fx[1][j] = 0.0f;
                clear();
                for (int d = 0; d < 2; ++d)
                {
                    // Back to where the phases stood after this sample (a clear keeps them).
                    delays[d].wowPhase = motion[d]->wow[j - start];
                    delays[d].flutterPhase = motion[d]->flutter[j - start];
                }
                return j + 1;
            }
        }
        return n;
    }

private:
    alignas(16) static constexpr float kSilence[64] = {};

    static bool silentLanes(Lanes in, int start, int n)
    {
        mirva::dsp::Vec4i sound{}; // all ones in a lane that met anything but ±0
        for (int c = 0; c < 2; ++c)
        {
            int j = start;
            for (; j + 4 <= n; j += 4)
                sound |= mirva::dsp::load4(in[c] + j) != 0.0f;
            for (; j < n; ++j)
                if (in[c][j] != 0.0f)
                    return false;
        }
        return (sound[0] | sound[1] | sound[2] | sound[3]) == 0;
    }
};
} // namespace ashfen::fx
