/*
 * Moves knob values with up to four LFOs. The message thread edits the links, and rebuild flattens
 * them into a staged table under a spin lock; refreshLinks copies that into the audio thread's own
 * table when the version differs and the lock is free. Each chunk, advance moves the glide and
 * then the LFOs, and value combines a glided knob with the output of its linked LFO. Phase, random
 * state and knob caches carry over between chunks, while atomics carry the live outputs back for
 * drawing.
 */
#include "modulation/Bank.h"

#include <algorithm>
#include <cmath>

namespace ashfen::lfo
{
namespace
{
// The leading decimal integer of `text` (an optional sign, then digits), 0 when there is none.
// Long digit runs saturate instead of overflowing.
int leadingInt(const juce::String& text)
{
    auto p = text.getCharPointer();
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    int n = 0;
    // With n capped at 100000000, the next step reaches 1000000009 at most, which fits an int.
    for (; *p >= '0' && *p <= '9'; ++p)
        n = std::min(n * 10 + (int)(*p - '0'), 100000000);
    return negative ? -n : n;
}

float load(const std::atomic<float>* p) { return p != nullptr ? p->load(std::memory_order_relaxed) : 0.0f; }

// floor(x): for the phases met here (0 ≤ x < 2^62) the truncation, which is exact there, and
// without the library call.
double wholePart(double x)
{
    // Negative, larger and NaN values go to floor, as the integer cast is only defined within its
    // range.
    return x >= 0.0 && x < 4.6e18 ? static_cast<double>(static_cast<long long>(x)) : std::floor(x);
}
} // namespace

Bank::Bank(juce::AudioProcessorValueTreeState& s, int n) : state(s), count(juce::jlimit(0, kMaxLfos, n))
{
    for (int i = 0; i < count; ++i)
    {
        shapeParams[i] = state.getRawParameterValue(pid(i + 1, "Shape"));
        rateParams[i] = state.getRawParameterValue(pid(i + 1, "Rate"));
        syncParams[i] = state.getRawParameterValue(pid(i + 1, "Sync"));
        depthParams[i] = state.getRawParameterValue(pid(i + 1, "Depth"));
        uniParams[i] = state.getRawParameterValue(pid(i + 1, "Uni"));
        random[i] = Random::seeded(i);
        shapeRead[i] = Param(shapeParams[i]);
        rateRead[i] = Param(rateParams[i]);
        depthRead[i] = Param(depthParams[i]);
    }
    // Watches every ranged parameter, not just the LFOs' own, because any of them may be glided or
    // linked. The destructor must undo this, or the tree would keep a pointer to a dead watcher.
    for (auto* p : state.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p))
            state.addParameterListener(ranged->getParameterID(), &watcher);
    glide.watch(&watcher.changed);
}

Bank::~Bank()
{
    for (auto* p : state.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p))
            state.removeParameterListener(ranged->getParameterID(), &watcher);
}

juce::String Bank::pid(int n, const char* name) { return "lfo" + juce::String(n) + name; }

// ---- message thread ----

void Bank::assignmentsFromString(const juce::String& text)
{
    links.clear();
    for (const auto& token : juce::StringArray::fromTokens(text, " ", ""))
    {
        // Split at the last colon, so an id may contain one itself. A token without a colon gets
        // number 0 and drops out; of two tokens with the same id the later wins.
        const int colon = token.lastIndexOfChar(':');
        const auto id = colon < 0 ? token : token.substring(0, colon);
        const int number = colon < 0 ? 0 : leadingInt(token.substring(colon + 1));
        if (id.isNotEmpty() && number >= 1 && number <= count && state.getParameter(id) != nullptr)
            links[id] = number;
    }
    rebuild();
}

juce::String Bank::assignmentsToString() const
{
    juce::String text;
    for (const auto& [id, number] : links)
    {
        if (text.isNotEmpty())
            text << " ";
        text << id << ":" << number;
    }
    return text;
}

