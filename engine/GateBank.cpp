// Per-chunk side of the gate bank: coefficients, envelopes, hits, pans and send ramps.
#include "engine/GateBank.h"

#include "kit/dsp/FastMath.h"
#include "kit/dsp/WideLoops.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <utility>

namespace ashfen
{
using mirva::dsp::abs4;
using mirva::dsp::clampLanes;
using mirva::dsp::load4;
using mirva::dsp::max4;
using mirva::dsp::min4;
using mirva::dsp::select4;
using mirva::dsp::splat4;
using mirva::dsp::store4;
using mirva::dsp::Vec4f;
using mirva::dsp::Vec4i;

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

// Lanes l and l + 1 of a network state below quiet in magnitude (NaN is not), as a mask of
// four 32-bit halves: comparison masks of doubles are only ever combined as plain bits here.
[[gnu::always_inline]] inline Vec4i quietPair(const double* x, double quiet)
{
    Vec4i bits;
    std::memcpy(&bits, x, sizeof bits);
    bits &= Vec4i{-1, 0x7fffffff, -1, 0x7fffffff}; // |x|: the sign bits off
    mirva::dsp::Vec2d magnitude;
    std::memcpy(&magnitude, &bits, sizeof magnitude);
    const auto below = magnitude < quiet;
    std::memcpy(&bits, &below, sizeof bits);
    return bits;
}

// Of two entries kept for chunk lengths, latest first: the one serves() takes, brought to the
// front; else a new one made at the front, over the entry there if it is for this length (the
// other length's stays) and else over the older one.
template <typename Entry, typename Serves, typename Make>
[[gnu::always_inline]] inline const Entry& keptOrMade(Entry (&kept)[2], int length, Serves serves, Make make)
{
    if (serves(kept[0]))
        return kept[0];
    if (serves(kept[1]))
        std::swap(kept[0], kept[1]);
    else
    {
        if (kept[0].length != length)
            kept[1] = kept[0];
        make(kept[0]);
    }
    return kept[0];
}

// Whether a chunk of input is silence (every sample exactly 0, as -0 is; NaN is not).
bool silent(const float* x, int n)
{
    if (n > 0 && x[0] != 0.0f) // the common answer, at once
        return false;
    int j = 0;
    Vec4i zero = ~Vec4i{};
    for (; j + 4 <= n; j += 4)
        zero &= load4(x + j) == splat4(0.0f);
    bool all = mirva::dsp::allLanes(zero);
    for (; j < n; ++j)
        all = all && x[j] == 0.0f;
    return all;
}
} // namespace

GateTiming gateTiming(float damp, float response, int circuit, float chunkSeconds)
{
    const float d = clamp01(damp);
    const float r = clamp01(response);
    const float ticks = chunkSeconds * 4000.0f;

    // The six powers as 2^y with every y ≤ 0, at once: 0.005^u, 0.15^u, the release's top and low
    // rates (2^(c0 - 6 (1 - d)) is twice 2^(-6 (1 - d)) for circuit 0), 0.012^d and 120^(r - 1).
    const float u = r < 0.25f ? 0.0f : (r - 0.25f) / 0.75f;
    constexpr float ln2 = 0.693147181f;
    const Vec4f p = mirva::dsp::expNonPositive(
        Vec4f{-7.64385619f * u, -2.73696559f * u, -8.0f * (1.0f - d), -6.0f * (1.0f - d)} * ln2);
    const Vec4f q = mirva::dsp::expNonPositive(Vec4f{-6.38082178f * d, 6.90689060f * (r - 1.0f), 0.0f, 0.0f} * ln2);

    float keep, respGain;
    if (r < 0.25f)
    {
        keep = 0.05f + 1.4f * r;
        respGain = 1.6f - 2.4f * r;
    }
    else
    {
        keep = 1.0f - 0.6f * p[0]; // 1 - 0.6 × 0.005^u
        respGain = p[1];           // 0.15^u
    }

    GateTiming t;
    // A chunk of 1/4000 s (48 and 96 kHz) takes keep itself, as pow would give it.
    t.attack = 1.0f - (ticks == 1.0f ? keep : std::pow(keep, ticks));
    const float top = 0.05f * ticks * p[2];
    t.relTop = top * respGain;
    t.relLow = (0.005f * ticks * (circuit == 0 ? 2.0f : 1.0f) * p[3] - top) * respGain;
    t.holdChunks = std::max(static_cast<int>(std::lround((0.006f + 0.05f * r) / chunkSeconds)), 2);
    t.riseScale = 0.072f * q[1];                   // 0.0006 × 120^r
    t.fallScale = 2.2f * q[0] * (0.5f + 1.6f * r); // 0.012^d
    return t;
}

void GateBank::prepare(double rate)
{
    sampleRate = rate;
    randomState = 0x2468ace;
    envelopes = BandEnvelopes{};
    for (int i = 0; i < kBandSlots; ++i)
    {
        envelopes.lowpassCutoff[i] = 0.003f;
        envelopes.speedTolerance[i] = 1.0f; // the spare slots' too
    }
    for (int i = 0; i < kBands; ++i)
    {
        envelopes.speedTolerance[i] = 1.0f + 0.12f * draw();
        bands[i].gainTolerance = std::pow(10.0f, 0.6f * draw() / 20.0f); // ±0.6 dB
    }
    lanes = BandLanes{};
    for (int i = 0; i < kBands; ++i)
    {
        Band& b = bands[i];
        clearBand(i);
        b.resistance = -1.0;
        b.variant = -1;
        b.panL = b.panR = 1.0f;
        b.sendLanes[0] = b.sendLanes[1] = b.sendLanes[2] = 0.0f;
        cache[i] = Cache{};
    }
    for (int l = 0; l < kLanes; ++l)
    {
        lanes.pan[l] = 1.0f;
        lanes.lowpassA1[l] = 1.0f;
    }
    lastShift = 1e9f;
    lastWidth = lastResonance = -1.0f;
    normStale = true;
    wideLoops = mirva::dsp::wideLoopsAvailable();
    normTable.prepare(sampleRate, wideLoops);
    scratchCircuit.step = 1.0 / sampleRate;
    timings[0].length = timings[1].length = 0;
    smoothings[0].length = smoothings[1].length = 0;
    feedbackState[0] = feedbackState[1] = 0.0f;
    restingModels = 0;
    oscMix = 0.0f;
    oscWasOn = false;
    feedbackGain = 0.0f;
    oscLevel = 0.0f;
    singing = false;
    anySend = false;
}

