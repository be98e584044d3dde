// Cloud reverb sizing and the per-chunk settings; the per-sample step is inline in the header.
#include "engine/CloudReverb.h"

#include "kit/dsp/WideLoops.h"

#include "kit/dsp/FastMath.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace ashfen::fx
{
void CloudReverb::prepare(double rate)
{
    wide = mirva::dsp::wideLoopsAvailable();
    sampleRate = static_cast<float>(rate);
    rateScale = static_cast<float>(rate / 48000.0);
    for (int k = 0; k < kLines; ++k)
    {
        lineLength[k] = kLineLengths[k] * rateScale;
        // Room for the line's sway and the interpolation on top of the nominal length.
        lines[k].assign(static_cast<size_t>(lineLength[k] + 64.0f), 0.0f);
        lineSize[k] = static_cast<int>(lines[k].size());
        lineSpan[k] = static_cast<float>(lineSize[k]);
        lineLimit[k] = static_cast<float>(lineSize[k] - 4);
    }
    for (int m = 0; m < kDiffusers; ++m)
    {
        diffusers[m].assign(static_cast<size_t>(std::max(kDiffuserLengths[m] * rateScale, 8.0f)), 0.0f);
        diffuserSize[m] = static_cast<int>(diffusers[m].size());
    }
    window = static_cast<float>(std::max(0.085 * rate, 64.0));
    shiftBuffer.assign(static_cast<size_t>(window + 16.0f), 0.0f);
    shiftSize = static_cast<int>(shiftBuffer.size());
    roomCoef = static_cast<float>(1.0 - std::exp(-1.0 / (0.25 * rate)));
    shiftFeedCoef = static_cast<float>(1.0 - std::exp(-2.0 * 3.141592653589793 * 5500.0 / rate));
    modStep = static_cast<float>(0.37 / rate);
    // A new rate changes every coefficient: the next set computes them all.
    designedSize = designedDecay = designedTone = std::numeric_limits<float>::quiet_NaN();
    reset();
}

void CloudReverb::reset()
{
    for (auto& line : lines)
        std::fill(line.begin(), line.end(), 0.0f);
    for (auto& diffuser : diffusers)
        std::fill(diffuser.begin(), diffuser.end(), 0.0f);
    std::fill(shiftBuffer.begin(), shiftBuffer.end(), 0.0f);
    std::fill(std::begin(damping), std::end(damping), 0.0f);
    std::fill(std::begin(lineWrite), std::end(lineWrite), 0);
    std::fill(std::begin(diffuserIndex), std::end(diffuserIndex), 0);
    shiftPhase = 0.0f;
    shiftFeed = 0.0f;
    modPhase = 0.0f;
    shiftWrite = 0;
    room = roomTarget;
}

void CloudReverb::processBlock(const float* inL, const float* inR, float* outL, float* outR, int n)
{
    // run() reads every line for the whole block before it writes the block into them, which is
    // the sample-by-sample order as long as no read reaches a place written earlier in the block:
    // every line must be longer than the block. It is, by far, at every rate the engine runs at
    // (the shortest line is 108 samples at 48 kHz and the smallest room, the chunk 12); shorter
    // blocks are taken one sample at a time. The bound allows for the sway and the room moving.
    const float smallest = room < roomTarget ? room : roomTarget; // the room glides towards its target
    const float largest = room < roomTarget ? roomTarget : room;
    const float shortest = lineLength[0] * smallest - 6.0f * rateScale * largest * 1.001f - 2.0f;
    if (n == 1 || shortest > static_cast<float>(n))
    {
        run(inL, inR, outL, outR, n);
        return;
    }
    for (int j = 0; j < n; ++j)
        run(inL + j, inR + j, outL + j, outR + j, 1);
}

void CloudReverb::run(const float* inL, const float* inR, float* outL, float* outR, int n)
{
    if (wide)
        runWide(inL, inR, outL, outR, n);
    else
        runBody(inL, inR, outL, outR, n);
}

MIRVA_LOOP_BODY void CloudReverb::runBody(const float* inL, const float* inR, float* outL, float* outR, int n)
{
    const int m = (n + 3) & ~3; // whole groups of four; the tail of the last group is padding

    // Room size and the sway phase, sample by sample. A room whose next step rounds away to
    // nothing has settled: it stays where it is for the whole block.
    alignas(16) float roomAt[kMaxBlock], sway[kMaxBlock];
    if (room + (roomTarget - room) * roomCoef == room)
        for (int j = 0; j < n; ++j)
            roomAt[j] = room;
    else
        for (int j = 0; j < n; ++j)
        {
            room += (roomTarget - room) * roomCoef;
            roomAt[j] = room;
        }
    for (int j = 0; j < n; ++j)
    {
        modPhase += modStep;
        if (modPhase >= 1.0f)
            modPhase -= 1.0f;
        sway[j] = modPhase;
    }
    for (int j = n; j < m; ++j)
        roomAt[j] = sway[j] = 0.0f;
    // Lines 0 and 1 sway together by up to 6 samples (at 48 kHz and full room).
    mirva::dsp::sinTurnsBlock(sway, sway, m);
    for (int j = 0; j < m; ++j)
        sway[j] = 6.0f * rateScale * roomAt[j] * sway[j];

    // Diffusion: two allpasses per channel.
    alignas(16) float diffused[2][kMaxBlock], firstPass[2][kMaxBlock];
    allpass(0, inL, firstPass[0], n);
    allpass(1, inR, firstPass[1], n);
    allpass(2, firstPass[0], diffused[0], n);
    allpass(3, firstPass[1], diffused[1], n);

    // The pitch shifter's two taps: half a window apart, they sweep the buffer and fade in and
    // out with sin^2, so their weights always sum to 1. Their places depend only on the phase;
    // what they read is taken in the sample loop below, in order with the buffer's writes.
    const bool shifting = shiftAmount > 0.0f;
    alignas(16) float weight0[kMaxBlock];
    alignas(16) float tapFrac[2][kMaxBlock];
    alignas(16) int tapAt[2][kMaxBlock], tapNext[2][kMaxBlock];
    if (shifting)
    {
        alignas(16) float phase[2][kMaxBlock];
        const float step = (1.0f - shiftRatio) / window;
        for (int j = 0; j < n; ++j)
        {
            shiftPhase += step;
            if (shiftPhase >= 1.0f)
                shiftPhase -= 1.0f;
            else if (shiftPhase < 0.0f)
                shiftPhase += 1.0f;
            float q1 = shiftPhase + 0.5f;
            if (q1 >= 1.0f)
                q1 -= 1.0f;
            phase[0][j] = shiftPhase;
            phase[1][j] = q1;
        }
        for (int j = n; j < m; ++j)
            phase[0][j] = phase[1][j] = 0.0f;
        for (int j = 0; j < m; ++j)
            weight0[j] = 0.5f * phase[0][j];
        mirva::dsp::sinTurnsBlock(weight0, weight0, m); // sin(pi * phase)
        for (int j = 0; j < m; ++j)
            weight0[j] = weight0[j] * weight0[j];
        const float size = static_cast<float>(shiftSize);
        for (int t = 0; t < 2; ++t)
            for (int g = 0; g < m; g += 4)
            {
                alignas(16) float back[4], wrapped[4];
                for (int l = 0; l < 4; ++l)
                {
                    int write = shiftWrite + g + l; // where this sample's feed goes
                    write = write >= shiftSize ? write - shiftSize : write;
                    back[l] = static_cast<float>(write - 1) - phase[t][g + l] * window;
                    wrapped[l] = back[l] + size;
                }
                for (int l = 0; l < 4; ++l)
                {
                    // At most the size (then p is the size, and the tap reads entry 0 with a
                    // fraction of 0).
                    const float p = back[l] < 0.0f ? wrapped[l] : back[l];
                    const int i = static_cast<int>(p);
                    const int at = i >= shiftSize ? 0 : i;
                    tapFrac[t][g + l] = p - static_cast<float>(i);
                    tapAt[t][g + l] = at;
                    tapNext[t][g + l] = at + 1 == shiftSize ? 0 : at + 1;
                }
            }
    }

    // The eight lines side by side (every step over the lines at once). First where every
    // sample of the block reads each line; what each sample writes into the lines is kept and
    // written after the block.
    float* line[kLines];
    for (int k = 0; k < kLines; ++k)
        line[k] = lines[k].data();
    alignas(32) int writeAt[kLines];
    for (int k = 0; k < kLines; ++k)
        writeAt[k] = lineWrite[k];
    alignas(32) float frac[kMaxBlock][kLines];
    alignas(32) int at[kMaxBlock][kLines], next[kMaxBlock][kLines];
    for (int j = 0; j < m; ++j) // the padding (room and sway 0) reads harmless places
    {
        alignas(32) float back[kLines], wrapped[kLines];
        for (int k = 0; k < kLines; ++k)
        {
            // Held to [4, size - 4]; a non-finite length lands on the short end.
            float d = lineLength[k] * roomAt[j] - swayShare[k] * sway[j];
            d = 4.0f < d ? d : 4.0f;
            d = d < lineLimit[k] ? d : lineLimit[k];
            back[k] = static_cast<float>(writeAt[k]) - d;
            wrapped[k] = back[k] + lineSpan[k];
        }
        for (int k = 0; k < kLines; ++k)
        {
            // At most the size (then p is the size, and the tap reads entry 0 with a fraction of 0).
            const float p = back[k] < 0.0f ? wrapped[k] : back[k];
            const int i = static_cast<int>(p);
            const int a = i >= lineSize[k] ? 0 : i;
            frac[j][k] = p - static_cast<float>(i);
            at[j][k] = a;
            next[j][k] = a + 1 == lineSize[k] ? 0 : a + 1;
        }
        for (int k = 0; k < kLines; ++k)
            writeAt[k] = writeAt[k] + 1 == lineSize[k] ? 0 : writeAt[k] + 1;
    }

    // While a line's delay stays within one sample over the block (it moves by a small part of a
    // sample per chunk unless the room glides fast) and the block does not pass its end, sample
    // j reads the places at[0] + j and at[0] + j + 1: the block's reads of that line are two
    // runs in a row, loaded four at a time. Otherwise the line's places are read one by one.
    alignas(32) int inRun[kLines];
    for (int k = 0; k < kLines; ++k)
        inRun[k] = at[0][k] + m < lineSize[k] ? 1 : 0; // also the padding's reads inside
    for (int j = 1; j < n; ++j)
        for (int k = 0; k < kLines; ++k)
            inRun[k] &= at[j][k] == at[0][k] + j ? 1 : 0;
    alignas(16) float gathered[2][kLines][kMaxBlock];
    const float* firstRow[kLines];
    const float* secondRow[kLines];
    for (int k = 0; k < kLines; ++k)
    {
        if (inRun[k] != 0)
        {
            firstRow[k] = line[k] + at[0][k];
            secondRow[k] = firstRow[k] + 1;
            continue;
        }
        for (int j = 0; j < n; ++j)
        {
            gathered[0][k][j] = line[k][at[j][k]];
            gathered[1][k][j] = line[k][next[j][k]];
        }
        for (int j = n; j < m; ++j)
            gathered[0][k][j] = gathered[1][k][j] = 0.0f;
        firstRow[k] = gathered[0][k];
        secondRow[k] = gathered[1][k];
    }
    // Turned to [sample][line], four lines by four samples at a time.
    alignas(32) float first[kMaxBlock][kLines], second[kMaxBlock][kLines];
    for (int g = 0; g < m; g += 4)
        for (int b = 0; b < kLines; b += 4)
        {
            mirva::dsp::transpose4(firstRow + b, g, first + g, b);
            mirva::dsp::transpose4(secondRow + b, g, second + g, b);
        }

    // Then sample by sample, the eight lines in two vectors of four, only what carries over from
    // one sample to the next: each line's damping. Everything after it runs four samples a step.
    // A memory that turns non-finite stays so to the end of the block (NaN stays NaN, and an
    // infinity meets itself in the next step and becomes NaN), so the block runs without the
    // guard and is run again with it, sample by sample, only when a memory ends non-finite.
    alignas(32) float held[kMaxBlock][kLines];
    {
        using mirva::dsp::load4;
        using mirva::dsp::select4;
        using mirva::dsp::Vec4f;
        using mirva::dsp::Vec4i;
        const Vec4f startLow = load4(damping), startHigh = load4(damping + 4); // lines 0-3 and 4-7
        const float coef = toneCoef;
        Vec4f low, high;
        // One pass over the block from the memories it started with; the guarded one sets a
        // non-finite memory to 0 on the sample it turns so.
        const auto damp = [&](auto guarded) __attribute__((always_inline))
        {
            low = startLow;
            high = startHigh;
            for (int j = 0; j < n; ++j)
            {
                const Vec4f firstLow = load4(first[j]), firstHigh = load4(first[j] + 4);
                const Vec4f tapLow = firstLow + (load4(second[j]) - firstLow) * load4(frac[j]);
                const Vec4f tapHigh = firstHigh + (load4(second[j] + 4) - firstHigh) * load4(frac[j] + 4);
                low = low + (tapLow - low) * coef;
                high = high + (tapHigh - high) * coef;
                if constexpr (decltype(guarded)::value)
                {
                    low = select4(low - low == 0.0f, low, Vec4f{});
                    high = select4(high - high == 0.0f, high, Vec4f{});
                }
                mirva::dsp::store4(held[j], low);
                mirva::dsp::store4(held[j] + 4, high);
            }
        };
        damp(std::false_type{});
        const Vec4i finite = (low - low == 0.0f) & (high - high == 0.0f);
        if (!mirva::dsp::allLanes(finite))
            damp(std::true_type{});
        mirva::dsp::store4(damping, low);
        mirva::dsp::store4(damping + 4, high);
    }
    for (int j = n; j < m; ++j)
        for (int k = 0; k < kLines; ++k)
            held[j][k] = 0.0f;
    // Turned back to [line][sample], four lines by four samples at a time.
    alignas(16) float heldRow[kLines][kMaxBlock];
    float* heldOf[kLines];
    for (int k = 0; k < kLines; ++k)
        heldOf[k] = heldRow[k];
    for (int g = 0; g < m; g += 4)
        for (int b = 0; b < kLines; b += 4)
            mirva::dsp::transpose4Back(held + g, b, heldOf + b, g);

    using mirva::dsp::load4;
    using mirva::dsp::store4;
    using mirva::dsp::Vec4f;
    using mirva::dsp::Vec4i;

    // The shifter's feed goes into its buffer and its taps come out of it. Sample j reads what
    // samples before it wrote and what was there before the block everywhere else: unless a tap
    // reads a place that sample j or a later one writes (only near a whole window back, or right
    // at the write position), all the writes go first (straight from the mix loop below) and
    // then all the reads.
    float* shift = shiftBuffer.data();
    bool inOrder = false;
    if (shifting)
    {
        Vec4i clash{};
        for (int t = 0; t < 2; ++t)
            for (int g = 0; g < m; g += 4)
            {
                // How far into the block's writes a read's first place lies; its second place is
                // the one after. Either at or past j clashes (a little more is taken, to no harm).
                const Vec4i j = Vec4i{0, 1, 2, 3} + g;
                Vec4i ahead = load4(tapAt[t] + g) - shiftWrite;
                ahead += (ahead < 0) & shiftSize;
                clash |= (((ahead >= j - 1) & (ahead < n)) | (ahead == shiftSize - 1)) & (j < n);
            }
        inOrder = (clash[0] | clash[1] | clash[2] | clash[3]) != 0;
    }
    // The mix, the outputs and what the shifter listens to, four samples a step. The loops over
    // the lines are unrolled so that the eight rows stay in registers.
    // Lines 2 to 7 take no shifted signal: what the block writes into them goes straight in,
    // four at a time up to the end of the buffer (the reads are all done). Lines 0 and 1 wait
    // for the shifter below.
    alignas(16) float writtenRow[2][kMaxBlock];
    // Straight into the shifter's buffer while the block does not pass its end (else by way of
    // feed, as also in order).
    alignas(16) float feed[kMaxBlock];
    float* const feedTo = !inOrder && shiftWrite + n <= shiftSize ? shift + shiftWrite : nullptr;
    float* writeTo[kLines];
    int straight[kLines]; // samples before the buffer's end, in whole groups of four
    for (int k = 0; k < kLines; ++k)
    {
        writeTo[k] = line[k] + lineWrite[k];
        const int space = lineSize[k] - lineWrite[k];
        straight[k] = (n < space ? n : space) & ~3;
    }
    alignas(16) float listened[kMaxBlock];
    for (int g = 0; g < m; g += 4)
    {
        Vec4f f[kLines];
        _Pragma("GCC unroll 8") for (int k = 0; k < kLines; ++k)
            f[k] = lineGain[k] * load4(heldRow[k] + g);
        Vec4f sum = Vec4f{};
        _Pragma("GCC unroll 8") for (int k = 0; k < kLines; ++k)
            sum += f[k];
        // Householder reflection I - (2/8) * ones: lossless, every line feeds every other. The
        // left input goes into the even lines, the right into the odd.
        const Vec4f mix = sum * 0.25f;
        const Vec4f in[2] = {load4(diffused[0] + g), load4(diffused[1] + g)};
        store4(writtenRow[0] + g, f[0] - mix + in[0]);
        store4(writtenRow[1] + g, f[1] - mix + in[1]);
        _Pragma("GCC unroll 6") for (int k = 2; k < kLines; ++k)
        {
            const Vec4f w = f[k] - mix + in[k & 1];
            if (g < straight[k])
                store4(writeTo[k] + g, w);
            else
                for (int l = 0; l < 4 && g + l < n; ++l)
                {
                    const int place = lineWrite[k] + g + l;
                    line[k][place < lineSize[k] ? place : place - lineSize[k]] = w[l];
                }
        }
        // The shifter listens to the upper half of the tank, low-passed at 5.5 kHz so repeated
        // octave climbs do not pile up at the top of the band (its memory after this loop).
        store4(listened + g, (f[4] - f[5] + f[6] - f[7]) * 0.5f);
        const Vec4f wetL = (load4(heldRow[0] + g) - load4(heldRow[2] + g) + load4(heldRow[4] + g)
                            - load4(heldRow[6] + g))
                           * 0.25f;
        const Vec4f wetR = (load4(heldRow[1] + g) - load4(heldRow[3] + g) + load4(heldRow[5] + g)
                            - load4(heldRow[7] + g))
                           * 0.25f;
        if (g + 4 <= n)
        {
            store4(outL + g, wetL);
            store4(outR + g, wetR);
        }
        else
            for (int l = 0; g + l < n; ++l)
            {
                outL[g + l] = wetL[l];
                outR[g + l] = wetR[l];
            }
    }

    // Its memory, sample by sample (not for the padding).
    float* const fed = feedTo != nullptr ? feedTo : feed;
    for (int j = 0; j < n; ++j)
    {
        shiftFeed += (listened[j] - shiftFeed) * shiftFeedCoef;
        fed[j] = shiftFeed;
    }

    alignas(16) float tapA[2][kMaxBlock], tapB[2][kMaxBlock];
    if (inOrder)
        for (int j = 0; j < n; ++j)
        {
            for (int t = 0; t < 2; ++t)
            {
                tapA[t][j] = shift[tapAt[t][j]];
                tapB[t][j] = shift[tapNext[t][j]];
            }
            shift[shiftWrite] = feed[j];
            if (++shiftWrite >= shiftSize)
                shiftWrite = 0;
        }
    else
    {
        if (feedTo == nullptr)
            for (int j = 0; j < n; ++j)
            {
                const int place = shiftWrite + j;
                shift[place < shiftSize ? place : place - shiftSize] = feed[j];
            }
        const int space = shiftSize - shiftWrite;
        shiftWrite = n < space ? shiftWrite + n : n - space;
        if (shifting)
            for (int j = 0; j < n; ++j)
                for (int t = 0; t < 2; ++t)
                {
                    tapA[t][j] = shift[tapAt[t][j]];
                    tapB[t][j] = shift[tapNext[t][j]];
                }
    }

    alignas(16) float shifted[kMaxBlock]; // only while shifting
    if (shifting)
    {
        for (int t = 0; t < 2; ++t)
            for (int j = n; j < m; ++j)
                tapA[t][j] = tapB[t][j] = 0.0f;
        for (int j = n; j < m; ++j)
            weight0[j] = 0.0f;
        for (int g = 0; g < m; g += 4)
        {
            Vec4f value[2];
            for (int t = 0; t < 2; ++t)
            {
                const Vec4f a = load4(tapA[t] + g);
                value[t] = a + (load4(tapB[t] + g) - a) * load4(tapFrac[t] + g);
            }
            const Vec4f w = load4(weight0 + g);
            store4(shifted + g, shiftAmount * (value[0] * w + value[1] * (1.0f - w)));
        }
        mirva::dsp::tanhBlock(shifted, shifted, m);
    }

    // Lines 0 and 1 with the shifted signal, into line 0 and out of line 1 inverted, up to the end
    // of the buffer and on from its start (with nothing shifted, the same sums with 0); every
    // line's write position moves on.
    alignas(16) static constexpr float kNothing[kMaxBlock] = {};
    const float* const shifts = shifting ? shifted : kNothing;
    for (int k = 0; k < 2; ++k)
    {
        const float share = shiftShare[k];
        const int write = lineWrite[k];
        const int space = lineSize[k] - write;
        const int before = n < space ? n : space;
        const float* row = writtenRow[k];
        float* to = line[k] + write;
        int j = 0;
        for (; j + 4 <= before; j += 4)
            store4(to + j, load4(row + j) + share * load4(shifts + j));
        for (; j < before; ++j)
            to[j] = row[j] + share * shifts[j];
        to = line[k] - before;
        for (j = before; j < n; ++j)
            to[j] = row[j] + share * shifts[j];
    }
    for (int k = 0; k < kLines; ++k)
    {
        const int space = lineSize[k] - lineWrite[k];
        lineWrite[k] = n < space ? lineWrite[k] + n : n - space;
    }
}

void CloudReverb::set(float size, float decay, float tone, int pitch)
{
    // Each group of coefficients (pow and exp calls) only when its knobs moved.
    const bool roomMoved = !(size == designedSize && decay == designedDecay);
    if (roomMoved)
    {
        designedSize = size;
        designedDecay = decay;
        const double s = std::clamp(size, 0.0f, 1.0f);
        roomTarget = static_cast<float>(0.07 + 0.93 * s * std::sqrt(s));

        // 0.12 s to 30 s; each line loses 60 dB over rt60 at the length it is played at.
        const double rt60 = 0.12 * std::pow(250.0, std::clamp(decay, 0.0f, 1.0f));
        double sum = 0.0;
        for (int k = 0; k < kLines; ++k)
        {
            const double g = std::pow(10.0, -3.0 * lineLength[k] * roomTarget / (rt60 * sampleRate));
            lineGain[k] = static_cast<float>(g);
            sum += g * g;
        }
        energy = sum;
    }

    if (!(tone == designedTone))
    {
        designedTone = tone;
        // 1.2 kHz dark to 16 kHz bright.
        toneCoef = static_cast<float>(1.0
                                      - std::exp(-2.0 * 3.141592653589793 * 1200.0
                                                 * std::pow(13.333333, std::clamp(tone, 0.0f, 1.0f)) / sampleRate));
    }

    if (roomMoved || pitch != designedPitch)
    {
        designedPitch = pitch;
        // The shifted share shrinks as the decay grows, so a long tail does not run away upwards.
        const int p = std::clamp(pitch, -12, 12);
        shiftRatio = static_cast<float>(std::pow(2.0, p / 12.0));
        const double amount = std::min(std::min(std::abs(pitch), 12), 1);
        shiftAmount = static_cast<float>(amount * 0.65 * std::sqrt(std::max(1.0 - energy / kLines, 0.0)));
    }
}
MIRVA_WIDE void CloudReverb::runWide(const float* inL, const float* inR, float* outL, float* outR, int n)
{
    runBody(inL, inR, outL, outR, n);
}
} // namespace ashfen::fx
