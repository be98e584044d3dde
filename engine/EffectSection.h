// The effects behind the band sends: the first tape delay (route "delay"), the second tape delay
// whose output also feeds the reverb (route "both"), and the cloud reverb (route "reverb").
// The engine decides when they run (the effects hold) and smooths their returns; this section
// holds the effects, moves a chunk of samples through them and guards their returns.
#pragma once

#include "engine/CloudReverb.h"
#include "engine/EngineParams.h"
#include "engine/TapeDelay.h"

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

    // Once per chunk while the effects run, before the chunk's samples. Both delays share the
    // delay knobs.
    void set(const EngineParams& p)
    {
        for (auto& d : delays)
            d.set(p.delayTime, p.delayFeedback, p.delayWear, p.delayFilter);
        reverb.set(p.reverbSize, p.reverbDecay, p.reverbTone, p.reverbPitch);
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
        for (int start = 0; start < n;)
            start = processFrom(start, delayIn, bothIn, reverbIn, delayGain, reverbGain, n, fx);
    }

    TapeDelay delays[2]; // [0] route "delay", [1] route "both"
    CloudReverb reverb;

private:
    static bool silentLanes(Lanes in, int start, int n)
    {
        for (int c = 0; c < 2; ++c)
            for (int j = start; j < n; ++j)
                if (in[c][j] != 0.0f)
                    return false;
        return true;
    }

    // Samples start..n-1. The delays run, then the reverb takes their share, each as one block.
    // After a runaway the section is cleared and the samples after it have to run again from
    // there, exactly as if every sample had gone through every effect in turn: returns the first
    // of them (n when there was none).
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
        const int count = n - start;
        TapeDelay::Motion motion[2]; // also where the phases stood, for a runaway part-way
        alignas(16) float mod[2][2][64];
        for (int d = 0; d < 2; ++d)
            delays[d].advance(count, motion[d]);
        delays[0].modulate(motion[0], count, mod[0][0], mod[0][1]);
        const int modOf1 = lockstep ? 0 : 1;
        if (!lockstep)
            delays[1].modulate(motion[1], count, mod[1][0], mod[1][1]);
        float out[2][2][64] = {}; // [delay][channel][sample]
        if (run[0])
            delays[0].step(delayIn[0] + start, delayIn[1] + start, mod[0][0], mod[0][1], motion[0], out[0][0] + start,
                           out[0][1] + start, count);
        if (run[1])
            delays[1].step(bothIn[0] + start, bothIn[1] + start, mod[modOf1][0], mod[modOf1][1], motion[1],
                           out[1][0] + start, out[1][1] + start, count);
        for (int d = 0; d < 2; ++d)
            if (!run[d])
                delays[d].skipWrites(count);
        alignas(16) float toReverb[2][64];
        for (int c = 0; c < 2; ++c)
            for (int j = start; j < n; ++j)
                toReverb[c][j] = reverbIn[c][j] + out[1][c][j];

        alignas(16) float reverbOut[2][64];
        reverb.processBlock(toReverb[0] + start, toReverb[1] + start, reverbOut[0] + start, reverbOut[1] + start,
                            n - start);

        for (int j = start; j < n; ++j)
        {
            for (int c = 0; c < 2; ++c)
                fx[c][j] = reverbGain[j] * reverbOut[c][j] + delayGain[j] * (out[0][c][j] + out[1][c][j]);
            // A runaway return clears the whole effects section.
            if (!(std::fabs(fx[0][j]) <= 64.0f) || !(std::fabs(fx[1][j]) <= 64.0f))
            {
                fx[0][j] = fx[1][j] = 0.0f;
                clear();
                for (int d = 0; d < 2; ++d)
                {
                    // Back to where the phases stood after this sample (a clear keeps them).
                    delays[d].wowPhase = motion[d].wow[j - start];
                    delays[d].flutterPhase = motion[d].flutter[j - start];
                }
                return j + 1;
            }
        }
        return n;
    }
};
} // namespace ashfen::fx
