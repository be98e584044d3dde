/*
 * Turns a stereo input into ten gated bands in two stages: chunk() works out control values for
 * the next n samples, and sample() runs the audio through them. prepare() comes first, because it
 * sets the rate and makes the next chunk() design the filters. chunk() leaves coefficients and
 * ramps in each band, so n must equal the number of sample() calls that follow. The summed bands
 * stay in feedbackState and join the next sample's input, and endBlock() checks that memory
 * between blocks.
 */
#include "reference/Bank.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace ashfen::reference
{
namespace
{
constexpr double kPi = 3.141592653589793;

// Frequency warp of a ratio f in cycles per sample, held inside (0.0002, 0.47).
double warp(double f)
{
    if (f < 0.0002)
        return std::tan(kPi * 0.0002);
    // The tangent grows without bound as f nears 0.5; at the 0.47 ceiling it is still only about
    // 10.6.
    return std::tan(kPi * std::min(f, 0.47));
}

// Band-pass response k·w·i / (g² − w² + i·w·g·k) of an SVF at warped frequency w.
std::complex<double> bandPass(double w, double g, double k)
{
    const std::complex<double> i(0.0, 1.0);
    return i * w * g * k / (g * g - w * w + i * w * g * k);
}

// Exponential smoothing only creeps towards 0 or 1. Landing exactly on an end lets sample() skip
// the path that is not heard.
float snap(float x)
{
    return x < 0.0005f ? 0.0f : (x > 0.9995f ? 1.0f : x);
}

constexpr float kScattered[kBands] = {-0.7f, 0.9f, -0.2f, 0.5f, -1.0f, 0.3f, 0.8f, -0.5f, 1.0f, -0.85f};
} // namespace

float Random::uniform()
{
    // A zero state would stay zero through these shifts, so the seed must be nonzero. The low 24
    // bits, 0 to 16777215, divided by 8388607.5 span 0 to 2, hence -1 to 1.
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return static_cast<float>((state & 0xFFFFFF) / 8388607.5 - 1.0);
}

void Svf::design(float gain, float damping)
{
    // Only coefficients change here, so the signal held in ic1 and ic2 carries on through a
    // redesign.
    g = gain;
    k = damping;
    a1 = 1.0f / (1.0f + g * (g + k));
    a2 = g * a1;
    a3 = g * a2;
}

Bank::Bank() = default;

void Bank::prepare(double rate)
{
    sampleRate = rate;
    // Reseeding gives the same tolerances after each prepare(). Draw order matters: speed then
    // level per band, and the wobble in chunk() continues the same sequence.
    random.state = 0x2468ace;
    for (Band& b : bands)
    {
        const float speed = random.uniform();
        const float level = random.uniform();
        b = Band{};
        // Draws of -1 to 1 become a speed factor of 0.88 to 1.12 and, below, a gain within 0.6 dB
        // of unity.
        b.speedTolerance = 1.0f + 0.12f * speed;
        b.gainTolerance = static_cast<float>(std::pow(10.0, 0.6 * level / 20.0));
        for (auto& c : b.circuit)
            c.step = 1.0 / rate;
    }
    // Values far from real settings make the first chunk() see a change and call design().
    lastShift = 1e9f;
    lastWidth = lastResonance = -1.0f;
    feedbackState[0] = feedbackState[1] = 0.0f;
    oscMix = 0.0f;
    oscWasOn = false;
}

void Bank::design(float shift, float width, float resonance)
{
    const double ratio = std::pow(2.0, shift / 12.0);
    const double wd = std::clamp(width, 0.0f, 1.0f), rs = std::clamp(resonance, 0.0f, 1.0f);
    const double kw = 1.0 / (5.0 * std::pow(0.12, wd)); // Q 5 narrow to 0.6 wide
    // Damping is the inverse of Q, so resonance 0 to 1 takes Q from 10 to 40.
    const double kr = 1.0 / (10.0 + 30.0 * rs);
    resonanceMix = static_cast<float>(3.0 * rs * rs);
    resonanceDrive = static_cast<float>(1.0 + 2.0 * rs);

    double g[kBands];
    for (int i = 0; i < kBands; ++i)
    {
        g[i] = warp(ratio * kCentres[i] / sampleRate);
        for (int c = 0; c < 2; ++c)
        {
            bands[i].widthFilter[c].design(static_cast<float>(g[i]), static_cast<float>(kw));
            bands[i].resonanceFilter[c].design(static_cast<float>(g[i]), static_cast<float>(kr));
        }
    }

    // The largest real part of the summed band response, one sample late, near every centre.
    double m = 0.5;
    const double factors[] = {0.9, 0.97, 1.0, 1.03, 1.11, 1.37};
    for (int j = 0; j < kBands; ++j)
        for (double q : factors)
        {
            const double f = ratio * kCentres[j] / sampleRate * q;
            const double w = warp(f);
            std::complex<double> h = 0.0;
            for (int b = 0; b < kBands; ++b)
                h += bandPass(w, g[b], kw) + static_cast<double>(resonanceMix) * bandPass(w, g[b], kr);
            // The rotation by 2πf is the phase of the one-sample feedback delay, so the real part
            // is what returns in step with the input. Starting m at 0.5 limits how far the
            // division in chunk() can raise the feedback.
            m = std::max(m, (h * std::polar(1.0, -2.0 * kPi * f)).real());
        }
    feedbackNorm = static_cast<float>(m);
}

bool Bank::chunk(const EngineParams& p, int n)
{
    // The stored values change only on a redesign, so a slow drift adds up until it crosses a
    // threshold instead of being missed.
    if (std::fabs(p.shift - lastShift) >= 0.001f || std::fabs(p.width - lastWidth) >= 0.0005f
        || std::fabs(p.resonance - lastResonance) >= 0.0005f)
    {
        lastShift = p.shift;
        lastWidth = p.width;
        lastResonance = p.resonance;
        design(p.shift, p.width, p.resonance);
    }

    // Ticks are steps of 1/4000 s, which keeps envelope speeds independent of chunk length: 12
    // samples at 48 kHz make 1 tick, 24 make 2.
    const double chunkSec = n / sampleRate, ticks = chunkSec * 4000.0;
    const double d = std::clamp(p.damp, 0.0f, 1.0f), r = std::clamp(p.response, 0.0f, 1.0f);
    const double c0 = p.circuit == 0 ? 1.0 : 0.0;

    double keep, respGain;
    // Both pieces meet at r = 0.25 with keep 0.4 and respGain 1. At r = 1 they reach 0.997 and
    // 0.15, so attack and release both slow down.
    if (r < 0.25)
    {
        keep = 0.05 + 1.4 * r;
        respGain = 1.6 - 2.4 * r;
    }
    else
    {
        const double u = (r - 0.25) / 0.75;
        keep = 1.0 - 0.6 * std::pow(0.005, u);
        respGain = std::pow(0.15, u);
    }
    const float attack = static_cast<float>(1.0 - std::pow(keep, ticks));
    // relTop is the release rate of a fully open gate and relLow the difference to the closed
    // rate. With damp 1, circuit 1, one tick and respGain 1 they are 0.05 and -0.045, leaving
    // 0.005 near closed.
    const float relTop = static_cast<float>(0.05 * ticks * std::pow(2.0, -8.0 * (1.0 - d)) * respGain);
    const float relLow = static_cast<float>(
        (0.005 * ticks * std::pow(2.0, c0 - 6.0 * (1.0 - d)) - 0.05 * ticks * std::pow(2.0, -8.0 * (1.0 - d))) * respGain);
    const int holdChunks = std::max(static_cast<int>(std::round((0.006 + 0.05 * r) / chunkSec)), 2);

    modelMix = snap(modelMix + ((p.model == 1 ? 1.0f : 0.0f) - modelMix) * static_cast<float>(1.0 - std::exp(-chunkSec / 0.02)));

    osc = p.osc;
    // A resonator at rest stays at rest without input, even with negative damping, so switching on
    // pushes the quiet ones. Those already ringing keep their state.
    if (osc && !oscWasOn)
        for (Band& b : bands)
            for (Svf& f : b.resonanceFilter)
                if (f.lastBand * f.lastBand + f.lastLow * f.lastLow < 0.01f)
                {
                    f.ic1 = 0.5f;
                    f.ic2 = f.lastBand = f.lastLow = 0.0f;
                }
    oscWasOn = osc;
    oscMix = snap(oscMix + ((osc ? 1.0f : 0.0f) - oscMix) * static_cast<float>(1.0 - std::exp(-chunkSec / 0.03)));

    oscLevel = 0.4f * std::clamp(p.resonance, 0.0f, 1.0f) * oscMix;
    // For small signals the 0.5 and 2 around the tanh in sample() cancel, so this is the loop's
    // gain before the filters. Full feedback aims at 1.05 times unity at the estimated peak, or
    // 2.2 with osc fully in.
    feedbackGain = std::clamp(p.feedback, 0.0f, 1.0f) * (1.05f + 1.15f * oscMix) / feedbackNorm;

    const float riseScale = static_cast<float>(0.0006 * std::pow(120.0, r));
    const float fallScale = static_cast<float>(2.2 * std::pow(0.012, d) * (0.5 + 1.6 * r));
    const int variant = std::clamp(p.circuit, 0, 2);
    const float sendCoef = static_cast<float>(1.0 - std::exp(-chunkSec / 0.012));

    bool sending = false;
    for (int i = 0; i < kBands; ++i)
    {
        Band& b = bands[i];
        const float rad = std::clamp(p.radiate, 0.0f, 1.0f);
        // At radiate 0 this is 1 minus the distance: channel 3.25 opens band 3 to 0.75 and band 4
        // to 0.25. At radiate 1 it is (10 - distance) / 4, so bands up to 6 away open fully.
        const float open = std::clamp(((1.0f + 9.0f * rad) - std::fabs(static_cast<float>(i) - p.channel)) / (1.0f + 3.0f * rad),
                                      0.0f, 1.0f);
        if (p.hit > 0.0f && open > 0.0f)
        {
            // During a hold a new hit can raise the level but not lower it; once the hold has run
            // out, the old level no longer counts.
            b.hitLevel = std::max(b.hold > 0 ? b.hitLevel : 0.0f, std::clamp(p.hit, 0.0f, 1.0f) * open);
            b.hold = holdChunks;
        }
        float target = open * std::clamp(p.level, 0.0f, 1.0f);
        if (b.hold >= 1)
        {
            target = std::max(target, b.hitLevel);
            b.hold -= 1;
        }

        b.wobble = std::clamp(b.wobble * 0.9995f + 0.02f * random.uniform(), -1.0f, 1.0f);
        const float v = b.speedTolerance * (1.0f + 0.06f * b.wobble);

        // Model a: the release slows as the gate closes.
        const float g = b.gate, g4 = g * g * g * g;
        const float relA = std::clamp(relTop * v, 0.0f, 1.0f);
        // These limits keep relA + relB within 0 to 1, so the release cannot overshoot its target.
        const float relB = std::clamp(relLow * v, -relA, 1.0f - relA);
        const float rel = relA + (1.0f - g4) * relB;
        b.lowpassCutoff = 0.003f + 0.3f * g4 + 0.04f * static_cast<float>(c0);
        b.gate = g + (target > g ? attack : rel) * (target - g);
        b.lowpassBypass = static_cast<float>(c0);

        // Model b: the lamp, and the network's coefficients while the model is heard.
        b.vactrol = vactrol::envelope(b.vactrol, target, v, riseScale, fallScale, chunkSec);
        // The lamp envelope above also runs while this model is silent, so a fade-in meets its
        // current level; only the network update waits.
        if (modelMix > 0.0f)
        {
            const double R = vactrol::resistance(b.vactrol, variant);
            // The negated comparison also rebuilds when R is NaN or the stored resistance is still
            // -1. Otherwise changes within 0.05 % are ignored.
            if (b.variant != variant || !(std::fabs(R - b.resistance) <= 0.0005 * b.resistance))
            {
                for (auto& c : b.circuit)
                    c.build(R, variant);
                b.resistance = R;
                b.variant = variant;
            }
        }

        gateLevels[i] = b.gate + (b.vactrol - b.gate) * modelMix;

        // Circuit 2 is at full gain from a gate of 1/6 upwards, so above that only the low-pass
        // follows the gate.
        const float newGain = p.circuit == 2 ? std::min(6.0f * b.gate, 1.0f) : b.gate;
        b.gainRamp.start(b.gain, newGain, n);
        b.gain = newGain;

        // The cutoff is a fraction of 48 kHz, rescaled to keep its frequency: 0.3 becomes 0.15 at
        // 96 kHz.
        const double x = std::clamp(b.lowpassCutoff * 48000.0 / sampleRate, 0.0001, 0.45);
        const float G = static_cast<float>(kPi * x + 11.583945 * x * x * x);
        for (GateLowpass& lp : b.lowpass)
        {
            lp.g = G;
            lp.k = 2.5f;
            lp.a1 = 1.0f / (1.0f + 2.5f * G + G * G);
        }

        float pattern = 0.0f;
        switch (p.spreadMode)
        {
        case 0: pattern = i % 2 == 0 ? -1.0f : 1.0f; break;
        case 1: pattern = static_cast<float>(i) / 4.5f - 1.0f; break;
        default: pattern = kScattered[i]; break;
        }
        const float pan = std::clamp(pattern * p.spread, -1.0f, 1.0f);
        bandPans[i] = pan;
        // Equal-power panning scaled to unity at the centre: pan 0 gives 1 and 1, pan -1 gives
        // 1.414 and 0, before the gain tolerance.
        const double theta = (pan + 1.0) * kPi / 4.0;
        const float newL = static_cast<float>(std::sqrt(2.0) * std::cos(theta) * b.gainTolerance);
        const float newR = static_cast<float>(std::sqrt(2.0) * std::sin(theta) * b.gainTolerance);
        b.panLRamp.start(b.panL, newL, n);
        b.panRRamp.start(b.panR, newR, n);
        b.panL = newL;
        b.panR = newR;

        const float s = std::clamp(p.send[i], 0.0f, 1.0f) * std::clamp(p.send[i], 0.0f, 1.0f);
        const int route = p.route[i];
        // Lanes run delay, both, reverb, while their route numbers are 1, 3, 2; sample() relies on
        // this lane order.
        const float targets[3] = {route == 1 ? s : 0.0f, route == 3 ? s : 0.0f, route == 2 ? s : 0.0f};
        for (int lane = 0; lane < 3; ++lane)
        {
            float next = b.sendLanes[lane] + (targets[lane] - b.sendLanes[lane]) * sendCoef;
            if (std::fabs(targets[lane] - next) < 1e-5f)
                next = targets[lane];
            b.sendRamp[lane].start(b.sendLanes[lane], next, n);
            b.sendLanes[lane] = next;
        }
        // This looks at the target, not the smoothed lane, so a send that is still fading out does
        // not count.
        if (s > 0.0f && route != 0)
            sending = true;
    }
    return sending;
}

Sums Bank::sample(float dryL, float dryR)
{
    const float x[2] = {dryL + 0.5f * feedbackGain * std::tanh(2.0f * feedbackState[0]),
                        dryR + 0.5f * feedbackGain * std::tanh(2.0f * feedbackState[1])};
    Sums sums;
    for (Band& b : bands)
    {
        const float gain = b.gainRamp.next();
        const float pan[2] = {b.panLRamp.next(), b.panRRamp.next()};
        float send[3];
        for (int lane = 0; lane < 3; ++lane)
            send[lane] = b.sendRamp[lane].next();

        for (int c = 0; c < 2; ++c)
        {
            // Width band-pass, unity peak gain.
            Svf& w = b.widthFilter[c];
            float d = x[c] - w.ic2;
            float bp = w.a1 * w.ic1 + w.a2 * d;
            float lo = w.ic2 + w.a2 * w.ic1 + w.a3 * d;
            w.ic1 = 2.0f * bp - w.ic1;
            w.ic2 = 2.0f * lo - w.ic2;
            const float widthBand = w.k * bp;

            // Resonator: in osc mode its damping follows its own energy, so it sings at about 1.
            Svf& f = b.resonanceFilter[c];
            float band;
            if (osc || oscMix > 0.0f)
            {
                const float e = f.lastBand * f.lastBand + f.lastLow * f.lastLow;
                // Energy below 1 gives negative damping and growth, above 1 it gives loss. Silence
                // is held at -0.35, and 1.5 is reached at an energy of 3.5.
                const float kd = std::clamp(0.6f * (e - 1.0f), -0.35f, 1.5f);
                const float a1 = 1.0f / (1.0f + f.g * (f.g + kd)), a2 = f.g * a1, a3 = f.g * a2;
                d = 0.5f * x[c] - f.ic2;
                bp = a1 * f.ic1 + a2 * d;
                lo = f.ic2 + a2 * f.ic1 + a3 * d;
                f.ic1 = 2.0f * bp - f.ic1;
                f.ic2 = 2.0f * lo - f.ic2;
                f.lastBand = bp;
                f.lastLow = lo;
                band = widthBand + resonanceMix * (1.0f - oscMix) * std::tanh(resonanceDrive * f.k * bp) / resonanceDrive
                       + oscLevel * bp;
            }
            else
            {
                d = x[c] - f.ic2;
                bp = f.a1 * f.ic1 + f.a2 * d;
                lo = f.ic2 + f.a2 * f.ic1 + f.a3 * d;
                f.ic1 = 2.0f * bp - f.ic1;
                f.ic2 = 2.0f * lo - f.ic2;
                band = widthBand + resonanceMix * std::tanh(resonanceDrive * f.k * bp) / resonanceDrive;
            }

            float outA = 0.0f;
            if (modelMix < 1.0f)
            {
                const float y = gain * band;
                GateLowpass& l = b.lowpass[c];
                // The high-pass value is solved first from the memories, then passed through two
                // integrators. The 2.5 must match the damping inside a1.
                const float hp = (y - (l.g + 2.5f) * l.ic1 - l.ic2) * l.a1;
                const float v = l.g * hp + l.ic1;
                l.ic1 = l.g * hp + v;
                const float lp = l.g * v + l.ic2;
                l.ic2 = l.g * v + lp;
                outA = lp + b.lowpassBypass * (y - lp);
            }
            float out = outA;
            if (modelMix > 0.0f)
            {
                // The network takes the band before gainRamp, because its own resistance does the
                // gating.
                const float outB = b.circuit[c].process(band);
                out = outA + (outB - outA) * modelMix;
            }

            const float o = out * pan[c];
            sums.bands[c] += o;
            sums.delay[c] += o * send[0];
            sums.both[c] += o * send[1];
            sums.reverb[c] += o * send[2];
        }
    }
    feedbackState[0] = sums.bands[0];
    feedbackState[1] = sums.bands[1];
    return sums;
}

void Bank::endBlock()
{
    // A NaN left here would enter every band's filters with the next sample.
    for (float& s : feedbackState)
        if (!std::isfinite(s))
            s = 0.0f;
}
} // namespace ashfen::reference
