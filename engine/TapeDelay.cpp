// Tape delay sizing and the per-chunk coefficients; the per-sample step is inline in the header.
#include "engine/TapeDelay.h"

#include "kit/dsp/WideLoops.h"

#include "kit/dsp/FastMath.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace ashfen::fx
{
namespace
{
constexpr double pi = 3.141592653589793;

// Prewarped integrator gain of the state-variable filter; cutoffs below 0.0004 of the rate are
// held there and the top is kept under 0.45 of the rate, where tan() runs away.
double warp(double cutoff, double rate)
{
    const double x = cutoff / rate;
    if (x < 0.0004)
        return std::tan(pi * 0.0004);
    return std::tan(pi * std::min(x, 0.45));
}

void design(TapeDelay::Filter& f, double g)
{
    const double a1 = 1.0 / (1.0 + g * (g + std::sqrt(2.0)));
    f.g = static_cast<float>(g);
    f.a1 = static_cast<float>(a1);
    f.a2 = static_cast<float>(g * a1);
    f.a3 = static_cast<float>(g * g * a1);
}
} // namespace

void TapeDelay::prepare(double rate)
{
    wide = mirva::dsp::wideLoopsAvailable();
    sampleRate = static_cast<float>(rate);
    length = static_cast<int>(2.1 * rate) + 16;
    bufferL.assign(static_cast<size_t>(length), 0.0f);
    bufferR.assign(static_cast<size_t>(length), 0.0f);
    delayCoef = static_cast<float>(1.0 - std::exp(-1.0 / (0.12 * rate)));
    wowStep = static_cast<float>(0.61 / rate);
    flutterStep = static_cast<float>(6.7 / rate);
    // A new rate changes every coefficient: the next set computes them all.
    designedWear = designedPosition = std::numeric_limits<float>::quiet_NaN();
    reset();
}

void TapeDelay::reset()
{
    std::fill(bufferL.begin(), bufferL.end(), 0.0f);
    std::fill(bufferR.begin(), bufferR.end(), 0.0f);
    for (auto* f : {&lowpass[0], &lowpass[1], &highpass[0], &highpass[1]})
        f->ic1 = f->ic2 = 0.0f;
    filterPosition = 0.0f;
    tone[0] = tone[1] = 0.0f;
    writeIndex = 0;
    silentRun = length;
    delay = targetDelay;
}

void TapeDelay::modulate(const Motion& m, int n, float* modL, float* modR) const
{
    if (wide)
        modulateWide(m, n, modL, modR);
    else
        modulateBody(m, n, modL, modR);
}

MIRVA_WIDE void TapeDelay::modulateWide(const Motion& m, int n, float* modL, float* modR) const
{
    modulateBody(m, n, modL, modR);
}

MIRVA_LOOP_BODY void TapeDelay::modulateBody(const Motion& m, int n, float* modL, float* modR) const
{
    if (!(wowDepth > 0.0f || flutterDepth > 0.0f))
    {
        std::fill(modL, modL + n, 0.0f);
        std::fill(modR, modR + n, 0.0f);
        return;
    }
    // The four sines of every sample in one go, four samples a step (advance() pads the phases
    // to a whole group of four).
    using mirva::dsp::load4;
    using mirva::dsp::store4;
    const int groups = (n + 3) & ~3;
    alignas(16) float sines[4][kMaxBlock]; // wow L, flutter L, wow R, flutter R
    for (int g = 0; g < groups; g += 4)
    {
        const mirva::dsp::Vec4f wow = load4(m.wow + g), flutter = load4(m.flutter + g);
        store4(sines[0] + g, wow);
        store4(sines[1] + g, flutter);
        store4(sines[2] + g, wow + 0.07f);
        store4(sines[3] + g, flutter + 0.31f);
    }
    for (auto& row : sines)
        mirva::dsp::sinTurnsBlock(row, row, groups);
    for (int g = 0; g < groups; g += 4)
    {
        store4(modL + g, wowDepth * load4(sines[0] + g) + flutterDepth * load4(sines[1] + g));
        store4(modR + g, wowDepth * load4(sines[2] + g) + flutterDepth * load4(sines[3] + g));
    }
}

void TapeDelay::step(const float* inL, const float* inR, const float* modL, const float* modR, const Motion& m,
                     float* outL, float* outR, int n)
{
    // Each channel's delay, held to [2, length - 4]; a non-finite time lands on the short end.
    const float longest = static_cast<float>(length - 4);
    float d[2][kMaxBlock + 3]; // padded to whole groups of four from every start
    const float* const mod[2] = {modL, modR};
    float shortest = longest;
    int from = 0;
    {
        using mirva::dsp::Vec4f;
        Vec4f least = Vec4f{} + longest;
        for (; from + 4 <= n; from += 4) // four samples a step, the rest one by one
            for (int c = 0; c < 2; ++c)
            {
                Vec4f v = mirva::dsp::load4(m.delay + from) + mirva::dsp::load4(mod[c] + from);
                v = mirva::dsp::select4(v > 2.0f, v, Vec4f{} + 2.0f);
                v = mirva::dsp::select4(v < longest, v, Vec4f{} + longest);
                mirva::dsp::store4(d[c] + from, v);
                least = mirva::dsp::select4(v < least, v, least);
            }
        for (int l = 0; l < 4; ++l)
            shortest = least[l] < shortest ? least[l] : shortest;
    }
    for (int j = from; j < n; ++j)
        for (int c = 0; c < 2; ++c)
        {
            float v = m.delay[j] + mod[c][j];
            v = v > 2.0f ? v : 2.0f;
            v = v < longest ? v : longest;
            d[c][j] = v;
            shortest = v < shortest ? v : shortest;
        }
    for (int c = 0; c < 2; ++c)
        for (int j = n; j < n + 3; ++j)
            d[c][j] = d[c][n - 1];
    // run() reads the whole block before it writes it, which is the sample-by-sample order as
    // long as no read reaches a place written earlier in the block: the delay (at least 10 ms
    // less the wow) must be longer than the block. Shorter blocks go one sample at a time.
    if (n == 1 || shortest > static_cast<float>(n + 1))
    {
        run(inL, inR, d[0], d[1], outL, outR, n);
        return;
    }
    for (int j = 0; j < n; ++j)
        run(inL + j, inR + j, d[0] + j, d[1] + j, outL + j, outR + j, 1);
}

void TapeDelay::run(const float* inL, const float* inR, const float* d0, const float* d1, float* outL, float* outR,
                    int n)
{
    if (wide)
        runWide(inL, inR, d0, d1, outL, outR, n);
    else
        runBody(inL, inR, d0, d1, outL, outR, n);
}

MIRVA_WIDE void TapeDelay::runWide(const float* inL, const float* inR, const float* d0, const float* d1, float* outL,
                                   float* outR, int n)
{
    runBody(inL, inR, d0, d1, outL, outR, n);
}

MIRVA_LOOP_BODY void TapeDelay::runBody(const float* inL, const float* inR, const float* d0, const float* d1,
                                        float* outL, float* outR, int n)
{
    constexpr float sqrt2 = 1.4142135623730951f;
    float* const buffers[2] = {bufferL.data(), bufferR.data()};
    const float* const delays[2] = {d0, d1};

    // The taps, read before anything of the block is written. The read position write - d in
    // whole samples and a fraction, without rounding: d (2 .. length - 4) splits exactly into its
    // whole part and the rest, a multiple of d's last place (at least 2^-22), so 1 - rest is a
    // float too. A float position near 100000 would resolve only 1/128 of a sample.
    float tap[2][kMaxBlock];
    for (int c = 0; c < 2; ++c)
    {
        const float* buffer = buffers[c];
        using mirva::dsp::Vec4f;
        using mirva::dsp::Vec4i;
        alignas(16) std::int32_t at[kMaxBlock], next[kMaxBlock];
        alignas(16) float frac[kMaxBlock];
        // Four at a time; the delays are padded to whole groups of four (what the padding gives
        // is not read).
        const int groups = (n + 3) & ~3;
        for (int g = 0; g < groups; g += 4)
        {
            Vec4i write = Vec4i{0, 1, 2, 3} + (writeIndex + g);
            write -= (write >= length) & length;
            const Vec4f d = mirva::dsp::load4(delays[c] + g);
            const Vec4i whole = __builtin_convertvector(d, Vec4i);
            const Vec4f rest = d - __builtin_convertvector(whole, Vec4f);
            const Vec4i split = rest > 0.0f; // all ones: the position lies between two samples
            Vec4i i = write - whole + split;
            i += (i < 0) & length;
            const Vec4i after = i + 1;
            mirva::dsp::store4(frac + g, mirva::dsp::select4(split, 1.0f - rest, Vec4f{}));
            mirva::dsp::store4(at + g, i);
            mirva::dsp::store4(next + g, after & ~(after == length));
        }
        // While the delay stays within one sample over the block (wow and flutter move it a small
        // part of a sample per chunk; a fast glide does not) and the block does not pass the
        // buffer's end, sample j reads the places at[0] + j and at[0] + j + 1: two runs, read four
        // at a time. Otherwise place by place.
        // (The padding's places follow on as well unless the buffer's end comes between: then
        // place by place, to no harm.)
        // The reads move on by a block each block, far behind the writes, in a stream too slow and
        // too mixed with the other effects' for the processor's own prefetching: the place a few
        // blocks on is asked for now (a hint, it changes no value).
        const int ahead = at[0] + kPrefetchAhead;
        __builtin_prefetch(buffer + (ahead < length ? ahead : ahead - length));
        Vec4i inRun = Vec4i{} + (at[0] + groups < length ? -1 : 0); // also the padding's reads inside
        for (int g = 0; g < groups; g += 4)
            inRun &= mirva::dsp::load4(at + g) == Vec4i{0, 1, 2, 3} + (at[0] + g);
        if ((inRun[0] & inRun[1] & inRun[2] & inRun[3]) != 0)
        {
            const float* run = buffer + at[0];
            for (int g = 0; g < groups; g += 4)
            {
                const Vec4f a = mirva::dsp::load4(run + g);
                mirva::dsp::store4(tap[c] + g, a + (mirva::dsp::load4(run + g + 1) - a) * mirva::dsp::load4(frac + g));
            }
            continue;
        }
        for (int j = 0; j < n; ++j)
        {
            const float a = buffer[at[j]];
            tap[c][j] = a + (buffer[next[j]] - a) * frac[j];
        }
    }

    // Tone, the repeat filters and the non-finite guard, both channels side by side in the
    // first two of four lanes (the other two stay at 0), each step of both one vector operation.
    // The guard is a branch the processor predicts (a sample is almost never not finite), not a
    // choice in every memory's update: then each sample waits only for the filters' own
    // memories, not for the whole filter to finish and be tested first.
    const int m = (n + 3) & ~3; // whole groups of four for the saturation
    alignas(16) float y[2][kMaxBlock];
    {
        using mirva::dsp::select4;
        using mirva::dsp::Vec4f;
        using mirva::dsp::Vec4i;
        Vec4f toneState = {tone[0], tone[1], 0.0f, 0.0f};
        Vec4f lp1 = {lowpass[0].ic1, lowpass[1].ic1, 0.0f, 0.0f};
        Vec4f lp2 = {lowpass[0].ic2, lowpass[1].ic2, 0.0f, 0.0f};
        Vec4f hp1 = {highpass[0].ic1, highpass[1].ic1, 0.0f, 0.0f};
        Vec4f hp2 = {highpass[0].ic2, highpass[1].ic2, 0.0f, 0.0f};
        const Vec4f la1 = {lowpass[0].a1, lowpass[1].a1, lowpass[0].a1, lowpass[1].a1};
        const Vec4f la2 = {lowpass[0].a2, lowpass[1].a2, lowpass[0].a2, lowpass[1].a2};
        const Vec4f la3 = {lowpass[0].a3, lowpass[1].a3, lowpass[0].a3, lowpass[1].a3};
        const Vec4f ha1 = {highpass[0].a1, highpass[1].a1, highpass[0].a1, highpass[1].a1};
        const Vec4f ha2 = {highpass[0].a2, highpass[1].a2, highpass[0].a2, highpass[1].a2};
        const Vec4f ha3 = {highpass[0].a3, highpass[1].a3, highpass[0].a3, highpass[1].a3};
        const float coef = toneCoef;
        for (int j = 0; j < n; ++j)
        {
            const Vec4f x = {tap[0][j], tap[1][j], 0.0f, 0.0f};
            const Vec4f t = toneState + (x - toneState) * coef;
            // Low-pass, then high-pass on its low output (the trapezoidal state-variable filter
            // of svf()).
            const Vec4f lv3 = t - lp2;
            const Vec4f lv1 = la1 * lp1 + la2 * lv3;
            const Vec4f lv2 = lp2 + la2 * lp1 + la3 * lv3;
            const Vec4f l1 = 2.0f * lv1 - lp1;
            const Vec4f l2 = 2.0f * lv2 - lp2;
            const Vec4f hv3 = lv2 - hp2;
            const Vec4f hv1 = ha1 * hp1 + ha2 * hv3;
            const Vec4f hv2 = hp2 + ha2 * hp1 + ha3 * hv3;
            const Vec4f h1 = 2.0f * hv1 - hp1;
            const Vec4f h2 = 2.0f * hv2 - hp2;
            Vec4f v = lv2 - sqrt2 * hv1 - hv2;
            toneState = t;
            lp1 = l1;
            lp2 = l2;
            hp1 = h1;
            hp2 = h2;
            const Vec4i finite = v - v == 0.0f;
            if ((finite[0] & finite[1]) == 0)
            {
                // Not finite: that channel's memories start again from 0 and it outputs 0.
                toneState = select4(finite, toneState, Vec4f{});
                lp1 = select4(finite, lp1, Vec4f{});
                lp2 = select4(finite, lp2, Vec4f{});
                hp1 = select4(finite, hp1, Vec4f{});
                hp2 = select4(finite, hp2, Vec4f{});
                v = select4(finite, v, Vec4f{});
            }
            y[0][j] = outL[j] = v[0];
            y[1][j] = outR[j] = v[1];
        }
        for (int c = 0; c < 2; ++c)
        {
            tone[c] = toneState[c];
            lowpass[c].ic1 = lp1[c];
            lowpass[c].ic2 = lp2[c];
            highpass[c].ic1 = hp1[c];
            highpass[c].ic2 = hp2[c];
        }
    }
    for (int c = 0; c < 2; ++c)
        for (int j = n; j < m; ++j)
            y[c][j] = 0.0f;

    // The soft-saturating feedback, four samples at a time, written after the input.
    const float* const in[2] = {inL, inR};
    alignas(16) float written[2][kMaxBlock];
    using mirva::dsp::load4;
    using mirva::dsp::store4;
    for (int c = 0; c < 2; ++c)
        for (int g = 0; g < m; g += 4)
            store4(written[c] + g, load4(y[c] + g) * drive);
    mirva::dsp::tanhBlock(written[0], written[0], m);
    mirva::dsp::tanhBlock(written[1], written[1], m);
    // Each channel's input plus its feedback goes into the buffer, up to its end and on from its
    // start (stored as it is summed: a library copy costs more for a chunk's few samples).
    const int space = length - writeIndex;
    const int before = n < space ? n : space;
    const int ahead = writeIndex + kPrefetchAhead; // the writes land on places untouched for 2 s
    for (int c = 0; c < 2; ++c)
    {
        for (int g = 0; g < m; g += 4)
            store4(written[c] + g, feedbackShare * load4(written[c] + g));
        __builtin_prefetch(buffers[c] + (ahead < length ? ahead : ahead - length), 1);
        float* const to = buffers[c] + writeIndex;
        int j = 0;
        if (before == n)
            for (; j + 4 <= n; j += 4)
            {
                const mirva::dsp::Vec4f v = load4(in[c] + j) + load4(written[c] + j);
                store4(written[c] + j, v);
                store4(to + j, v);
            }
        for (; j < n; ++j)
        {
            written[c][j] = in[c][j] + written[c][j];
            (j < before ? to[j] : buffers[c][j - before]) = written[c][j];
        }
    }
    int lastSound = n - 1; // the last sample in which either channel wrote anything but 0
    while (lastSound >= 0 && written[0][lastSound] == 0.0f && written[1][lastSound] == 0.0f)
        --lastSound;
    silentRun = lastSound < 0 ? std::min(silentRun + n, length) : std::min(n - 1 - lastSound, length);
    writeIndex = n < space ? writeIndex + n : n - space;
}

void TapeDelay::set(float timeSeconds, float feedback, float wear, float filter)
{
    const double rate = sampleRate;
    targetDelay = delayFor(timeSeconds);
    feedbackGain = gainFor(feedback);

    // The wear's depths, tone and drive (a pow and an exp) only when the knob moved.
    const float worn = std::clamp(wear, 0.0f, 1.0f);
    if (!(worn == designedWear))
    {
        designedWear = worn;
        const double w = worn;
        wowDepth = static_cast<float>(0.0016 * w * w * rate);
        flutterDepth = static_cast<float>(0.00022 * w * w * rate);
        // 16 kHz unworn down to 3040 Hz fully worn.
        toneCoef = static_cast<float>(1.0 - std::exp(-2.0 * pi * 16000.0 * std::pow(0.19, w) / rate));
        drive = static_cast<float>(1.0 + 2.5 * w);
    }
    feedbackShare = feedbackGain / drive;

    filterPosition = positionFor(filter);
    // The repeat filters (two pow and two tan) only while the position still moves.
    if (filterPosition == designedPosition)
        return;
    designedPosition = filterPosition;
    const double dark = std::max(-filterPosition, 0.0f);
    const double thin = std::max(filterPosition, 0.0f);

    // Low-pass 18 kHz at the centre down to 150 Hz fully left; high-pass 16 Hz up to 4 kHz fully right.
    const double lowCut = 18000.0 * std::pow(1.0 / 120.0, dark);
    const double highCut = 16.0 * std::pow(250.0, thin);
    const double lowG = warp(lowCut, rate), highG = warp(highCut, rate);
    for (int c = 0; c < 2; ++c)
    {
        design(lowpass[c], lowG);
        design(highpass[c], highG);
    }
}
} // namespace ashfen::fx
