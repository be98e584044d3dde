// Parameter reads for the engine's chunk snapshot.
#include "plugin/EngineSnapshot.h"

#include "plugin/Parameters.h"

#include <iterator>

namespace ashfen
{
namespace
{
// An ID missing from the layout gives a null pointer here, which load() turns into 0.
lfo::Param raw(juce::AudioProcessorValueTreeState& state, const juce::String& id)
{
    return lfo::Param(state.getRawParameterValue(id));
}

// Relaxed order is enough, since each value is used by itself and guards no other data.
float load(const lfo::Param& p)
{
    return p.source != nullptr ? p.source->load(std::memory_order_relaxed) : 0.0f;
}
} // namespace

// Looks up every parameter once by its ID. The body then fills all[] with the addresses of this
// object's own members, so the object has to be used where it was built: the all[] of a copy would
// still point into the original.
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
    // In the order of the snapshot's fields; `strike` is read by the strike detection, not here.
    const lfo::Param* named[] = {&channel, &radiate,  &level,      &circuit, &damp,   &response, &model,
                                 &shift,   &width,    &resonance,  &feedback, &osc,   &spreadMode, &spread,
                                 &dryWet,  &volume,   &limit};
    const lfo::Param* effects[] = {&dlTime, &dlSync, &dlFeedback, &dlWear, &dlFilter, &dlReturn,
                                   &rvSize, &rvDecay, &rvPitch, &rvTone, &rvReturn, &fxSolo};
    // Holds only with 17 named parameters, ten bands and 12 effects: 17 + 20 + 12 = 49. It checks
    // the counts but not the order, which has to match the case numbers in read() by hand.
    static_assert(std::size(named) == kSendField && std::size(named) + 2 * kBands + std::size(effects) == kCount);
    // This gives indices 0 to 16 to the named parameters, 17 to 26 to the sends, 27 to 36 to the
    // routes and 37 to 48 to the effects.
    int k = 0;
    for (const auto* p : named)
        all[k++] = p;
    for (int band = 0; band < kBands; ++band)
        all[k++] = &send[band];
    for (int band = 0; band < kBands; ++band)
        all[k++] = &route[band];
    for (const auto* p : effects)
        all[k++] = p;
}

