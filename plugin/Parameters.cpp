#include "plugin/Parameters.h"

#include "kit/NumberText.h"

#include <cmath>

namespace ashfen::params
{
namespace
{
constexpr float kBandCentres[kNumBands] = {29, 61, 115, 218, 411, 777, 1500, 2800, 5200, 11000};
const char* const kBandLabels[kNumBands] = {"29 hz",  "61 hz",   "115 hz",  "218 hz",  "411 hz",
                                            "777 hz", "1.5 khz", "2.8 khz", "5.2 khz", "11 khz"};
const char* const kBandShortLabels[kNumBands] = {"29",  "61",   "115",  "218",  "411",
                                                 "777", "1.5k", "2.8k", "5.2k", "11k"};
const char* const kLfoLabels[kNumLfos] = {"1a", "2a", "1b", "2b"};

// Nearest whole number, an exact half going to the even neighbour.
int nearest(float x) { return (int)std::nearbyint(x); }
// Nearest whole number, an exact half going away from zero.
float away(float x) { return std::round(x); }

juce::String signedWhole(int a) { return (a > 0 ? "+" : "") + juce::String(a); }

// How far (in ulps of the normalised value, each way) a skewed range looks for a normalised value
// that maps back to the value it came from. The framework's float conversions miss by one or two.
constexpr int kRoundTripUlps = 8;

// A skewed range whose value → normalised → value trip lands on the same float. The framework's
// single-precision conversions (pow one way, exp(log / skew) back) miss by an ulp for about one
// value in seven, so a host that saved such a value reloads its neighbour and the next save
// differs. Both directions first compute exactly as the plain skewed range does, so every value
// that already came back (the default 0 among them) keeps its normalised value and a fresh state
// writes what it always wrote; for the others the nearest normalised float within a few ulps that
// maps back to the same value is taken.
juce::NormalisableRange<float> skewedRange(float start, float end, float skew)
{
    const juce::NormalisableRange<float> plain(start, end, 0.0f, skew);
    const auto from0to1 = [plain](float, float, float proportion) { return plain.convertFrom0to1(proportion); };
    const auto to0to1 = [plain](float, float, float v)
    {
        const float n = plain.convertTo0to1(v);
        if (plain.convertFrom0to1(n) == v)
            return n;
        float above = n, below = n;
        for (int i = 0; i < kRoundTripUlps; ++i)
        {
            above = std::nextafter(above, 2.0f);
            if (above <= 1.0f && plain.convertFrom0to1(above) == v)
                return above;
            below = std::nextafter(below, -1.0f);
            if (below >= 0.0f && plain.convertFrom0to1(below) == v)
                return below;
        }
        return n; // a value no normalised float reaches (out of range, or between two images)
    };
    juce::NormalisableRange<float> range(start, end, from0to1, to0to1);
    range.skew = skew; // for readers of the range; the two functions do the mapping
    return range;
}

using Attributes = juce::AudioParameterFloatAttributes;
using TextFn = juce::String (*)(float);

std::unique_ptr<juce::AudioParameterFloat> makeFloat(const juce::String& pid, const juce::String& name,
                                                     juce::NormalisableRange<float> range, float def,
                                                     TextFn text, int version = 1)
{
    // Typed text reads its leading number in the parameter's own units, as the framework's default
    // does, but without the framework's overflow on a long exponent; "nan" reads 0 like any word, so
    // no text gives a value outside the range (infinity clamps to its end).
    auto attributes = Attributes().withValueFromStringFunction(
        [](const juce::String& typed) { return static_cast<float>(mirva::leadingNumber(typed)); });
    if (text != nullptr)
        attributes = attributes.withStringFromValueFunction([text](float v, int) { return text(v); });
    return std::make_unique<juce::AudioParameterFloat>(juce::ParameterID{pid, version}, name, range, def,
                                                       attributes);
}

std::unique_ptr<juce::AudioParameterFloat> makePercent(const juce::String& pid, const juce::String& name,
                                                       float def)
{
    return makeFloat(pid, name, {0.0f, 100.0f}, def, percentText);
}

std::unique_ptr<juce::AudioParameterChoice> makeChoice(const juce::String& pid, const juce::String& name,
                                                       const juce::StringArray& choices, int def)
{
    return std::make_unique<juce::AudioParameterChoice>(juce::ParameterID{pid, 1}, name, choices, def);
}

std::unique_ptr<juce::AudioParameterBool> makeBool(const juce::String& pid, const juce::String& name, bool def,
                                                   int version = 1)
{
    return std::make_unique<juce::AudioParameterBool>(juce::ParameterID{pid, version}, name, def);
}
} // namespace

juce::String percentText(float v) { return juce::String(nearest(v)); }

juce::String channelText(float v) { return kBandLabels[juce::jlimit(1, 10, nearest(v)) - 1]; }

juce::String shiftText(float v)
{
    const float x = away(10.0f * v) / 10.0f;
    const juce::String number =
        std::abs(x - away(x)) < 0.05f ? juce::String(nearest(x)) : juce::String(x, 1);
    return (x > 0.0f ? "+" : "") + number + " st";
}

juce::String spreadText(float v) { return signedWhole(nearest(v)); }

juce::String volumeText(float v)
{
    if (v > 0.05f)
        return "+" + juce::String(v, 1) + " drive";
    if (std::abs(v) < 0.05f)
        return "0 db";
    return juce::String(v, 1) + " db";
}

const char* const kDelayNames[11] = {"1/32", "1/16 t", "1/16", "1/8 t", "1/16 d", "1/8",
                                     "1/4 t", "1/8 d", "1/4",  "1/4 d", "1/2"};

juce::String delayTimeText(float v)
{
    const float c = juce::jlimit(0.0f, 1.0f, v);
    const float t = 0.02f * std::pow(100.0f, c);
    if (t < 1.0f)
        return juce::String(nearest(1000.0f * t)) + " ms";
    return juce::String(t, 2) + " s";
}

juce::String delayFilterText(float v)
{
    if (std::abs(v) < 2.0f)
        return "off";
    const bool lowPass = v <= -2.0f;
    const float f = lowPass ? 18000.0f * std::pow(0.008333334f, -v / 100.0f) : 20.0f * std::pow(200.0f, v / 100.0f);
    const juce::String freq = f >= 1000.0f ? juce::String(f / 1000.0f, 1) + "k" : juce::String(nearest(f));
    return (lowPass ? "lp " : "hp ") + freq;
}

juce::String decayText(float v)
{
    const float t = 0.12f * std::pow(250.0f, v / 100.0f);
    if (t < 10.0f)
        return juce::String(t, 1) + " s";
    return juce::String(nearest(t)) + " s";
}

juce::String pitchText(float v) { return signedWhole(nearest(v)) + " st"; }

juce::String bandText(int band, float shift, bool withUnit)
{
    band = juce::jlimit(0, kNumBands - 1, band);
    if (std::abs(shift) < 0.05f)
        return withUnit ? kBandLabels[band] : kBandShortLabels[band];

    const float f = kBandCentres[band] * std::pow(2.0f, shift / 12.0f);
    if (f >= 9950.0f)
        return juce::String(nearest(f / 1000.0f)) + (withUnit ? " khz" : "k");
    if (f >= 995.0f)
        return juce::String(away(f / 100.0f) / 10.0f, 1) + (withUnit ? " khz" : "k");
    const int n = f >= 99.5f ? nearest(f / 10.0f) * 10 : nearest(f);
    return juce::String(n) + (withUnit ? " hz" : "");
}

juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    layout.add(makeFloat("channel", "channel", {1.0f, 10.0f}, 5.0f, channelText));
    layout.add(makePercent("radiate", "scope", 40.0f));
    layout.add(makePercent("level", "level", 60.0f));
    layout.add(makePercent("strike", "excite", 70.0f));
    layout.add(makeChoice("circuit", "circuit", {"vca", "both", "filter"}, 1));
    layout.add(makePercent("damp", "dampen", 45.0f));
    layout.add(makePercent("response", "response", 25.0f));
    layout.add(makeChoice("model", "gate model", {"a", "b"}, 0));
    layout.add(makeFloat("shift", "shift", {-12.0f, 12.0f}, 0.0f, shiftText));
    layout.add(makePercent("width", "width", 50.0f));
    layout.add(makePercent("resonance", "resonance", 35.0f));
    layout.add(makePercent("feedback", "feedback", 0.0f));
    layout.add(makeBool("osc", "osc", false));
    layout.add(makeChoice("spreadMode", "spread mode", {"odd / even", "low to high", "scattered"}, 0));
    layout.add(makeFloat("spread", "spread", {-100.0f, 100.0f}, 0.0f, spreadText));
    layout.add(makePercent("dryWet", "dry/wet", 100.0f));
    layout.add(makeFloat("volume", "volume", skewedRange(-36.0f, 6.0f, 1.6f), 0.0f, volumeText));
    layout.add(makeBool("limit", "limit", true));

