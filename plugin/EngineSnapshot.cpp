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
}

void fillParams(const lfo::Bank& bank, const EngineSources& s, double bpm, EngineParams& p)
{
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
    p.delayTime = delaySeconds(modulated(s.dlTime), on(s.dlSync), bpm);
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
}
} // namespace ashfen