void GateBank::clearBand(int band)
{
    for (int l = 2 * band; l < 2 * band + 2; ++l)
    {
        lanes.widthIc1[l] = lanes.widthIc2[l] = 0.0f;
        lanes.resonanceIc1[l] = lanes.resonanceIc2[l] = lanes.lastBand[l] = lanes.lastLow[l] = 0.0f;
        lanes.lowpassIc1[l] = lanes.lowpassIc2[l] = 0.0f;
        lanes.stateA[l] = lanes.stateB[l] = lanes.lastInput[l] = 0.0;
    }
}

// Svf::set for the width band-pass and the resonator of every lane, side by side.
MIRVA_LOOP_BODY void GateBank::setLaneCoefficients()
{
    resonanceMix = coefficients.resonanceMix;
    resonanceDrive = coefficients.resonanceDrive;
    const float kw = static_cast<float>(coefficients.kw);
    const float kr = static_cast<float>(coefficients.kr);
    alignas(32) float g[kLanes], wa1[kLanes], ra1[kLanes];
    for (int i = 0; i < kBands; ++i)
        g[2 * i] = g[2 * i + 1] = static_cast<float>(coefficients.g[i]);
    for (int l = 0; l < kLanes; ++l)
    {
        wa1[l] = 1.0f / (1.0f + g[l] * (g[l] + kw));
        ra1[l] = 1.0f / (1.0f + g[l] * (g[l] + kr));
    }
    for (int l = 0; l < kLanes; ++l)
    {
        lanes.widthK[l] = kw;
        lanes.widthA1[l] = wa1[l];
        lanes.widthA2[l] = g[l] * wa1[l];
        lanes.widthA3[l] = g[l] * (g[l] * wa1[l]);
        lanes.resonanceG[l] = g[l];
        lanes.resonanceK[l] = kr;
        lanes.resonanceA1[l] = ra1[l];
        lanes.resonanceA2[l] = g[l] * ra1[l];
        lanes.resonanceA3[l] = g[l] * (g[l] * ra1[l]);
    }
}

MIRVA_WIDE void GateBank::setLaneCoefficientsWide()
{
    setLaneCoefficients();
}

void GateBank::updateCoefficients(float shift, float width, float resonance)
{
    if (!(std::fabs(shift - lastShift) >= 0.001f || std::fabs(width - lastWidth) >= 0.0005f
          || std::fabs(resonance - lastResonance) >= 0.0005f))
        return;
    lastShift = shift;
    lastWidth = width;
    lastResonance = resonance;

    if (wideLoops)
    {
        coefficients.computeWide(shift, width, resonance, sampleRate);
        setLaneCoefficientsWide();
    }
    else
    {
        coefficients.compute(shift, width, resonance, sampleRate);
        setLaneCoefficients();
    }
    normStale = true;
}

// The normaliser (60 test frequencies of 20 responses each) only matters while there is
// feedback, and only changes with the coefficients.
MIRVA_LOOP_BODY void GateBank::updateFeedbackGain(float feedback)
{
    if (normStale && clamp01(feedback) > 0.0f)
    {
        // A width or resonance that stays while the shift moves is read from the table; any
        // other change is computed on the spot and starts a table for the new pair.
        if (normTable.serves(lastShift, lastWidth, lastResonance))
            feedbackNorm = normTable.read(lastShift);
        else
        {
            feedbackNorm = static_cast<float>(ashfen::feedbackNorm(coefficients, sampleRate, wideLoops));
            normTable.retarget(lastWidth, lastResonance);
        }
        normStale = false;
    }
    feedbackGain = clamp01(feedback) * (1.05f + 1.15f * oscMix) / feedbackNorm;
}

// Model b's network for each band's lamp: the resistance, and the circuit where it moved.
MIRVA_LOOP_BODY void GateBank::updateNetwork()
{
    // The same light gives the same resistance: the band keeps the one it has. The others get
    // theirs two bands at a time.
    static_assert(kBands % 2 == 0, "the resistances go two at a time");
    double R[kBands];
    bool rebuild[kBands];
    for (int i = 0; i < kBands; i += 2)
    {
        const float lit[2] = {envelopes.vactrol[i], envelopes.vactrol[i + 1]};
        bool moved[2];
        for (int k = 0; k < 2; ++k)
        {
            moved[k] = !(lit[k] == cache[i + k].litAt) || bands[i + k].variant != chunkVariant;
            cache[i + k].litAt = lit[k];
            R[i + k] = bands[i + k].resistance;
        }
        if (moved[0] || moved[1])
        {
            const mirva::dsp::Vec2d r = vactrol::resistances(
                mirva::dsp::Vec2d{vactrol::lawLight(lit[0], chunkVariant), vactrol::lawLight(lit[1], chunkVariant)});
            for (int k = 0; k < 2; ++k)
                if (moved[k])
                    R[i + k] = r[k];
        }
        for (int k = 0; k < 2; ++k)
        {
            const Band& band = bands[i + k];
            rebuild[i + k] = band.variant != chunkVariant || !(std::fabs(R[i + k] - band.resistance) <= 0.0005 * band.resistance);
        }
    }
    for (int i = 0; i < kBands; ++i)
        if (rebuild[i])
        {
            vactrol::Circuit& c = scratchCircuit; // step set at prepare; build() sets the rest it reads
            c.build(R[i], chunkVariant);
            for (int l = 2 * i; l <= 2 * i + 1; ++l)
            {
                lanes.toA0[l] = c.i00 * c.p11 + c.i10 * c.p12;
                lanes.toA1[l] = c.i00 * c.p21 + c.i10 * c.p22;
                lanes.toB0[l] = c.i01 * c.p11 + c.i11 * c.p12;
                lanes.toB1[l] = c.i01 * c.p21 + c.i11 * c.p22;
                lanes.inA[l] = c.i00 * c.inputGain;
                lanes.inB[l] = c.i01 * c.inputGain;
                lanes.outputGain[l] = c.outputGain;
            }
            bands[i].resistance = R[i];
            bands[i].variant = chunkVariant;
        }
}

