// Chunk processing: gate update, effects housekeeping, and the per-sample band, effect and
// output loop.
#include "engine/Engine.h"

#include <algorithm>
#include <cmath>

namespace ashfen
{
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

    c20 = static_cast<float>(1.0 - std::exp(-1.0 / (0.02 * sampleRate)));
    c5 = static_cast<float>(1.0 - std::exp(-1.0 / (0.005 * sampleRate)));

    for (int i = 0; i < kBands; ++i)
    {
        gateLevels[i].store(0.0f, std::memory_order_release);
        bandPans[i].store(0.0f, std::memory_order_release);
    }
}

void Engine::process(const EngineParams& p, const float* inL, const float* inR, float* outL, float* outR, int n)
{
    n = std::clamp(n, 0, kMaxChunk);
    if (n == 0)
        return;

    float dry[2][kMaxChunk];
    float out[2][kMaxChunk];
    std::copy(inL, inL + n, dry[0]);
    std::copy(inR, inR + n, dry[1]);

    gates.update(p, n, gateLevels, bandPans);

    // Effects housekeeping: any live send keeps the effects running for another 45 s; when the
    // hold runs out they are cleared once and skipped from then on.
    if (gates.sending())
        fxHold = static_cast<int>(sampleRate * 45.0);
    const bool effectsRun = fxHold >= 1;
    if (effectsRun)
    {
        fxHold -= n;
        effects.set(p);
        if (fxHold <= 0)
            effects.clear();
    }

    const float volumeTarget = std::pow(10.0f, p.volume / 20.0f);
    const float driveTarget = std::clamp(p.volume / 6.0f, 0.0f, 1.0f); // engages above 0 dB, full at +6 dB
    const float wetTarget = std::clamp(p.dryWet, 0.0f, 1.0f);
    const float soloTarget = p.fxSolo ? 0.0f : 1.0f;
    const float delayReturn = std::clamp(p.delayReturn, 0.0f, 1.0f);
    const float reverbReturn = std::clamp(p.reverbReturn, 0.0f, 1.0f);
    const float delayReturnTarget = delayReturn * delayReturn;
    const float reverbReturnTarget = reverbReturn * reverbReturn;
    const bool fading = p.fadeFrom < 1.0f || p.fadeTo < 1.0f;
    const float fadeSlope = (p.fadeTo - p.fadeFrom) / static_cast<float>(n);

    gates.processChunk(dry[0], dry[1], n, sums);

    // The return smoothers move every sample, whether the effects run or not.
    float delayGain[kMaxChunk], reverbGain[kMaxChunk];
    for (int j = 0; j < n; ++j)
    {
        delayReturnGain += (delayReturnTarget - delayReturnGain) * c5;
        reverbReturnGain += (reverbReturnTarget - reverbReturnGain) * c5;
        delayGain[j] = delayReturnGain;
        reverbGain[j] = reverbReturnGain;
    }
    float fx[2][kMaxChunk];
    if (effectsRun)
        effects.process(sums.delay, sums.both, sums.reverb, delayGain, reverbGain, n, fx);
    else
        for (int c = 0; c < 2; ++c)
            std::fill(fx[c], fx[c] + n, 0.0f);

    for (int j = 0; j < n; ++j)
    {
        soloGain += (soloTarget - soloGain) * c5;
        float wet[2] = {sums.bands[0][j] * soloGain + fx[0][j], sums.bands[1][j] * soloGain + fx[1][j]};

        // Switch fade, on the wet path only: a smoothstep of the chunk's linear gain ramp.
        if (fading)
        {
            const float g = p.fadeFrom + fadeSlope * static_cast<float>(j + 1);
            const float shaped = g * g * (3.0f - 2.0f * g);
            wet[0] *= shaped;
            wet[1] *= shaped;
        }

        volumeGain += (volumeTarget - volumeGain) * c20;
        driveMix += (driveTarget - driveMix) * c5;
        wetMix += (wetTarget - wetMix) * c5;
        drive.set(driveMix);

        float y[2];
        for (int c = 0; c < 2; ++c)
        {
            float v = volumeGain * (dry[c][j] * (1.0f - wetMix) * soloGain + wet[c] * wetMix);
            if (!std::isfinite(v))
                v = 0.0f;
            y[c] = dc[c].process(drive.apply(v));
        }
        if (p.limit)
            limiter.process(y[0], y[1]);
        out[0][j] = softClip(y[0]);
        out[1][j] = softClip(y[1]);
    }

    gates.contain();

    std::copy(out[0], out[0] + n, outL);
    if (outR != nullptr)
        std::copy(out[1], out[1] + n, outR);
}
} // namespace ashfen