namespace
{
// Parameter k of EngineSources::all into its field of the snapshot.
void read(int k, const lfo::Bank& bank, EngineSources& s, double bpm, EngineParams& p)
{
    const auto modulated = [&bank](const lfo::Param& source) { return bank.value(source); };
    const auto percent = [&bank](const lfo::Param& source) { return bank.value(source) / 100.0f; };
    // Uses the slot as it stands, without a lookup. findMoving() has to have passed the parameter
    // through bank.value() first, which is why fillParams() calls it before the full read.
    const auto latched = [&bank](const lfo::Param& source) { return bank.glide.current(source.slot); };
    const auto on = [](const lfo::Param& source) { return load(source) > 0.5f; };

    // These come to 27 and 37, so k = 30 is route[3] and k = 40 is dlWear.
    constexpr int kRouteField = EngineSources::kSendField + kBands;
    constexpr int kEffectsField = kRouteField + kBands;
    if (k >= EngineSources::kSendField && k < kRouteField)
    {
        p.send[k - EngineSources::kSendField] = percent(s.send[k - EngineSources::kSendField]);
        return;
    }
    if (k >= kRouteField && k < kEffectsField)
    {
        p.route[k - kRouteField] = roundAway(latched(s.route[k - kRouteField]));
        return;
    }
    switch (k)
    {
    // Moves a value counted from 1 to one counted from 0 and does not round it here, so 2.5
    // becomes 1.5.
    case 0: p.channel = modulated(s.channel) - 1.0f; break;
    case 1: p.radiate = percent(s.radiate); break;
    case 2: p.level = percent(s.level); break;
    case 3: p.circuit = roundAway(latched(s.circuit)); break;
    case 4: p.damp = percent(s.damp); break;
    case 5: p.response = percent(s.response); break;
    case 6: p.model = roundAway(latched(s.model)); break;
    case 7: p.shift = modulated(s.shift); break;
    case 8: p.width = percent(s.width); break;
    case 9: p.resonance = percent(s.resonance); break;
    case 10: p.feedback = percent(s.feedback); break;
    case 11: p.osc = latched(s.osc) > 0.5f; break;
    case 12: p.spreadMode = roundAway(latched(s.spreadMode)); break;
    case 13: p.spread = percent(s.spread); break;
    case 14: p.dryWet = percent(s.dryWet); break;
    case 15: p.volume = modulated(s.volume); break;
    case 16: p.limit = on(s.limit); break;
    // Both parameters feed one field, so either index brings it up to date when only one of them
    // is linked to an LFO.
    case kEffectsField:     // dlTime
    case kEffectsField + 1: // dlSync
    {
        const float knob = modulated(s.dlTime);
        const bool sync = on(s.dlSync);
        // The delay time is worked out again only when knob, sync or tempo differs from the last
        // time, so the second of the two cases in a full fill reuses the first one's result.
        // delayKnob starts as NAN, which equals nothing, and the negated test therefore makes the
        // first call compute.
        if (!(knob == s.delayKnob) || sync != s.delaySync || bpm != s.delayBpm)
        {
            s.delayKnob = knob;
            s.delaySync = sync;
            s.delayBpm = bpm;
            s.delayTime = delaySeconds(knob, sync, bpm);
        }
        p.delayTime = s.delayTime;
        break;
    }
    case kEffectsField + 2: p.delayFeedback = percent(s.dlFeedback); break;
    case kEffectsField + 3: p.delayWear = percent(s.dlWear); break;
    case kEffectsField + 4: p.delayFilter = percent(s.dlFilter); break;
    case kEffectsField + 5: p.delayReturn = percent(s.dlReturn); break;
    case kEffectsField + 6: p.reverbSize = percent(s.rvSize); break;
    case kEffectsField + 7: p.reverbDecay = percent(s.rvDecay); break;
    // Rounded after modulation, unlike the latched choices above, so an LFO or a glide moves the
    // pitch in steps.
    case kEffectsField + 8: p.reverbPitch = roundAway(modulated(s.rvPitch)); break;
    case kEffectsField + 9: p.reverbTone = percent(s.rvTone); break;
    case kEffectsField + 10: p.reverbReturn = percent(s.rvReturn); break;
    case kEffectsField + 11: p.fxSolo = on(s.fxSolo); break;
    default: break;
    }
}

// Whether the snapshot filled last still holds but for its linked fields: see EngineSources::last.
bool stillHolds(const lfo::Bank& bank, const EngineSources& s, double bpm)
{
    // Each test covers one way the saved snapshot can go stale: nothing saved yet, other links, a
    // moving glide, another tempo, or glide lists that no longer match the raw list. Linked
    // parameters are not tested, as the caller reads them again anyway.
    if (!s.lastValid || bank.activeLinkVersion() != s.lastLinks || !bank.glide.unchanged() || bpm != s.lastBpm
        || s.rawGeneration != bank.glide.listsGeneration())
        return false;
    // The glide knows nothing of these parameters, so they are compared by value. Written as a
    // negated equality, the test also counts a NaN as changed.
    for (int k = 0; k < s.rawCount; ++k)
        if (!(load(*s.rawReads[k]) == s.rawSeen[k]))
            return false;
    return true;
}

// The parameters outside the glide's lists, read raw, so they can move while the glide stands
// still; and those linked to an LFO, which move with it.
void findMoving(const lfo::Bank& bank, EngineSources& s)
{
    // Both lists are rebuilt from empty. A parameter can land in both, and then a change of its
    // raw value still forces a full fill.
    s.rawCount = s.linkedCount = 0;
    for (int k = 0; k < EngineSources::kCount; ++k)
    {
        const auto& p = *s.all[k];
        if (p.source == nullptr)
            continue; // a parameter the layout does not have reads as 0
        bank.value(p); // finds its place in the glide's lists and the link table
        // After the lookup, a null slot value means that the glide does not carry this parameter.
        if (p.slot.value == nullptr)
            s.rawReads[s.rawCount++] = &p;
        // Keeps the index rather than the pointer, because read() chooses the target field by
        // index.
        if (p.link >= 0)
            s.linked[s.linkedCount++] = k;
    }
    // These two record what the lists were built from; stillHolds() and fillParams() compare them
    // to tell when to build them again.
    s.rawGeneration = bank.glide.listsGeneration();
    s.lastLinks = bank.activeLinkVersion();
}
} // namespace

void fillParams(const lfo::Bank& bank, EngineSources& s, double bpm, EngineParams& p)
{
    if (stillHolds(bank, s, bpm))
    {
        // Refreshes the linked fields in the saved snapshot itself and then copies it whole, so
        // `last` stays complete for the next chunk.
        for (int k = 0; k < s.linkedCount; ++k)
            read(s.linked[k], bank, s, bpm, s.last);
        p = s.last;
        // The fades have no index in all[], so read() does not touch them and both paths fetch
        // them here from the glide.
        p.fadeFrom = bank.glide.fadeFrom();
        p.fadeTo = bank.glide.fadeTo();
        return;
    }

    // The raw values are noted before they are read: one that moves in between differs at the
    // next chunk's test, which then fills in full again.
    if (!s.lastValid || s.rawGeneration != bank.glide.listsGeneration() || s.lastLinks != bank.activeLinkVersion())
        findMoving(bank, s);
    for (int k = 0; k < s.rawCount; ++k)
        s.rawSeen[k] = load(*s.rawReads[k]);

    // Cleared before the snapshot is saved, so the short path above also hands out a hit of 0 and
    // never repeats an old strike.
    p.hit = 0.0f;
    for (int k = 0; k < EngineSources::kCount; ++k)
        read(k, bank, s, bpm, p);
    p.fadeFrom = bank.glide.fadeFrom();
    p.fadeTo = bank.glide.fadeTo();

    // Saved only once every field is in. The link version and list generation were already noted
    // by findMoving(), which leaves just the tempo to record.
    s.last = p;
    s.lastBpm = bpm;
    s.lastValid = true;
}
} // namespace ashfen