// The chunk update, built twice as the sample loop is; update() below picks the build.
MIRVA_LOOP_BODY void GateBank::updateBody(const EngineParams& p, int n, std::atomic<float>* levels,
                                          std::atomic<float>* pans)
{
    constexpr float pi = 3.14159265358979f;
    constexpr float sqrt2 = 1.41421356237f;

    // While the bank rests nothing reads its filters or its network: their rebuilds wait for the
    // chunk that wakes it, which makes them (wake()) from that chunk's values.
    const bool resting = restingModels != 0;
    if (resting)
    {
        heldShift = p.shift;
        heldWidth = p.width;
        heldResonance = p.resonance;
        heldFeedback = p.feedback;
    }
    else
        updateCoefficients(p.shift, p.width, p.resonance);

    const float chunkSec = static_cast<float>(n / sampleRate);
    const float slope = 1.0f / static_cast<float>(n);
    // The rates (five powers) change only with damp, response, circuit and the chunk length.
    const GateTiming& t = keptOrMade(
        timings, n,
        [&](const TimingFor& f) {
            return f.length == n && p.damp == f.damp && p.response == f.response && p.circuit == f.circuit;
        },
        [&](TimingFor& f) {
            f.timing = gateTiming(p.damp, p.response, p.circuit, chunkSec);
            f.damp = p.damp;
            f.response = p.response;
            f.circuit = p.circuit;
            f.length = n;
        })
        .timing;
    const float c0 = p.circuit == 0 ? 1.0f : 0.0f;
    // The model, osc and send smoothers' coefficients depend on the chunk length only.
    const SmoothingFor& smoothing = keptOrMade(
        smoothings, n, [&](const SmoothingFor& f) { return f.length == n; },
        [&](SmoothingFor& f) {
            f = {1.0f - std::exp(-chunkSec / 0.02f), 1.0f - std::exp(-chunkSec / 0.03f),
                 1.0f - std::exp(-chunkSec / 0.012f), n};
        });
    const float modelCoef = smoothing.model, oscCoef = smoothing.osc, sendCoef = smoothing.send;

    modelMix = snapped(modelMix + ((p.model == 1 ? 1.0f : 0.0f) - modelMix) * modelCoef);

    // Starting osc with the resonators at rest: kick them so each begins to ring.
    if (p.osc && !oscWasOn)
    {
        // Only the osc resonator keeps its outputs: once osc has faded out, the ones kept are
        // those of the last ring, however long ago, while the plain resonator went on decaying
        // (or the bank rested and cleared it). What the resonator gives now, with no input, is
        // what says whether it still rings.
        if (oscMix == 0.0f)
            for (int l = 0; l < kLanes; ++l)
            {
                const float ic1 = lanes.resonanceIc1[l], ic2 = lanes.resonanceIc2[l];
                const float a2 = lanes.resonanceA2[l];
                lanes.lastBand[l] = lanes.resonanceA1[l] * ic1 - a2 * ic2;
                lanes.lastLow[l] = ic2 + a2 * ic1 - lanes.resonanceA3[l] * ic2;
            }
        for (int l = 0; l < kLanes; ++l)
            if (lanes.lastBand[l] * lanes.lastBand[l] + lanes.lastLow[l] * lanes.lastLow[l] < 0.01f)
            {
                lanes.resonanceIc1[l] = 0.5f;
                lanes.resonanceIc2[l] = lanes.lastBand[l] = lanes.lastLow[l] = 0.0f;
            }
    }
    oscWasOn = p.osc;
    oscMix = snapped(oscMix + ((p.osc ? 1.0f : 0.0f) - oscMix) * oscCoef);
    singing = p.osc || oscMix > 0.0f;

    oscLevel = 0.4f * clamp01(p.resonance) * oscMix;
    if (!resting)
        updateFeedbackGain(p.feedback);
    chunkVariant = std::clamp(p.circuit, 0, 2);
    const float level = clamp01(p.level);
    const float hit = clamp01(p.hit);

    anySend = false;
    sendsMove = false;
    pansRamp = false;
    sendRamp[0] = sendRamp[1] = sendRamp[2] = false;
    sendLive[0] = sendLive[1] = sendLive[2] = false;
    // The envelopes four bands a step: the opening, hit and hold, wobble and model a's gate.
    BandEnvelopes& e = envelopes;
    alignas(16) float draws[kBandSlots] = {}; // each band's wobble takes the next draw in band order
    for (int i = 0; i < kBands; ++i)
        draws[i] = draw();
    alignas(16) float targets[kBandSlots], speeds[kBandSlots];
    alignas(16) static constexpr float kSlotShut[kBandSlots] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0};
    const Vec4i holdChunks = splat4(t.holdChunks);
    for (int k = 0; k < kBandSlots; k += 4)
    {
        const Vec4f index = Vec4f{0.0f, 1.0f, 2.0f, 3.0f} + static_cast<float>(k);
        const Vec4f open = bandOpenings(index, p.channel, p.radiate) * load4(kSlotShut + k);
        Vec4f hitLevel = load4(e.hitLevel + k);
        Vec4i hold = load4(e.hold + k);
        if (p.hit > 0.0f)
        {
            const Vec4i opened = open > splat4(0.0f);
            const Vec4f held = select4(hold > splat4(0), hitLevel, splat4(0.0f));
            hitLevel = select4(opened, max4(held, hit * open), hitLevel);
            hold = mirva::dsp::select(opened, holdChunks, hold);
        }
        Vec4f target = open * level;
        const Vec4i holding = hold >= splat4(1);
        target = select4(holding, max4(target, hitLevel), target);
        hold += holding; // one chunk less where it held (the mask is -1 there)

        const Vec4f wobble = clampLanes<false>(load4(e.wobble + k) * 0.9995f + 0.02f * load4(draws + k), -1.0f, 1.0f);
        const Vec4f speed = load4(e.speedTolerance + k) * (1.0f + 0.06f * wobble);

        // Model a: the release slows near the top (gate⁴) and speeds towards the bottom.
        const Vec4f g = load4(e.gate + k);
        const Vec4f g4 = g * g * g * g;
        const Vec4f relA = clampLanes<false>(t.relTop * speed, splat4(0.0f), splat4(1.0f));
        const Vec4f relB = clampLanes<false>(t.relLow * speed, -relA, 1.0f - relA);
        const Vec4f rel = relA + (1.0f - g4) * relB;
        store4(e.lowpassCutoff + k, 0.003f + 0.3f * g4 + 0.04f * c0);
        store4(e.gate + k, g + select4(target > g, splat4(t.attack), rel) * (target - g));
        store4(e.hitLevel + k, hitLevel);
        store4(e.hold + k, hold);
        store4(e.wobble + k, wobble);
        store4(targets + k, target);
        store4(speeds + k, speed);
    }

    // Model b: the lamps follow the same targets four bands a step; the network only while it is
    // heard.
    for (int k = 0; k < kBandSlots; k += 4)
    {
        const Vec4f s = load4(e.vactrol + k), target = load4(targets + k);
        const Vec4i moving = s != target; // at its target the step would leave it where it is
        if (!mirva::dsp::anyLane(moving))
            continue;
        const Vec4f stepped = vactrol::lampSteps(s, target, t.riseScale, t.fallScale, load4(speeds + k), chunkSec);
        // Within a millionth the lamp has arrived: in single precision the step would creep
        // towards the target for ever, or stall an ulp away, and keep the light moving.
        const Vec4f arrived = select4(abs4(stepped - target) < splat4(1e-6f), target, stepped);
        store4(e.vactrol + k, select4(moving, arrived, s));
    }
    if (modelMix > 0.0f && !resting)
        updateNetwork();

    // The openings heard, and model a's gain ramps: band i's value goes to its lanes 2i and 2i + 1.
    alignas(16) float heard[kBandSlots];
    for (int k = 0; k < kBandSlots; k += 4)
    {
        const Vec4f g = load4(e.gate + k);
        store4(heard + k, g + (load4(e.vactrol + k) - g) * modelMix);
        // "filter" opens the gain six times sooner, so the low-pass does most of the closing.
        const Vec4f newGain = p.circuit == 2 ? min4(6.0f * g, splat4(1.0f)) : g;
        const Vec4f gain = load4(e.gain + k);
        const Vec4f step = (newGain - gain) * slope;
        store4(lanes.gain + 2 * k, __builtin_shufflevector(gain, gain, 0, 0, 1, 1));
        store4(lanes.gain + 2 * k + 4, __builtin_shufflevector(gain, gain, 2, 2, 3, 3));
        store4(lanes.gainStep + 2 * k, __builtin_shufflevector(step, step, 0, 0, 1, 1));
        store4(lanes.gainStep + 2 * k + 4, __builtin_shufflevector(step, step, 2, 2, 3, 3));
        store4(lanes.bypass + 2 * k, splat4(c0));
        store4(lanes.bypass + 2 * k + 4, splat4(c0));
        store4(e.gain + k, newGain);
    }

    const bool sameSpread = p.spreadMode == spreadModeAt && p.spread == spreadAt;
    for (int i = 0; i < kBands; ++i)
    {
        Band& b = bands[i];
        Cache& r = cache[i];
        const int l0 = 2 * i, l1 = l0 + 1;

        levels[i].store(heard[i], std::memory_order_release);

        // The low-pass only while model a is heard, and only when its cutoff moved.
        if (modelMix < 1.0f && !(e.lowpassCutoff[i] == r.cutoffAt))
        {
            GateLowpass lp;
            lp.set(e.lowpassCutoff[i], sampleRate);
            lanes.lowpassG[l0] = lanes.lowpassG[l1] = lp.g;
            lanes.lowpassA1[l0] = lanes.lowpassA1[l1] = lp.a1;
            r.cutoffAt = e.lowpassCutoff[i];
        }

        // The same spread with the pans at their places since the last chunk: the lanes hold
        // them with no steps, as below would write them again.
        if (sameSpread && r.panSettled)
            pans[i].store(r.placedAt, std::memory_order_release);
        else
        {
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
            r.panSettled = newL == b.panL && newR == b.panR;
            pansRamp |= !r.panSettled;
            lanes.pan[l0] = b.panL;
            lanes.pan[l1] = b.panR;
            lanes.panStep[l0] = (newL - b.panL) * slope;
            lanes.panStep[l1] = (newR - b.panR) * slope;
            b.panL = newL;
            b.panR = newR;
        }

        // Sends: a band whose lanes sat at their targets in the last chunk for the same send and
        // route keeps them as they are (they hold those values with no steps).
        const int route = p.route[i];
        if (!(r.sendsSettled && p.send[i] == r.sendAt && route == r.routeAt))
        {
            r.sendAt = p.send[i];
            r.routeAt = route;
            const float s = clamp01(p.send[i]) * clamp01(p.send[i]);
            const float laneTarget[3] = {route == 1 ? s : 0.0f, route == 3 ? s : 0.0f, route == 2 ? s : 0.0f};
            const bool settled = laneTarget[0] == b.sendLanes[0] && laneTarget[1] == b.sendLanes[1]
                                 && laneTarget[2] == b.sendLanes[2];
            if (!(settled && r.sendsSettled))
            {
                for (int l = 0; l < 3; ++l)
                {
                    float lane = b.sendLanes[l] + (laneTarget[l] - b.sendLanes[l]) * sendCoef;
                    if (std::fabs(lane - laneTarget[l]) < 1e-5f)
                        lane = laneTarget[l];
                    const float step = (lane - b.sendLanes[l]) * slope;
                    lanes.send[l][l0] = lanes.send[l][l1] = b.sendLanes[l];
                    lanes.sendStep[l][l0] = lanes.sendStep[l][l1] = step;
                    const bool live = b.sendLanes[l] != 0.0f || step != 0.0f;
                    sendsMove = sendsMove || live;
                    sendLive[l] = sendLive[l] || live;
                    sendRamp[l] = sendRamp[l] || step != 0.0f;
                    b.sendLanes[l] = lane;
                }
                r.sendsSettled = settled;
                r.sendLive = (b.sendLanes[0] != 0.0f ? 1 : 0) | (b.sendLanes[1] != 0.0f ? 2 : 0)
                             | (b.sendLanes[2] != 0.0f ? 4 : 0);
                if (s > 0.0f && route != 0)
                    anySend = true;
                continue;
            }
        }
        // Settled: the lanes that are not 0 (their targets, so the send is open and routed).
        if (r.sendLive != 0)
        {
            for (int l = 0; l < 3; ++l)
                sendLive[l] |= (r.sendLive >> l & 1) != 0;
            sendsMove = true;
            anySend = true;
        }
    }
    spreadModeAt = p.spreadMode;
    spreadAt = p.spread;
}

