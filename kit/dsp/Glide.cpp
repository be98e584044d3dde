#include "kit/dsp/Glide.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace mirva::dsp
{
namespace
{
// std::less gives a total order on unrelated pointers, which plain < does not promise.
bool bySource(const Glide::Item& a, const Glide::Item& b)
{
    return std::less<const std::atomic<float>*>()(a.source, b.source);
}

float load(const std::atomic<float>* source) { return source->load(std::memory_order_relaxed); }
} // namespace

const Glide::Item* Glide::find(const std::vector<Item>& items, const std::atomic<float>* source)
{
    const Item key{source, 0.0f};
    auto it = std::lower_bound(items.begin(), items.end(), key, bySource);
    return it != items.end() && it->source == source ? &*it : nullptr;
}

void Glide::addGlide(const std::atomic<float>* source)
{
    if (source == nullptr || find(glides, source) != nullptr || find(switches, source) != nullptr)
        return;
    const Item item{source, load(source)};
    glides.insert(std::upper_bound(glides.begin(), glides.end(), item, bySource), item);
    ++generation;
}

void Glide::addSwitch(const std::atomic<float>* source)
{
    if (source == nullptr || find(switches, source) != nullptr)
        return;
    glides.erase(std::remove_if(glides.begin(), glides.end(), [source](const Item& i) { return i.source == source; }),
                 glides.end());
    switches.push_back({source, load(source)});
    std::sort(switches.begin(), switches.end(), bySource);
    ++generation;
}

void Glide::locate(Slot& slot) const
{
    const Item* item = slot.source != nullptr ? find(glides, slot.source) : nullptr;
    if (item == nullptr && slot.source != nullptr)
        item = find(switches, slot.source);
    slot.value = item != nullptr ? &item->value : nullptr;
    slot.generation = generation;
}

float Glide::current(const std::atomic<float>* source) const
{
    if (source == nullptr) // a parameter the layout does not have
        return 0.0f;
    if (const auto* item = find(glides, source))
        return item->value;
    if (const auto* item = find(switches, source))
        return item->value;
    return load(source);
}

void Glide::snap()
{
    for (auto& item : glides)
        item.value = load(item.source);
    for (auto& item : switches)
        item.value = load(item.source);
}

void Glide::advance(int n)
{
    bool moved = generation != advancedGeneration;
    advancedGeneration = generation;
    if (hostRate != lastSampleRate)
    {
        moved = true;
        lastSampleRate = hostRate;
        sampleRate = hostRate > 1.0 ? hostRate : 48000.0;
        snap();
        state = State::idle;
        gain = previousGain = 1.0f;
        applyPending = false;
        for (auto& k : coefficients)
            k.known = false;
    }

    // Chunks come in one or two lengths, so the exp is taken once per length and rate.
    float c, step;
    if (n >= 0 && n < kLengths && coefficients[n].known)
    {
        c = coefficients[n].glide;
        step = coefficients[n].fade;
    }
    else
    {
        c = (float)(1.0 - std::exp(-(double)n / (0.02 * sampleRate)));
        step = (float)((double)n / (0.003 * sampleRate)); // a 3 ms fade
        if (n >= 0 && n < kLengths)
            coefficients[n] = {c, step, true};
    }
    // The watch flag is taken down only when it is the one reason to look, and before the sources
    // are read, so a write at any time is seen by a look in the idle state (the switches included)
    // in this chunk or the next.
    const bool look = sourcesChanged == nullptr || gliding || moved || applyPending || state != State::idle
                      || sourcesChanged->exchange(false, std::memory_order_acq_rel);
    if (look)
    {
        // 20 ms time constant; within 1e-6 relative (plus 1e-7) the value lands exactly on its
        // target. With short chunks the float step can round away before that (at 100, chunks of
        // 12 samples at 48 kHz stall about 3e-4 short), so a step that no longer moves the value
        // lands it too.
        gliding = false;
        for (auto& item : glides)
        {
            const float t = load(item.source);
            if (t == item.value) // settled, as most are most of the time
                continue;
            moved = true;
            const float next = item.value + (t - item.value) * c;
            if (std::abs(t - item.value) < std::abs(t) * 1e-6f + 1e-7f || next == item.value)
                item.value = t;
            else
            {
                item.value = next;
                gliding = true;
            }
        }
    }

    // The wet signal went silent in the last chunk: every pending switch lands together now.
    if (applyPending)
    {
        moved = true;
        for (auto& item : switches)
            item.value = load(item.source);
        applyPending = false;
        state = State::fadingIn;
    }

    previousGain = gain;
    quiet = !moved;

    if (state == State::idle && look)
    {
        for (const auto& item : switches)
            if (item.value != load(item.source))
            {
                state = State::fadingOut;
                break;
            }
    }
    // The float step leaves a crumb (7e-8 after twelve steps of 1/12), which would stretch a 3 ms
    // fade by a whole chunk; a gain that close to its end has arrived.
    constexpr float crumb = 1e-6f;
    if (state == State::fadingOut)
    {
        gain = gain - step;
        if (gain <= crumb)
        {
            gain = 0.0f;
            applyPending = true;
        }
    }
    else if (state == State::fadingIn)
    {
        gain = gain + step;
        if (gain >= 1.0f - crumb)
        {
            gain = 1.0f;
            state = State::idle;
        }
    }
}
} // namespace mirva::dsp
