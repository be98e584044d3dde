/*
 * Runs the whole signal path in short control chunks: glided knobs become one EngineParams, LFOs
 * and the excite flag become hits, the bank makes the bands, and the two delays and the reverb add
 * their returns before the output stage. prepare() must precede processBlock(), since it sets the
 * chunk length. Effects run only while fxHold counts down, a time that each sending chunk renews.
 * Host code writes the knobs, the transport values and the excite flag, which processBlock()
 * reads.
 */
#include "reference/Engine.h"

#include <algorithm>
#include <cmath>

namespace ashfen::reference
{
namespace
{
int away(float v)
{
    // Halves round away from zero: 2.5 becomes 3 and -2.5 becomes -3.
    return static_cast<int>(std::round(v));
}

} // namespace

std::vector<std::pair<std::string, float*>> Knobs::byId()
{
    // The pointers lead into this object, so the list is valid only while it lives at the same
    // address. Ids count from 1, the arrays from 0.
    std::vector<std::pair<std::string, float*>> all = {
        {"channel", &channel}, {"radiate", &radiate}, {"level", &level}, {"strike", &strike},
        {"circuit", &circuit}, {"damp", &damp}, {"response", &response}, {"model", &model},
        {"shift", &shift}, {"width", &width}, {"resonance", &resonance}, {"feedback", &feedback},
        {"osc", &osc}, {"spreadMode", &spreadMode}, {"spread", &spread}, {"dryWet", &dryWet},
        {"volume", &volume}, {"limit", &limit}, {"dlTime", &dlTime}, {"dlSync", &dlSync},
        {"dlFeedback", &dlFeedback}, {"dlWear", &dlWear}, {"dlFilter", &dlFilter}, {"dlReturn", &dlReturn},
        {"rvSize", &rvSize}, {"rvDecay", &rvDecay}, {"rvPitch", &rvPitch}, {"rvTone", &rvTone},
        {"rvReturn", &rvReturn}, {"fxSolo", &fxSolo}};
    for (int i = 0; i < kBands; ++i)
    {
        all.emplace_back("send" + std::to_string(i + 1), &send[i]);
        all.emplace_back("route" + std::to_string(i + 1), &route[i]);
    }
    for (int n = 0; n < 4; ++n)
    {
        const std::string lfo = "lfo" + std::to_string(n + 1);
        all.emplace_back(lfo + "Shape", &lfoShape[n]);
        all.emplace_back(lfo + "Rate", &lfoRate[n]);
        all.emplace_back(lfo + "Sync", &lfoSync[n]);
        all.emplace_back(lfo + "Depth", &lfoDepth[n]);
    }
    return all;
}

// Knobs are registered by address and snapshot() asks for them by that same address, so they must
// stay where they are.
Engine::Engine()
{
    // Continuous parameters glide; the switches whose change would click fade.
    for (float* k : {&knobs.channel, &knobs.radiate, &knobs.level, &knobs.strike, &knobs.damp, &knobs.response,
                     &knobs.shift, &knobs.width, &knobs.resonance, &knobs.feedback, &knobs.spread, &knobs.dryWet,
                     &knobs.volume, &knobs.dlTime, &knobs.dlFeedback, &knobs.dlWear, &knobs.dlFilter,
                     &knobs.dlReturn, &knobs.rvSize, &knobs.rvDecay, &knobs.rvTone, &knobs.rvReturn})
        glide.addGlide(k);
    for (float& s : knobs.send)
        glide.addGlide(&s);
    for (float* k : {&knobs.circuit, &knobs.model, &knobs.osc, &knobs.spreadMode})
        glide.addSwitch(k);
    for (float& r : knobs.route)
        glide.addSwitch(&r);
}

void Engine::prepare(double rate, bool settled)
{
    sampleRate = rate;
    // This aims at 4000 chunks per second: 48 kHz gives 12 samples, 44.1 kHz gives 11. The limits
    // of 4 and 64 take over at extreme rates.
    controlInterval = std::clamp(static_cast<int>(std::lround(rate / 4000.0)), 4, 64);
    bank.prepare(rate);
    for (TapeDelay& d : delays)
        d.prepare(rate);
    reverb.prepare(rate);
    output.prepare(rate);
    delayReturnGain = reverbReturnGain = 0.0f;
    fxHold = 0;
    // Deferred to the first chunk of processBlock(), where the parameters are known.
    settle = settled;
}

EngineParams Engine::snapshot() const
{
    // The argument must be a reference, because its address identifies the knob; a copy would have
    // a different one.
    const auto glided = [this](const float& k) { return glide.current(&k); };
    const auto percent = [this](const float& k) { return glide.current(&k) / 100.0f; };
    EngineParams p;
    // The knob counts channels from 1, while the bank measures distance from band 0.
    p.channel = glided(knobs.channel) - 1.0f;
    p.radiate = percent(knobs.radiate);
    p.level = percent(knobs.level);
    // Hits belong to a single chunk, so processBlock() fills this in after the snapshot.
    p.hit = 0.0f;
    p.circuit = away(glided(knobs.circuit));
    p.damp = percent(knobs.damp);
    p.response = percent(knobs.response);
    p.model = away(glided(knobs.model));
    p.shift = glided(knobs.shift);
    p.width = percent(knobs.width);
    p.resonance = percent(knobs.resonance);
    p.feedback = percent(knobs.feedback);
    p.osc = glided(knobs.osc) > 0.5f;
    p.spreadMode = away(glided(knobs.spreadMode));
    p.spread = percent(knobs.spread);
    p.dryWet = percent(knobs.dryWet);
    p.volume = glided(knobs.volume);
    // Read straight from the knob, so it switches at once instead of gliding or fading.
    p.limit = knobs.limit > 0.5f;
    for (int i = 0; i < kBands; ++i)
    {
        p.send[i] = percent(knobs.send[i]);
        p.route[i] = away(glided(knobs.route[i]));
    }
    p.delayTime = static_cast<float>(delayTimeSeconds(glided(knobs.dlTime), knobs.dlSync > 0.5f, bpm));
    p.delayFeedback = percent(knobs.dlFeedback);
    p.delayWear = percent(knobs.dlWear);
    p.delayFilter = percent(knobs.dlFilter);
    p.delayReturn = percent(knobs.dlReturn);
    p.reverbSize = percent(knobs.rvSize);
    p.reverbDecay = percent(knobs.rvDecay);
    p.reverbPitch = away(glided(knobs.rvPitch));
    p.reverbTone = percent(knobs.rvTone);
    p.reverbReturn = percent(knobs.rvReturn);
    p.fadeFrom = glide.fadeFrom();
    p.fadeTo = glide.fadeTo();
    p.fxSolo = knobs.fxSolo > 0.5f;
    return p;
}

void Engine::clearEffects()
{
    for (TapeDelay& d : delays)
        d.reset();
    reverb.reset();
}

void Engine::processBlock(const float* inL, const float* inR, float* outL, float* outR, int total)
{
    // Taking the flag once and clearing the local mark after the first chunk makes one press give
    // one hit per block at most.
    bool exciteMark = excite;
    excite = false;
    for (int start = 0; start < total;)
    {
        const int n = std::min(controlInterval, total - start);
        glide.advance(n, sampleRate);
        // The chunk's place in quarter notes is the block's position plus elapsed time: 12000
        // samples at 48 kHz and 120 bpm add 0.5.
        const Lfo::Clock clock{ppq + (start / sampleRate) * bpm / 60.0, n / sampleRate, bpm, playing};
        double waves[4];
        for (int k = 0; k < 4; ++k)
            waves[k] = lfos[k].advance(knobs.lfoShape[k], knobs.lfoRate[k], knobs.lfoSync[k] > 0.5f, clock);
        EngineParams p = snapshot();
        if (settle)
        {
            // After a settled prepare() the output's smoothed values start on their targets, so
            // the first samples do not fade in from older ones.
            output.volumeGain = static_cast<float>(std::pow(10.0, p.volume / 20.0));
            output.driveMix = std::clamp(p.volume / 6.0f, 0.0f, 1.0f);
            output.wetMix = std::clamp(p.dryWet, 0.0f, 1.0f);
            output.soloGain = p.fxSolo ? 0.0f : 1.0f;
            settle = false;
        }
        // Hits from the linked LFO's upward turns and from the excite button; the excite knob is
        // read as the host set it.
        const bool linked = strikeLfo >= 0 && strikeLfo < 4;
        // The detector is called in unlinked chunks too, with -1 and zeros in place of LFO values.
        p.hit = static_cast<float>(strike.detect(linked ? strikeLfo : -1, linked ? static_cast<float>(waves[strikeLfo]) : 0.0f,
                                                 linked ? knobs.lfoDepth[strikeLfo] : 0.0f, knobs.strike / 100.0f, n / sampleRate));
        // When the LFO and the button strike together the stronger hit wins; they do not add up.
        if (exciteMark)
            p.hit = std::max(p.hit, knobs.strike / 100.0f);
        exciteMark = false;

        const bool sending = bank.chunk(p, n);
        // Tails keep running for 45 seconds after the last sending chunk.
        if (sending)
            fxHold = static_cast<int>(sampleRate * 45.0);
        const bool effectsRun = fxHold >= 1;
        if (effectsRun)
        {
            fxHold -= n;
            for (TapeDelay& d : delays)
                d.set(p.delayTime, p.delayFeedback, p.delayWear, p.delayFilter);
            reverb.set(p.reverbSize, p.reverbDecay, p.reverbTone, p.reverbPitch);
            // When the time runs out the buffers are emptied, so a later send does not bring back
            // old sound. effectsRun was decided earlier, so this last chunk still runs, on cleared
            // effects.
            if (fxHold <= 0)
                clearEffects();
        }
        output.set(p.volume, p.dryWet, p.fxSolo, p.limit);
        const bool fading = p.fadeFrom < 1.0f || p.fadeTo < 1.0f;
        // Squaring gives finer control at low settings: a return of 50 % becomes a gain of 0.25.
        const float delayTarget = std::clamp(p.delayReturn, 0.0f, 1.0f) * std::clamp(p.delayReturn, 0.0f, 1.0f);
        const float reverbTarget = std::clamp(p.reverbReturn, 0.0f, 1.0f) * std::clamp(p.reverbReturn, 0.0f, 1.0f);

        for (int j = 0; j < n; ++j)
        {
            // Both inputs are copied before anything is written, so the output buffers may be the
            // input buffers.
            const float dry[2] = {inL[start + j], inR[start + j]};
            const Sums s = bank.sample(dry[0], dry[1]);

            float fx[2] = {0.0f, 0.0f};
            if (effectsRun)
            {
                float first[2], second[2], room[2];
                delays[0].process(s.delay[0], s.delay[1], first[0], first[1]);
                delays[1].process(s.both[0], s.both[1], second[0], second[1]);
                // The second delay is heard twice, directly through the delay return and again
                // through the reverb.
                reverb.process(s.reverb[0] + second[0], s.reverb[1] + second[1], room[0], room[1]);
                delayReturnGain += (delayTarget - delayReturnGain) * output.c5;
                reverbReturnGain += (reverbTarget - reverbReturnGain) * output.c5;
                for (int c = 0; c < 2; ++c)
                    fx[c] = reverbReturnGain * room[c] + delayReturnGain * (first[c] + second[c]);
                // Runaway or non-finite effects are emptied at once and this sample's return is
                // silenced, so the bad value does not reach the output stage.
                if (!std::isfinite(fx[0]) || !std::isfinite(fx[1]) || std::fabs(fx[0]) > 64.0f || std::fabs(fx[1]) > 64.0f)
                {
                    clearEffects();
                    fx[0] = fx[1] = 0.0f;
                }
            }

            // Counting from j + 1 makes the last sample land on fadeTo: from 1 to 0 over 12
            // samples, the first gets 11/12 and the last 0.
            const float g = fading ? p.fadeFrom + (p.fadeTo - p.fadeFrom) * static_cast<float>(j + 1) / static_cast<float>(n) : 1.0f;
            float out[2];
            output.process(s.bands, fx, dry, g, out);
            outL[start + j] = out[0];
            // A null right output is allowed and gives a mono result from the left channel; both
            // inputs are still read.
            if (outR != nullptr)
                outR[start + j] = out[1];
        }
        start += n;
    }
    bank.endBlock();
}
} // namespace ashfen::reference