    for (int band = 0; band < kNumBands; ++band)
    {
        const juce::String n(band + 1);
        layout.add(makePercent(id::send(band), "band " + n + " send", 0.0f));
        layout.add(makeChoice(id::route(band), "band " + n + " route", {"none", "delay", "reverb", "both"}, 0));
    }

    layout.add(makeFloat("dlTime", "delay time", {0.0f, 1.0f}, 0.6f, delayTimeText));
    layout.add(makeBool("dlSync", "delay sync", false));
    layout.add(makePercent("dlFeedback", "delay feedback", 45.0f));
    layout.add(makePercent("dlWear", "delay wear", 30.0f));
    layout.add(makeFloat("dlFilter", "delay filter", {-100.0f, 100.0f}, 0.0f, delayFilterText));
    layout.add(makePercent("dlReturn", "delay return", 70.0f));
    layout.add(makePercent("rvSize", "reverb size", 60.0f));
    layout.add(makeFloat("rvDecay", "reverb decay", {0.0f, 100.0f}, 50.0f, decayText));
    layout.add(makeFloat("rvPitch", "reverb pitch", {-12.0f, 12.0f, 1.0f}, 0.0f, pitchText));
    layout.add(makePercent("rvTone", "reverb tone", 40.0f));
    layout.add(makePercent("rvReturn", "reverb return", 55.0f));
    layout.add(makeBool("fxSolo", "fx solo", false));

    for (int n = 1; n <= kNumLfos; ++n)
    {
        const juce::String pid = "lfo" + juce::String(n);
        const juce::String name = "LFO " + juce::String(kLfoLabels[n - 1]) + " ";
        layout.add(makeFloat(pid + "Shape", name + "Shape", {0.0f, 1.0f}, 0.0f, nullptr, 0));
        layout.add(makeFloat(pid + "Rate", name + "Rate", {0.0f, 1.0f}, n == 1 ? 0.34f : 0.45f, nullptr, 0));
        layout.add(makeBool(pid + "Sync", name + "Sync", false, 0));
        layout.add(makeFloat(pid + "Depth", name + "Depth", {-1.0f, 1.0f}, 0.5f, nullptr, 0));
    }
    for (int n = 1; n <= kNumLfos; ++n)
        layout.add(makeBool("lfo" + juce::String(n) + "Uni",
                            "LFO " + juce::String(kLfoLabels[n - 1]) + " Unipolar", false, 0));

    return layout;
}
} // namespace ashfen::params

namespace ashfen::id
{
juce::String send(int band) { return "send" + juce::String(band + 1); }
juce::String route(int band) { return "route" + juce::String(band + 1); }
} // namespace ashfen::id