// The rebuilds a resting bank left for the chunk that wakes it, from that chunk's values, in
// the order update() makes them.
MIRVA_LOOP_BODY void GateBank::wakeBody()
{
    restingModels = 0;
    updateCoefficients(heldShift, heldWidth, heldResonance);
    updateFeedbackGain(heldFeedback);
    if (modelMix > 0.0f)
        updateNetwork();
}

void GateBank::wake()
{
    if (wideLoops)
        wakeWide();
    else
        wakeBody();
}

MIRVA_WIDE void GateBank::wakeWide()
{
    wakeBody();
}

// The chunk update in the build chosen at prepare (kit/dsp/WideLoops.h), as the sample loop.
void GateBank::update(const EngineParams& p, int n, std::atomic<float>* levels, std::atomic<float>* pans)
{
    if (wideLoops)
        updateWide(p, n, levels, pans);
    else
        updateBody(p, n, levels, pans);
}

MIRVA_WIDE void GateBank::updateWide(const EngineParams& p, int n, std::atomic<float>* levels, std::atomic<float>* pans)
{
    updateBody(p, n, levels, pans);
}

namespace
{
// The sum of every filter state of the lanes, in the groups of the sample loop: finite when each
// state is (a sum of finite states that overflows only says so when none is wrong, and the
// check below then finds nothing).
MIRVA_LOOP_BODY bool finiteSum(const BandLanes& s)
{
    using mirva::dsp::loadLanes;
    using mirva::dsp::Vec8f;
    const float* const states[] = {s.widthIc1, s.widthIc2, s.resonanceIc1, s.resonanceIc2,
                                   s.lastBand, s.lastLow,  s.lowpassIc1,   s.lowpassIc2};
    Vec8f low{}, middle{};
    Vec4f high{};
    for (const float* x : states)
    {
        low += loadLanes<Vec8f>(x);
        middle += loadLanes<Vec8f>(x + 8);
        high += loadLanes<Vec4f>(x + 16);
    }
    const Vec8f both = low + middle;
    const Vec4f sum = __builtin_shufflevector(both, both, 0, 1, 2, 3) + __builtin_shufflevector(both, both, 4, 5, 6, 7)
                      + high;
    return mirva::dsp::allLanes(sum - sum == 0.0f);
}
} // namespace