void Bank::rebuild()
{
    // Built on the stack so that the lock is held only for the copy. Past kMaxLinks, the links
    // last in id order stay in the map but move nothing.
    LinkEntry table[kMaxLinks];
    int built = 0;
    for (const auto& [id, number] : links)
    {
        if (built >= kMaxLinks)
            break;
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*>(state.getParameter(id));
        auto* raw = state.getRawParameterValue(id);
        if (parameter == nullptr || raw == nullptr || number < 1 || number > count)
            continue;
        const auto& range = parameter->getNormalisableRange();
        table[built++] = {raw, range.start, range.end, range.skew, number - 1};
    }

    const juce::SpinLock::ScopedLockType lock(linkLock);
    std::copy(std::begin(table), std::end(table), std::begin(stagedLinks));
    stagedCount = built;
    // Raised while the lock is held, so whoever holds it sees a version that matches the staged
    // table.
    linksVersion.fetch_add(1, std::memory_order_acq_rel);
}

float Bank::modulatedNorm(const juce::String& id) const
{
    auto* parameter = state.getParameter(id);
    if (parameter == nullptr)
        return 0.0f;
    const float v = parameter->getValue();
    const auto link = links.find(id);
    if (link == links.end() || link->second < 1 || link->second > count)
        return v;
    const int i = link->second - 1;
    const float out = liveValue[i].load(std::memory_order_acquire);
    const float depth = liveDepth[i].load(std::memory_order_acquire);
    // The same formula as modulate, on a position that is already normalised: 0.5 with output -1
    // and depth 0.4 gives 0.3.
    return juce::jlimit(0.0f, 1.0f, v + 0.5f * out * depth);
}

void Bank::shapesFromFrames(int frames)
{
    if (frames < 2 || frames > 31)
        return;
    // Keeps the list index: the last of 16 entries, at 1.0, becomes 15/31, index 15 of 32. Each
    // call scales again, so run it once per loaded state.
    for (int n = 1; n <= count; ++n)
        if (auto* shape = state.getParameter(pid(n, "Shape")))
            shape->setValueNotifyingHost(juce::jlimit(0.0f, 1.0f, shape->getValue() * (float)(frames - 1) / 31.0f));
}

// ---- audio thread ----

void Bank::refreshLinks()
{
    const int version = linksVersion.load(std::memory_order_acquire);
    // When the lock is taken the old table and version stay in use, and the next call tries again.
    if (version == activeVersion || !linkLock.tryEnter())
        return;
    std::copy(std::begin(stagedLinks), std::end(stagedLinks), std::begin(activeLinks));
    activeCount = stagedCount;
    // Read again under the lock, since a rebuild may have come between the first load and the
    // copy.
    activeVersion = linksVersion.load(std::memory_order_relaxed);
    linkLock.exit();
}

void Bank::advance(int n, const ChunkClock& clock)
{
    glide.advance(n);
    advanceLfos(clock);
}

