// Parameter reads for the engine's chunk snapshot.
#include "plugin/EngineSnapshot.h"

#include "plugin/Parameters.h"

namespace ashfen
{
namespace
{
lfo::Param raw(juce::AudioProcessorValueTreeState& state, const juce::String& id)
{
    return lfo::Param(state.getRawParameterValue(id));
}

float load(const lfo::Param& p)
{
    return p.source != nullptr ? p.source->load(std::memory_order_relaxed) : 0.0f;
}
} // namespace

EngineSources::EngineSources(juce::AudioProcessorValueTreeState& state)
    : channel(raw(state, "channel")), radiate(raw(state, "radiate")), level(raw(state, "level")),
      strike(raw(state, "strike")), circuit(raw(state, "circuit")), damp(raw(state, "damp")),
      response(raw(state, "response")), model(raw(state, "model")), shift(raw(state, "shift")),
      width(raw(state, "width")), resonance(raw(state, "resonance")), feedback(raw(state, "feedback")),
      osc(raw(state, "osc")), spreadMode(raw(state, "spreadMode")), spread(raw(state, "spread")),
      dryWet(raw(state, "dryWet")), volume(raw(state, "volume")), limit(raw(state, "limit")),
      dlTime(raw(state, "dlTime")), dlSync(raw(state, "dlSync")), dlFeedback(raw(state, "dlFeedback")),
      dlWear(raw(state, "dlWear")), dlFilter(raw(state, "dlFilter")), dlReturn(raw(state, "dlReturn")),
      rvSize(raw(state, "rvSize")), rvDecay(raw(state, "rvDecay")), rvPitch(raw(state, "rvPitch")),
      rvTone(raw(state, "rvTone")), rvReturn(raw(state, "rvReturn")), fxSolo(raw(state, "fxSolo"))
{
    for (int band = 0; band < kBands; ++band)
    {
        send[band] = raw(state, id::send(band));
        route[band] = raw(state, id::route(band));
    }
    const lfo::Param* named[] = {&channel, &radiate, &level, &strike, &circuit, &damp, &response, &model,
                                 &shift, &width, &resonance, &feedback, &osc, &spreadMode, &spread, &dryWet,
                                 &volume, &limit, &dlTime, &dlSync, &dlFeedback, &dlWear, &dlFilter, &dlReturn,
                                 &rvSize, &rvDecay, &rvPitch, &rvTone, &rvReturn, &fxSolo};
    static_assert(sizeof(named) / sizeof(named[0]) + 2 * kBands == kCount);
    int k = 0;
    for (const auto* p : named)
        all[k++] = p;
    for (int band = 0; band < kBands; ++band)
    {
        all[k++] = &send[band];
        all[k++] = &route[band];
    }
}

namespace
{
// Whether the snapshot filled last still holds: see EngineSources::last.
bool stillHolds(const lfo::Bank& bank, const EngineSources& s, double bpm)
{
    if (!s.lastValid || bank.activeLinkCount() != 0 || bank.activeLinkVersion() != s.lastLinks
        || !bank.glide.unchanged() || bpm != s.lastBpm || s.rawGeneration != bank.glide.listsGeneration())
        return false;
    for (int k = 0; k < s.rawCount; ++k)
        if (!(load(*s.rawReads[k]) == s.rawSeen[k]))
            return false;
    return true;
}

// The parameters outside the glide's lists: read raw, so they can move while the glide stands still.
void findRaw(const lfo::Bank& bank, EngineSources& s)
{
    s.rawCount = 0;
    for (const auto* p : s.all)
    {
        if (p->source == nullptr)
            continue; // a parameter the layout does not have reads as 0
        bank.glide.current(p->slot); // finds its place in the lists
        if (p->slot.value == nullptr)
            s.rawReads[s.rawCount++] = p;
    }
    s.rawGeneration = bank.glide.listsGeneration();
}
} // namespace

void fillParams(const lfo::Bank& bank, EngineSources& s, double bpm, EngineParams& p)
{
    if (stillHolds(bank, s, bpm))
    {
        p = s.last;
        p.fadeFrom = bank.glide.fadeFrom();
        p.fadeTo = bank.glide.fadeTo();
        return;
    }
    // The raw values are noted before they are read: one that moves in between differs at the
    // next chunk's test, which then fills in full again.
    if (s.rawGeneration != bank.glide.listsGeneration() || !s.lastValid)
        findRaw(bank, s);
    for (int k = 0; k < s.rawCount; ++k)
        s.rawSeen[k] = load(*s.rawReads[k]);

    const auto modulated = [&bank](const lfo::Param& source) { return bank.value(source); };
    const auto percent = [&bank](const lfo::Param& source) { return bank.value(source) / 100.0f; };
    const auto latched = [&bank](const lfo::Param& source) { return bank.glide.current(source.slot); };
    const auto on = [](const lfo::Param& source) { return load(source) > 0.5f; };

    p.channel = modulated(s.channel) - 1.0f;
    p.radiate = percent(s.radiate);
    p.level = percent(s.level);
    p.hit = 0.0f;
    p.circuit = roundAway(latched(s.circuit));
    p.damp = percent(s.damp);
    p.response = percent(s.response);
    p.model = roundAway(latched(s.model));
    p.shift = modulated(s.shift);
    p.width = percent(s.width);
    p.resonance = percent(s.resonance);
    p.feedback = percent(s.feedback);
    p.osc = latched(s.osc) > 0.5f;
    p.spreadMode = roundAway(latched(s.spreadMode));
    p.spread = percent(s.spread);
    p.dryWet = percent(s.dryWet);
    p.volume = modulated(s.volume);
    p.limit = on(s.limit);
    for (int band = 0; band < kBands; ++band)
        p.send[band] = percent(s.send[band]);
    for (int band = 0; band < kBands; ++band)
        p.route[band] = roundAway(latched(s.route[band]));
    const float delayKnob = modulated(s.dlTime);
    const bool delaySync = on(s.dlSync);
    if (!(delayKnob == s.delayKnob) || delaySync != s.delaySync || bpm != s.delayBpm)
    {
        s.delayKnob = delayKnob;
        s.delaySync = delaySync;
        s.delayBpm = bpm;
        s.delayTime = delaySeconds(delayKnob, delaySync, bpm);
    }
    p.delayTime = s.delayTime;
    p.delayFeedback = percent(s.dlFeedback);
    p.delayWear = percent(s.dlWear);
    p.delayFilter = percent(s.dlFilter);
    p.delayReturn = percent(s.dlReturn);
    p.reverbSize = percent(s.rvSize);
    p.reverbDecay = percent(s.rvDecay);
    p.reverbPitch = roundAway(modulated(s.rvPitch));
    p.reverbTone = percent(s.rvTone);
    p.reverbReturn = percent(s.rvReturn);
    p.fadeFrom = bank.glide.fadeFrom();
    p.fadeTo = bank.glide.fadeTo();
    p.fxSolo = on(s.fxSolo);

    s.last = p;
    s.lastBpm = bpm;
    s.lastLinks = bank.activeLinkVersion();
    s.lastValid = true;
}
} // namespace ashfen