bool GateBank::statesFinite() const
{
    return wideLoops ? statesFiniteWide() : finiteSum(lanes);
}

MIRVA_WIDE bool GateBank::statesFiniteWide() const
{
    return finiteSum(lanes);
}

void GateBank::contain()
{
    if (restingModels != 0) // every state is 0
        return;
    for (float& f : feedbackState)
        if (!std::isfinite(f))
            f = 0.0f;
    if (statesFinite())
        return;
    // x - x is 0 for every finite x and NaN for infinities and NaN: one sum per lane tells.
    alignas(16) float probe[kLanes];
    const BandLanes& s = lanes;
    Vec4i bad = {};
    for (int l = 0; l < kLanes; l += 4)
    {
        const auto lane = [l](const float* x) { return load4(x + l) - load4(x + l); };
        const Vec4f sum = lane(s.widthIc1) + lane(s.widthIc2) + lane(s.resonanceIc1) + lane(s.resonanceIc2)
                          + lane(s.lastBand) + lane(s.lastLow) + lane(s.lowpassIc1) + lane(s.lowpassIc2);
        store4(probe + l, sum);
        bad |= ~(sum == splat4(0.0f));
    }
    if (mirva::dsp::anyLane(bad))
        for (int i = 0; i < kBands; ++i)
            if (!(probe[2 * i] == 0.0f && probe[2 * i + 1] == 0.0f))
                clearBand(i);
}

