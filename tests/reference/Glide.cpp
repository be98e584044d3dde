#include "reference/Glide.h"

#include <algorithm>
#include <cmath>

namespace ashfen::reference
{
void Glide::addGlide(const float* source)
{
    glides.push_back({source, *source});
}

void Glide::addSwitch(const float* source)
{
    if (source == nullptr)
        return;
    for (const Item& s : switches)
        if (s.source == source)
            return;
    glides.erase(std::remove_if(glides.begin(), glides.end(), [source](const Item& g) { return g.source == source; }),
                 glides.end());
    switches.push_back({source, *source});
}

float Glide::current(const float* source) const
{
    for (const Item& g : glides)
        if (g.source == source)
            return g.value;
    for (const Item& s : switches)
        if (s.source == source)
            return s.value;
    return *source;
}

void Glide::advance(int n, double processorRate)
{
    if (processorRate != lastSampleRate)
    {
        lastSampleRate = processorRate;
        sampleRate = processorRate > 1.0 ? processorRate : 48000.0;
        for (Item& g : glides)
            g.value = *g.source;
        for (Item& s : switches)
            s.value = *s.source;
        state = State::idle;
        gain = previousGain = 1.0f;
        applyPending = false;
    }

    const float c = static_cast<float>(1.0 - std::exp(-n / (0.02 * sampleRate)));
    for (Item& g : glides)
    {
        // Within 1e-6 relative (plus 1e-7) the value lands on its target; so does a value whose
        // float step rounds away to nothing before that, or it would stall short for ever.
        const float t = *g.source;
        const float next = g.value + (t - g.value) * c;
        if (std::fabs(t - g.value) < std::fabs(t) * 1e-6f + 1e-7f || next == g.value)
            g.value = t;
        else
            g.value = next;
    }

    if (applyPending)
    {
        for (Item& s : switches)
            s.value = *s.source;
        applyPending = false;
        state = State::fadingIn;
    }

    const float step = static_cast<float>(n / (0.003 * sampleRate));
    previousGain = gain;

    if (state == State::idle)
        for (const Item& s : switches)
            if (s.value != *s.source)
                state = State::fadingOut;

    // Twelve float steps of 1/12 leave a crumb of about 7e-8; a gain within 1e-6 of its end has
    // arrived, or the 3 ms fade would last a chunk longer.
    if (state == State::fadingOut)
    {
        gain = gain - step <= 1e-6f ? 0.0f : gain - step;
        if (gain == 0.0f)
            applyPending = true;
    }
    else if (state == State::fadingIn)
    {
        gain = gain + step >= 1.0f - 1e-6f ? 1.0f : gain + step;
        if (gain == 1.0f)
            state = State::idle;
    }
}
} // namespace ashfen::reference