void Bank::advanceLfos(const ChunkClock& clock)
{
    float out[kMaxLfos] = {};
    float depth[kMaxLfos] = {};

    // Read with last chunk's modulation still in place, so an LFO may move another LFO's knobs.
    if (knobsLinkVersion != activeVersion || knobsGeneration != glide.listsGeneration())
    {
        knobsLinkVersion = activeVersion;
        knobsGeneration = glide.listsGeneration();
        knobsKept = true;
        for (int i = 0; i < count; ++i)
            for (const Param* knob : {&depthRead[i], &shapeRead[i], &rateRead[i]})
            {
                value(*knob); // finds its glide item and link
                // One knob that is linked or has no glide item makes all of them be read every
                // chunk, since its value can change while the glide stands still.
                knobsKept = knobsKept && knob->source != nullptr && knob->slot.value != nullptr && knob->link < 0;
            }
        knobsRead = false;
    }
    if (!(knobsKept && knobsRead && glide.unchanged()))
    {
        for (int i = 0; i < count; ++i)
        {
            knobDepth[i] = value(depthRead[i]);
            knobShape[i] = value(shapeRead[i]);
            knobRate[i] = value(rateRead[i]);
        }
        knobsRead = true;
    }

    for (int i = 0; i < count; ++i)
    {
        depth[i] = knobDepth[i];
        const float shape = knobShape[i];
        const float rate = knobRate[i];
        const bool synced = load(syncParams[i]) > 0.5f;

        const double old = phase[i];
        double next, delta;
        if (synced && clock.playing)
        {
            // Locked to the host position, so loops and jumps land on the right phase: ppq 5 over
            // a 4-beat division is 1.25 cycles, phase 0.25.
            const double cycles = clock.ppq / divisionBeats(rate);
            next = cycles - std::floor(cycles);
            delta = next - old;
            // A wrap, not a step back: from 0.98 to 0.03 is -0.95, corrected to 0.05.
            if (delta < -0.5)
                delta += 1.0;
        }
        else
        {
            // The initial NaN differs from every rate, so the first free-running chunk computes
            // the frequency.
            if (!synced && rate != freeRate[i]) // the pow only when the rate knob moved
            {
                freeRate[i] = rate;
                freeHz[i] = freeRateHz(rate);
            }
            // Synced with the host stopped, the LFO runs on at tempo: 120 bpm over 4 beats is 0.5
            // Hz.
            const double hz = synced ? (clock.bpm / 60.0) / divisionBeats(rate) : freeHz[i];
            delta = clock.seconds * hz;
            next = old + delta;
        }

        // Draw order matters for reproducible random shapes: new cycle, drift, noise.
        Random& r = random[i];
        // The first test catches a free-running wrap, the second a host-locked one, whose phase is
        // already below 1, or a jump back.
        if (next >= 1.0 || next < old)
        {
            r.previous = r.next;
            r.next = r.draw();
        }
        phase[i] = next - wholePart(next);
        // The square root keeps the drift's spread per cycle roughly independent of chunk length;
        // max guards it against the negative delta of a small jump back.
        r.drift = juce::jlimit(-1.0f, 1.0f, (r.drift + 0.9f * (float)std::sqrt(std::max(delta, 0.0)) * r.draw()) * 0.9995f);
        r.noise = r.draw();

        const float w = blend(shape, (float)phase[i], r);
        rawOutput[i] = w;
        out[i] = load(uniParams[i]) > 0.5f ? w + 1.0f : w;

        liveValue[i].store(out[i], std::memory_order_release);
        livePhase[i].store((float)phase[i], std::memory_order_release);
        liveDepth[i].store(depth[i], std::memory_order_release);
    }
    // From here on value uses this chunk's outputs; an LFO linked to another LFO's knob therefore
    // acts one chunk late.
    for (int i = 0; i < count; ++i)
    {
        modOut[i] = out[i];
        modDepth[i] = depth[i];
    }
}

float Bank::value(const std::atomic<float>* source) const
{
    if (source == nullptr)
        return 0.0f;
    const float base = glide.current(source);
    const int k = linkIndex(source);
    return k < 0 ? base : modulate(activeLinks[k], base);
}

int Bank::linkIndex(const std::atomic<float>* source) const
{
    for (int k = 0; k < activeCount; ++k)
        if (activeLinks[k].source == source)
            return k;
    return -1;
}

float Bank::modulate(const LinkEntry& e, float base) const
{
    const float lo = e.start, hi = e.end, sk = e.skew;
    // Range 0 to 100, skew 0.5, base 25: t is 0.25, skewed 0.5. Output 1 at depth 0.4 makes it
    // 0.7, unskewed 0.49, so the result is 49. The clamps keep pow off negative bases.
    float t = juce::jlimit(0.0f, 1.0f, (base - lo) / (hi - lo));
    if (sk != 1.0f)
        t = std::pow(t, sk);
    t = juce::jlimit(0.0f, 1.0f, t + 0.5f * modOut[e.lfo] * modDepth[e.lfo]);
    if (sk != 1.0f)
        t = std::pow(t, 1.0f / sk);
    return lo + t * (hi - lo);
}

int Bank::linkedLfo(const std::atomic<float>* source) const
{
    const int k = linkIndex(source);
    return k < 0 ? -1 : activeLinks[k].lfo;
}
} // namespace ashfen::lfo