namespace
{
using mirva::dsp::loadLanes;
using mirva::dsp::storeLanes;
using mirva::dsp::Vec8f;
using mirva::dsp::Vec4d;
using mirva::dsp::Vec4l;

// A group of lanes the sample loop takes as one vector value of type V: eight or four lanes (the
// spare lanes 20..23 run nowhere).
template <typename V>
struct Lanes
{
    using Value = V;
    static constexpr int count = sizeof(V) / sizeof(float);
};
static_assert(kLanes == 8 + 8 + 4, "the bands' lanes are two groups of eight and one of four, or five of four");

// (left, right) in every pair of four lanes, as the lanes are laid out.
[[gnu::always_inline]] inline Vec4f pairs(float left, float right)
{
    return Vec4f{left, right, left, right};
}

// The left and right sums over the lanes of two groups of eight and one of four: left in lanes 0
// and 2 of the result, right in 1 and 3, so the feedback goes on without another broadcast.
[[gnu::always_inline]] inline Vec4f channelSums(Vec8f a, Vec8f b, Vec4f c)
{
    const Vec8f ab = a + b;
    const Vec4f v = (__builtin_shufflevector(ab, ab, 0, 1, 2, 3) + __builtin_shufflevector(ab, ab, 4, 5, 6, 7)) + c;
    return v + __builtin_shufflevector(v, v, 2, 3, 0, 1);
}

// The same sums, in the same order, for the lanes as five groups of four.
[[gnu::always_inline]] inline Vec4f channelSums(Vec4f g0, Vec4f g1, Vec4f g2, Vec4f g3, Vec4f g4)
{
    const Vec4f v = ((g0 + g2) + (g1 + g3)) + g4;
    return v + __builtin_shufflevector(v, v, 2, 3, 0, 1);
}

// Four doubles from p and back.
[[gnu::always_inline]] inline Vec4d load4d(const double* p)
{
    Vec4d v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

[[gnu::always_inline]] inline void store4d(double* p, Vec4d v)
{
    std::memcpy(p, &v, sizeof v);
}

// Per lane: |v| < bound, as a mask of all ones or all zeros. The portable build tests by halves:
// GCC tests four doubles one at a time there.
template <bool Wide>
[[gnu::always_inline]] inline Vec4l below(Vec4d v, double bound)
{
    Vec4l bits;
    std::memcpy(&bits, &v, sizeof bits);
    bits &= 0x7fffffffffffffffLL;
    Vec4d magnitude;
    std::memcpy(&magnitude, &bits, sizeof magnitude);
    if constexpr (Wide)
        return magnitude < bound;
    else
        return __builtin_shufflevector(__builtin_shufflevector(magnitude, magnitude, 0, 1) < bound,
                                       __builtin_shufflevector(magnitude, magnitude, 2, 3) < bound, 0, 1, 2, 3);
}

// Four floats as doubles. GCC builds the generic conversion by halves through memory, even for
// AVX2: there the one instruction is asked for by name.
template <bool Wide>
[[gnu::always_inline]] inline Vec4d widened(Vec4f v)
{
#if MIRVA_WIDE_LOOPS && !defined(__clang__)
    if constexpr (Wide)
        return __builtin_ia32_cvtps2pd256(v);
#endif
    return __builtin_convertvector(v, Vec4d);
}

// One sample of the model b network for four lanes from l on, in double precision: the band in,
// the output (node B times its gain) out.
template <bool Wide>
[[gnu::always_inline]] inline Vec4f networkLanes(BandLanes& s, int l, Vec4f band)
{
    const Vec4d u = widened<Wide>(band);
    const Vec4d inputs = u + load4d(s.lastInput + l); // the trapezoid takes the input twice
    store4d(s.lastInput + l, u);
    const Vec4d stateA = load4d(s.stateA + l), stateB = load4d(s.stateB + l);
    const Vec4d a = load4d(s.toA0 + l) * stateA + load4d(s.toA1 + l) * stateB + load4d(s.inA + l) * inputs;
    const Vec4d b = load4d(s.toB0 + l) * stateA + load4d(s.toB1 + l) * stateB + load4d(s.inB + l) * inputs;
    // A runaway (or non-finite) state is dropped, not propagated. The output is b times the
    // gain where b is kept, worked out while b is tested (the gain is positive: 0 stays 0).
    using mirva::dsp::select;
    const Vec4l keepB = below<Wide>(b, 1e6);
    store4d(s.stateA + l, select(below<Wide>(a, 1e6), a, Vec4d{}));
    store4d(s.stateB + l, select(keepB, b, Vec4d{}));
    return __builtin_convertvector(select(keepB, b * load4d(s.outputGain + l), Vec4d{}), Vec4f);
}

// The same for the lanes of one group from at on.
template <bool Wide, typename V>
[[gnu::always_inline]] inline V networkStep(BandLanes& s, int at, V band)
{
    if constexpr (sizeof(V) == sizeof(Vec8f))
        return mirva::dsp::joined(networkLanes<Wide>(s, at, mirva::dsp::lowHalf(band)),
                                  networkLanes<Wide>(s, at + 4, mirva::dsp::highHalf(band)));
    else
        return networkLanes<Wide>(s, at, band);
}

// The osc resonator's coefficients for its next sample from its band and low outputs lb, ll
// (lanes from at on): negative damping below unit energy, positive above, a self-sustaining ring.
template <bool Wide, typename V>
[[gnu::always_inline]] inline void oscCoefficients(BandLanes& s, int at, V lb, V ll)
{
    const V held = clampLanes<Wide>(0.6f * ((lb * lb + ll * ll) - 1.0f), -0.35f, 1.5f);
    const V gr = loadLanes<V>(s.resonanceG + at);
    const V c1 = 1.0f / (1.0f + gr * (gr + held));
    const V c2 = gr * c1;
    storeLanes(s.oscA1 + at, c1);
    storeLanes(s.oscA2 + at, c2);
    storeLanes(s.oscA3 + at, gr * c2);
}
} // namespace

// The sample loop. Per chunk the choices are made once: the osc resonator or the plain one,
// whether the saturation is heard at all, which gate models run, and whether any send is live.
// Inside, each band stage is one vector step for a group of lanes, written out in vector values
// so a sample's whole path, from the fed-back output through every band stage to the next
// output, stays in registers: with feedback that path is what a sample costs. The sums over the
// lanes add lanes eight apart, then four, then the last four lanes, then the pairs two apart,
// which keeps the channels apart and the order fixed in both builds.
template <bool Sing, bool Saturate, int Models, bool Sends, bool Wide>
MIRVA_LOOP_BODY void GateBank::runLanes(const float* dryL, const float* dryR, int n, ChunkSums& out, int from)
{
    constexpr bool modelA = (Models & 1) != 0;
    constexpr bool modelB = (Models & 2) != 0;
    BandLanes& s = lanes;
    const float saturation = Sing ? resonanceMix * (1.0f - oscMix) : resonanceMix;
    const float drive = resonanceDrive;
    const float saturationShare = saturation / drive; // of the tanh, once a chunk
    const float level = oscLevel;
    const float mix = modelMix;
    const float feed = 0.5f * feedbackGain;
    Vec4f fb = pairs(feedbackState[0], feedbackState[1]);
    // The chunk's choices, held where the loop's stores cannot be taken to change them.
    const bool rampPans = pansRamp;
    const bool live[3] = {sendLive[0], sendLive[1], sendLive[2]};
    const bool ramp[3] = {sendRamp[0], sendRamp[1], sendRamp[2]};

    if constexpr (Sing)
    {
        // The first sample's coefficients, from the outputs the last chunk ended with and this
        // chunk's g.
        for (int at = 0; at < kLaneSlots; at += 4)
            oscCoefficients<Wide>(s, at, load4(s.lastBand + at), load4(s.lastLow + at));
    }

    // j is the sample's place in the sums.
    for (int j = from; j < from + n; ++j)
    {
        Vec4f x4 = pairs(dryL[j - from], dryR[j - from]);
        if (feed != 0.0f)
            x4 += feed * tanhBounded<Wide>(2.0f * fb);
        const Vec8f x8 = __builtin_shufflevector(x4, x4, 0, 1, 2, 3, 0, 1, 2, 3);

        // One group of lanes from at on: its output after the pan.
        const auto group = [&](auto lanesOf, int at) __attribute__((always_inline))
        {
            using V = typename decltype(lanesOf)::Value;
            const auto load = [](const float* p) __attribute__((always_inline)) { return loadLanes<V>(p); };
            V x;
            if constexpr (sizeof(V) == sizeof(Vec8f))
                x = x8;
            else
                x = x4;

            // Width band-pass, unity peak gain.
            const V wIc1 = load(s.widthIc1 + at), wIc2 = load(s.widthIc2 + at), wA2 = load(s.widthA2 + at);
            const V wd = x - wIc2;
            const V wb = load(s.widthA1 + at) * wIc1 + wA2 * wd;
            const V wl = wIc2 + wA2 * wIc1 + load(s.widthA3 + at) * wd;
            storeLanes(s.widthIc1 + at, 2.0f * wb - wIc1);
            storeLanes(s.widthIc2 + at, 2.0f * wl - wIc2);
            V band = load(s.widthK + at) * wb;

            // Resonator; in osc mode with the energy-dependent damping, coefficients per sample:
            // negative damping below unit energy, positive above, a self-sustaining ring.
            V c1, c2, c3, rx = x;
            if constexpr (Sing)
            {
                // Worked out from the last sample's outputs as soon as they were there.
                c1 = load(s.oscA1 + at);
                c2 = load(s.oscA2 + at);
                c3 = load(s.oscA3 + at);
                rx = 0.5f * x;
            }
            else
            {
                c1 = load(s.resonanceA1 + at);
                c2 = load(s.resonanceA2 + at);
                c3 = load(s.resonanceA3 + at);
            }
            const V rIc1 = load(s.resonanceIc1 + at), rIc2 = load(s.resonanceIc2 + at);
            const V rd = rx - rIc2;
            const V rb = c1 * rIc1 + c2 * rd;
            const V rl = rIc2 + c2 * rIc1 + c3 * rd;
            storeLanes(s.resonanceIc1 + at, 2.0f * rb - rIc1);
            storeLanes(s.resonanceIc2 + at, 2.0f * rl - rIc2);
            if constexpr (Sing)
            {
                // Only the osc resonator keeps its outputs (their energy sets its damping), and
                // the next sample's coefficients follow from them at once, off the path of the
                // next sample's input.
                storeLanes(s.lastBand + at, rb);
                storeLanes(s.lastLow + at, rl);
                oscCoefficients<Wide>(s, at, rb, rl);
            }
            if constexpr (Saturate)
                band += saturationShare * tanhBounded<Wide>(drive * load(s.resonanceK + at) * rb);
            if constexpr (Sing)
                band += level * rb;

            V lane{};
            if constexpr (modelA)
            {
                const V gain = load(s.gain + at) + load(s.gainStep + at);
                storeLanes(s.gain + at, gain);
                const V y = gain * band;
                const V G = load(s.lowpassG + at), lIc1 = load(s.lowpassIc1 + at), lIc2 = load(s.lowpassIc2 + at);
                const V hp = (y - (G + 2.5f) * lIc1 - lIc2) * load(s.lowpassA1 + at);
                const V v1 = G * hp + lIc1;
                storeLanes(s.lowpassIc1 + at, G * hp + v1);
                const V lp = G * v1 + lIc2;
                storeLanes(s.lowpassIc2 + at, G * v1 + lp);
                lane = lp + load(s.bypass + at) * (y - lp);
            }
            if constexpr (modelB)
            {
                // The network does its own turning down: it takes the band before the gain.
                const V outB = networkStep<Wide>(s, at, band);
                if constexpr (modelA)
                    lane += (outB - lane) * mix;
                else
                    lane = outB;
            }

            V pan = load(s.pan + at);
            if (rampPans) // else every step is 0 and the lanes stay as they are
            {
                pan += load(s.panStep + at);
                storeLanes(s.pan + at, pan);
            }
            return lane * pan;
        };
        // Each send lane's sums, from what weigh() gives for the lanes' send gains; the three
        // lanes written out, each with its chunk's choices.
        const auto sendSums = [&](const auto& weigh) __attribute__((always_inline))
        {
            const auto one = [&](int lane, float (*sums)[ChunkSums::kMax]) __attribute__((always_inline))
            {
                if (!live[lane]) // every band's lane stays at 0 through the chunk
                {
                    sums[0][j] = sums[1][j] = 0.0f;
                    return;
                }
                float* send = s.send[lane];
                if (ramp[lane])
                {
                    const float* step = s.sendStep[lane];
                    storeLanes(send, loadLanes<Vec8f>(send) + loadLanes<Vec8f>(step));
                    storeLanes(send + 8, loadLanes<Vec8f>(send + 8) + loadLanes<Vec8f>(step + 8));
                    storeLanes(send + 16, loadLanes<Vec4f>(send + 16) + loadLanes<Vec4f>(step + 16));
                }
                const Vec4f sum = weigh(send);
                sums[0][j] = sum[0];
                sums[1][j] = sum[1];
            };
            one(0, out.delay);
            one(1, out.both);
            one(2, out.reverb);
        };
        // In the AVX2 build two groups of eight and one of four; in the portable one (SSE2, four
        // lanes a register, where eight-lane values spill) five groups of four. The sums add the
        // lanes in the same order in both.
        if constexpr (Wide)
        {
            const Vec8f o0 = group(Lanes<Vec8f>{}, 0), o1 = group(Lanes<Vec8f>{}, 8);
            const Vec4f o2 = group(Lanes<Vec4f>{}, 16);
            fb = channelSums(o0, o1, o2);
            if constexpr (Sends)
                sendSums([&](const float* send) __attribute__((always_inline)) {
                    return channelSums(o0 * loadLanes<Vec8f>(send), o1 * loadLanes<Vec8f>(send + 8),
                                       o2 * loadLanes<Vec4f>(send + 16));
                });
        }
        else
        {
            const Vec4f g0 = group(Lanes<Vec4f>{}, 0), g1 = group(Lanes<Vec4f>{}, 4), g2 = group(Lanes<Vec4f>{}, 8),
                        g3 = group(Lanes<Vec4f>{}, 12), g4 = group(Lanes<Vec4f>{}, 16);
            fb = channelSums(g0, g1, g2, g3, g4);
            if constexpr (Sends)
                sendSums([&](const float* send) __attribute__((always_inline)) {
                    return channelSums(g0 * loadLanes<Vec4f>(send), g1 * loadLanes<Vec4f>(send + 4),
                                       g2 * loadLanes<Vec4f>(send + 8), g3 * loadLanes<Vec4f>(send + 12),
                                       g4 * loadLanes<Vec4f>(send + 16));
                });
        }
        out.bands[0][j] = fb[0];
        out.bands[1][j] = fb[1];
        if constexpr (!Sends)
            for (int c = 0; c < 2; ++c)
                out.delay[c][j] = out.both[c][j] = out.reverb[c][j] = 0.0f;
    }
    feedbackState[0] = fb[0];
    feedbackState[1] = fb[1];
}

template <bool Sing, bool Saturate, int Models, bool Sends>
void GateBank::run(const float* dryL, const float* dryR, int n, ChunkSums& out, int from)
{
    runLanes<Sing, Saturate, Models, Sends, false>(dryL, dryR, n, out, from);
}

// The same loop compiled for AVX2 (inlined here, so it takes this function's instruction set).
template <bool Sing, bool Saturate, int Models, bool Sends>
MIRVA_WIDE void GateBank::runWide(const float* dryL, const float* dryR, int n, ChunkSums& out, int from)
{
    runLanes<Sing, Saturate, Models, Sends, MIRVA_WIDE_LOOPS != 0>(dryL, dryR, n, out, from);
}

// This chunk's variant of the loop, in the build chosen at prepare.
template <bool Sing, bool Saturate, int Models, bool Sends>
void GateBank::runBuild(const float* dryL, const float* dryR, int n, ChunkSums& out, int from)
{
    if (wideLoops)
        runWide<Sing, Saturate, Models, Sends>(dryL, dryR, n, out, from);
    else
        run<Sing, Saturate, Models, Sends>(dryL, dryR, n, out, from);
}

template <bool Sing, bool Saturate>
void GateBank::runModels(const float* dryL, const float* dryR, int n, ChunkSums& out, int from)
{
    if (modelMix >= 1.0f)
        sendsMove ? runBuild<Sing, Saturate, 2, true>(dryL, dryR, n, out, from) : runBuild<Sing, Saturate, 2, false>(dryL, dryR, n, out, from);
    else if (modelMix > 0.0f)
        sendsMove ? runBuild<Sing, Saturate, 3, true>(dryL, dryR, n, out, from) : runBuild<Sing, Saturate, 3, false>(dryL, dryR, n, out, from);
    else
        sendsMove ? runBuild<Sing, Saturate, 1, true>(dryL, dryR, n, out, from) : runBuild<Sing, Saturate, 1, false>(dryL, dryR, n, out, from);
}

bool GateBank::asleep(const float* dryL, const float* dryR, int n)
{
    // Every state below 1e-9 (-180 dBFS; the bands' largest gain, the Q 40 resonator's, makes
    // that -148 dBFS at most): the rest of the tail is dropped and the bank starts from rest.
    constexpr float quiet = 1e-9f;
    // Only a bank with nothing to sing and nothing coming in can rest.
    if (singing || !(std::fabs(feedbackState[0]) < quiet) || !(std::fabs(feedbackState[1]) < quiet))
        return false;
    if (!silent(dryL, n) || !silent(dryR, n))
        return false;
    // A model that does not run keeps its state as it is, for when it runs again.
    const bool modelA = modelMix < 1.0f, modelB = modelMix > 0.0f;
    const int models = (modelA ? 1 : 0) | (modelB ? 2 : 0);
    // Resting with the same models: every state is still the 0 it was set to.
    if (models == restingModels)
        return true;
    BandLanes& s = lanes;
    Vec4i below = ~Vec4i{};
    for (int l = 0; l < kLanes; l += 4)
    {
        const auto small = [l](const float* x) { return abs4(load4(x + l)) < splat4(quiet); };
        below &= small(s.widthIc1) & small(s.widthIc2) & small(s.resonanceIc1) & small(s.resonanceIc2);
        if (modelA)
            below &= small(s.lowpassIc1) & small(s.lowpassIc2);
    }
    if (modelB)
        for (int l = 0; l < kLanes; l += 2)
            below &= quietPair(s.stateA + l, double{quiet}) & quietPair(s.stateB + l, double{quiet})
                     & quietPair(s.lastInput + l, double{quiet});
    if (!mirva::dsp::allLanes(below))
        return false;
    const Vec4f zero{};
    for (int l = 0; l < kLanes; l += 4)
    {
        store4(s.widthIc1 + l, zero);
        store4(s.widthIc2 + l, zero);
        store4(s.resonanceIc1 + l, zero);
        store4(s.resonanceIc2 + l, zero);
        if (modelA)
        {
            store4(s.lowpassIc1 + l, zero);
            store4(s.lowpassIc2 + l, zero);
        }
    }
    if (modelB)
        for (double* state : {s.stateA, s.stateB, s.lastInput})
            std::fill(state, state + kLanes, 0.0);
    feedbackState[0] = feedbackState[1] = 0.0f;
    restingModels = models;
    return true;
}

void GateBank::processChunk(const float* dryL, const float* dryR, int n, ChunkSums& out, int at)
{
    at = std::clamp(at, 0, ChunkSums::kMax);
    n = std::clamp(n, 0, ChunkSums::kMax - at);
    if (n == 0)
        return;
    // At rest with silence in, every band gives exactly 0 (whatever its gate does), so none runs.
    // Input, osc or feedback wakes the bank in the same chunk, from exactly the state it kept.
    if (asleep(dryL, dryR, n))
    {
        // Four samples a step, up to the next multiple of four where the sums have room for it
        // (what lies past the chunk is the next chunk's to write).
        const Vec4f zero{};
        for (int c = 0; c < 2; ++c)
            for (int j = at; j < at + n; j += 4)
                if (j + 4 <= ChunkSums::kMax)
                {
                    store4(out.bands[c] + j, zero);
                    store4(out.delay[c] + j, zero);
                    store4(out.both[c] + j, zero);
                    store4(out.reverb[c] + j, zero);
                }
                else
                    for (int l = j; l < at + n; ++l)
                        out.bands[c][l] = out.delay[c][l] = out.both[c][l] = out.reverb[c][l] = 0.0f;
        return;
    }
    if (restingModels != 0)
        wake();
    const float saturation = singing ? resonanceMix * (1.0f - oscMix) : resonanceMix;
    if (singing)
        saturation != 0.0f ? runModels<true, true>(dryL, dryR, n, out, at) : runModels<true, false>(dryL, dryR, n, out, at);
    else
        saturation != 0.0f ? runModels<false, true>(dryL, dryR, n, out, at) : runModels<false, false>(dryL, dryR, n, out, at);
}

void GateBank::process(float dryL, float dryR, BandSums& s)
{
    ChunkSums one;
    processChunk(&dryL, &dryR, 1, one);
    for (int c = 0; c < 2; ++c)
    {
        s.bands[c] = one.bands[c][0];
        s.delay[c] = one.delay[c][0];
        s.both[c] = one.both[c][0];
        s.reverb[c] = one.reverb[c][0];
    }
}

Svf GateBank::widthFilter(int band, int channel) const
{
    const int l = 2 * band + channel;
    Svf f;
    f.g = lanes.resonanceG[l];
    f.k = lanes.widthK[l];
    f.a1 = lanes.widthA1[l];
    f.a2 = lanes.widthA2[l];
    f.a3 = lanes.widthA3[l];
    f.ic1 = lanes.widthIc1[l];
    f.ic2 = lanes.widthIc2[l];
    return f;
}

Svf GateBank::resonanceFilter(int band, int channel) const
{
    const int l = 2 * band + channel;
    Svf f;
    f.g = lanes.resonanceG[l];
    f.k = lanes.resonanceK[l];
    f.a1 = lanes.resonanceA1[l];
    f.a2 = lanes.resonanceA2[l];
    f.a3 = lanes.resonanceA3[l];
    f.ic1 = lanes.resonanceIc1[l];
    f.ic2 = lanes.resonanceIc2[l];
    f.lastBand = lanes.lastBand[l];
    f.lastLow = lanes.lastLow[l];
    return f;
}

vactrol::Circuit GateBank::circuit(int band, int channel) const
{
    const int l = 2 * band + channel;
    vactrol::Circuit c;
    if (bands[band].variant >= 0)
    {
        c.step = 1.0 / sampleRate;
        c.build(bands[band].resistance, bands[band].variant);
    }
    c.stateA = lanes.stateA[l];
    c.stateB = lanes.stateB[l];
    c.lastInput = lanes.lastInput[l];
    return c;
}
} // namespace ashfen
