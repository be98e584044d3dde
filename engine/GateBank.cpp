// Per-chunk side of the gate bank: coefficients, envelopes, hits, pans and send ramps.
#include "engine/GateBank.h"

#include <algorithm>
#include <cmath>

namespace ashfen
{
namespace
{
float clamp01(float v)
{
    return std::clamp(v, 0.0f, 1.0f);
}

// Snaps a one-pole smoother onto its end points so "fully a" and "fully b" are exact.
float snapped(float v)
{
    if (v < 0.0005f)
        return 0.0f;
    if (v > 0.9995f)
        return 1.0f;
    return v;
}
} // namespace

float bandOpening(int i, float channel, float radiate)
{
    // radiate 0 opens only the channel band (or the two around a fractional channel); radiate 1
    // opens every band within 6 of it fully, fading out at distance 10.
    const float rad = clamp01(radiate);
    return clamp01(((1.0f + 9.0f * rad) - std::fabs(static_cast<float>(i) - channel)) / (1.0f + 3.0f * rad));
}

float spreadPattern(int mode, int i)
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

GateTiming gateTiming(float damp, float response, int circuit, float chunkSeconds)
{
    const float d = clamp01(damp);
    const float r = clamp01(response);
    const float c0 = circuit == 0 ? 1.0f : 0.0f;
    const float ticks = chunkSeconds * 4000.0f;

    float keep, respGain;
    if (r < 0.25f)
    {
        keep = 0.05f + 1.4f * r;
        respGain = 1.6f - 2.4f * r;
    }
    else
    {
        const float u = (r - 0.25f) / 0.75f;
        keep = 1.0f - 0.6f * std::pow(0.005f, u);
        respGain = std::pow(0.15f, u);
    }

    GateTiming t;
    t.attack = 1.0f - std::pow(keep, ticks);
    const float top = 0.05f * ticks * std::exp2(-8.0f * (1.0f - d));
    t.relTop = top * respGain;
    t.relLow = (0.005f * ticks * std::exp2(c0 - 6.0f * (1.0f - d)) - top) * respGain;
    t.holdChunks = std::max(static_cast<int>(std::lround((0.006f + 0.05f * r) / chunkSeconds)), 2);
    t.riseScale = 0.0006f * std::pow(120.0f, r);
    t.fallScale = 2.2f * std::pow(0.012f, d) * (0.5f + 1.6f * r);
    return t;
}

void GateBank::prepare(double rate)
{
    sampleRate = rate;
    randomState = 0x2468ace;
    for (Band& b : bands)
    {
        b.speedTolerance = 1.0f + 0.12f * draw();
        b.gainTolerance = std::pow(10.0f, 0.6f * draw() / 20.0f); // ±0.6 dB
    }
    for (Band& b : bands)
    {
        for (int c = 0; c < 2; ++c)
        {
            b.widthFilter[c].reset();
            b.resonanceFilter[c].reset();
            b.lowpass[c].reset();
            b.circuit[c].step = 1.0 / rate;
            b.circuit[c].clear();
        }
        b.gate = 0.0f;
        b.lowpassCutoff = 0.003f;
        b.lowpassBypass = 0.0f;
        b.gain = 0.0f;
        b.vactrol = 0.0f;
        b.resistance = -1.0;
        b.variant = -1;
        b.hitLevel = 0.0f;
        b.hold = 0;
        b.panL = b.panR = 1.0f;
        b.sendLanes[0] = b.sendLanes[1] = b.sendLanes[2] = 0.0f;
        b.wobble = 0.0f;
    }
    for (Ramp& r : ramps)
        r = Ramp{};
    lastShift = 1e9f;
    lastWidth = lastResonance = -1.0f;
    normStale = true;
    feedbackState[0] = feedbackState[1] = 0.0f;
    oscMix = 0.0f;
    oscWasOn = false;
    feedbackGain = 0.0f;
    oscLevel = 0.0f;
    singing = false;
    anySend = false;
}

void GateBank::updateCoefficients(float shift, float width, float resonance)
{
    if (!(std::fabs(shift - lastShift) >= 0.001f || std::fabs(width - lastWidth) >= 0.0005f
          || std::fabs(resonance - lastResonance) >= 0.0005f))
        return;
    lastShift = shift;
    lastWidth = width;
    lastResonance = resonance;

    coefficients.compute(shift, width, resonance, sampleRate);
    resonanceMix = coefficients.resonanceMix;
    resonanceDrive = coefficients.resonanceDrive;
    const float kw = static_cast<float>(coefficients.kw);
    const float kr = static_cast<float>(coefficients.kr);
    for (int i = 0; i < kBands; ++i)
    {
        const float g = static_cast<float>(coefficients.g[i]);
        for (int c = 0; c < 2; ++c)
        {
            bands[i].widthFilter[c].set(g, kw);
            bands[i].resonanceFilter[c].set(g, kr);
        }
    }
    normStale = true;
}

void GateBank::update(const EngineParams& p, int n, std::atomic<float>* levels, std::atomic<float>* pans)
{
    constexpr float pi = 3.14159265358979f;
    constexpr float sqrt2 = 1.41421356237f;

    updateCoefficients(p.shift, p.width, p.resonance);

    const float chunkSec = static_cast<float>(n / sampleRate);
    const float slope = 1.0f / static_cast<float>(n);
    const GateTiming t = gateTiming(p.damp, p.response, p.circuit, chunkSec);
    const float c0 = p.circuit == 0 ? 1.0f : 0.0f;

    modelMix = snapped(modelMix + ((p.model == 1 ? 1.0f : 0.0f) - modelMix) * (1.0f - std::exp(-chunkSec / 0.02f)));

    // Starting osc with the resonators at rest: kick them so each begins to ring.
    if (p.osc && !oscWasOn)
        for (Band& b : bands)
            for (Svf& f : b.resonanceFilter)
                if (f.lastBand * f.lastBand + f.lastLow * f.lastLow < 0.01f)
                {
                    f.ic1 = 0.5f;
                    f.ic2 = f.lastBand = f.lastLow = 0.0f;
                }
    oscWasOn = p.osc;
    oscMix = snapped(oscMix + ((p.osc ? 1.0f : 0.0f) - oscMix) * (1.0f - std::exp(-chunkSec / 0.03f)));
    singing = p.osc || oscMix > 0.0f;

    oscLevel = 0.4f * clamp01(p.resonance) * oscMix;
    // The normaliser (60 test frequencies of 20 responses each) only matters while there is
    // feedback, and only changes with the coefficients.
    if (normStale && clamp01(p.feedback) > 0.0f)
    {
        feedbackNorm = static_cast<float>(ashfen::feedbackNorm(coefficients, sampleRate));
        normStale = false;
    }
    feedbackGain = clamp01(p.feedback) * (1.05f + 1.15f * oscMix) / feedbackNorm;
    chunkVariant = std::clamp(p.circuit, 0, 2);
    const float sendCoef = 1.0f - std::exp(-chunkSec / 0.012f);
    const float level = clamp01(p.level);
    const float hit = clamp01(p.hit);

    anySend = false;
    for (int i = 0; i < kBands; ++i)
    {
        Band& b = bands[i];
        Ramp& r = ramps[i];

        const float open = bandOpening(i, p.channel, p.radiate);
        if (p.hit > 0.0f && open > 0.0f)
        {
            b.hitLevel = std::max(b.hold > 0 ? b.hitLevel : 0.0f, hit * open);
            b.hold = t.holdChunks;
        }
        float target = open * level;
        if (b.hold >= 1)
        {
            target = std::max(target, b.hitLevel);
            b.hold -= 1;
        }

        b.wobble = std::clamp(b.wobble * 0.9995f + 0.02f * draw(), -1.0f, 1.0f);
        const float speed = b.speedTolerance * (1.0f + 0.06f * b.wobble);

        // Model a: the release slows near the top (gate⁴) and speeds towards the bottom.
        const float g = b.gate;
        const float g4 = g * g * g * g;
        const float relA = std::clamp(t.relTop * speed, 0.0f, 1.0f);
        const float relB = std::clamp(t.relLow * speed, -relA, 1.0f - relA);
        const float rel = relA + (1.0f - g4) * relB;
        b.lowpassCutoff = 0.003f + 0.3f * g4 + 0.04f * c0;
        b.gate = g + (target > g ? t.attack : rel) * (target - g);
        b.lowpassBypass = c0;

        // Model b: the lamp follows the same target; the network only while it is heard.
        b.vactrol = vactrol::lampStep(b.vactrol, target, t.riseScale, t.fallScale, speed, chunkSec);
        if (modelMix > 0.0f)
        {
            // The same light gives the same resistance: nothing to look at.
            const bool moved = !(b.vactrol == r.litAt) || b.variant != chunkVariant;
            const double R = moved ? vactrol::resistance(b.vactrol, chunkVariant) : b.resistance;
            r.litAt = b.vactrol;
            if (b.variant != chunkVariant || !(std::fabs(R - b.resistance) <= 0.0005 * b.resistance))
            {
                b.circuit[0].build(R, chunkVariant);
                b.circuit[1].build(R, chunkVariant);
                b.resistance = R;
                b.variant = chunkVariant;
            }
        }

        levels[i].store(b.gate + (b.vactrol - b.gate) * modelMix, std::memory_order_release);

        // "filter" opens the gain six times sooner, so the low-pass does most of the closing.
        const float newGain = p.circuit == 2 ? std::min(6.0f * b.gate, 1.0f) : b.gate;
        r.gain = b.gain;
        r.gainStep = (newGain - b.gain) * slope;
        b.gain = newGain;

        for (GateLowpass& lp : b.lowpass)
            lp.set(b.lowpassCutoff, sampleRate);
        r.bypass = b.lowpassBypass;

        const float pan = std::clamp(spreadPattern(p.spreadMode, i) * p.spread, -1.0f, 1.0f);
        pans[i].store(pan, std::memory_order_release);
        if (!(pan == r.placedAt))
        {
            const float theta = (pan + 1.0f) * pi / 4.0f;
            r.placedL = sqrt2 * std::cos(theta) * b.gainTolerance;
            r.placedR = sqrt2 * std::sin(theta) * b.gainTolerance;
            r.placedAt = pan;
        }
        const float newL = r.placedL, newR = r.placedR;
        r.pan[0] = b.panL;
        r.pan[1] = b.panR;
        r.panStep[0] = (newL - b.panL) * slope;
        r.panStep[1] = (newR - b.panR) * slope;
        b.panL = newL;
        b.panR = newR;

        const float s = clamp01(p.send[i]) * clamp01(p.send[i]);
        const int route = p.route[i];
        const float laneTarget[3] = {route == 1 ? s : 0.0f, route == 3 ? s : 0.0f, route == 2 ? s : 0.0f};
        for (int l = 0; l < 3; ++l)
        {
            float lane = b.sendLanes[l] + (laneTarget[l] - b.sendLanes[l]) * sendCoef;
            if (std::fabs(lane - laneTarget[l]) < 1e-5f)
                lane = laneTarget[l];
            r.lane[l] = b.sendLanes[l];
            r.laneStep[l] = (lane - b.sendLanes[l]) * slope;
            b.sendLanes[l] = lane;
        }
        if (s > 0.0f && route != 0)
            anySend = true;
    }
}

void GateBank::contain()
{
    for (Band& b : bands)
    {
        bool ok = true;
        for (int c = 0; c < 2; ++c)
            ok = ok && b.widthFilter[c].finite() && b.resonanceFilter[c].finite() && b.lowpass[c].finite();
        if (ok)
            continue;
        for (int c = 0; c < 2; ++c)
        {
            b.widthFilter[c].reset();
            b.resonanceFilter[c].reset();
            b.lowpass[c].reset();
            b.circuit[c].clear();
        }
    }
    for (float& f : feedbackState)
        if (!std::isfinite(f))
            f = 0.0f;
}
} // namespace ashfen
