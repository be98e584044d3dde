// Text typed into a knob's value field (or a host's own parameter text box), through the parameter's
// text-to-value: the first byte picks one of the 70 parameters, the rest is the text. Whatever is
// typed must give a finite normalised value in 0..1; the knob then sets it, and the parameter and
// the audio that follows stay finite and in range.
#include "fuzz/FuzzSupport.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto& p = ashfen::fuzz::processor();
    if (size < 1)
        return 0;
    const auto& all = p.getParameters();
    auto* parameter = dynamic_cast<juce::RangedAudioParameter*>(all[(int)(data[0] % (unsigned)all.size())]);
    if (parameter == nullptr)
        std::abort();
    // A text field holds Unicode text; the knob trims it and ignores an empty entry.
    juce::String typed;
    if (!ashfen::fuzz::textFrom(data + 1, size - 1, typed))
        return 0;
    const auto text = typed.trim();
    if (text.isEmpty())
        return 0;

    const float normalised = parameter->getValueForText(text);
    if (!std::isfinite(normalised) || normalised < 0.0f || normalised > 1.0f)
        std::abort();

    // As the knob commits it: clamped, in the parameter's own units, one complete gesture.
    const float value = parameter->convertFrom0to1(juce::jlimit(0.0f, 1.0f, normalised));
    const auto& range = parameter->getNormalisableRange();
    if (!std::isfinite(value) || value < range.start || value > range.end)
        std::abort();
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
    parameter->endChangeGesture();
    const float now = parameter->getValue();
    if (!std::isfinite(now) || now < 0.0f || now > 1.0f)
        std::abort();
    ashfen::fuzz::processOnce(p);
    return 0;
}
