// Text typed into a knob (or a host's parameter box) through every parameter's text-to-value: a
// number in the parameter's own units reads as before, and no text, however odd, gives anything
// but a finite normalised value in 0..1. "nan" used to read as not-a-number, which the knob's clamp
// let through into the parameter; a long exponent overflowed the framework's reader.
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
struct TypedText : ::testing::Test
{
    AshfenProcessor processor;

    juce::RangedAudioParameter& parameter(const char* id)
    {
        auto* p = processor.parameters.getParameter(id);
        EXPECT_NE(p, nullptr) << id;
        return *p;
    }
};

TEST_F(TypedText, NumbersReadInTheParametersOwnUnits)
{
    struct Case
    {
        const char* id;
        const char* text;
        float value; // in the parameter's own units, before the range's clamp
    };
    const Case cases[] = {
        {"volume", "-12.5 db", -12.5f}, {"volume", "+3.5 drive", 3.5f}, {"radiate", "75", 75.0f},
        {"shift", "-1.5 st", -1.5f},    {"lfo1Rate", "0.3400000", 0.34f}, {"lfo2Depth", "-.75", -0.75f},
        {"dlFilter", "1e1", 10.0f},     {"level", "  2.5e+1x", 25.0f},  {"spread", "+40", 40.0f},
        {"channel", "411 hz", 10.0f},   {"level", "abc", 0.0f},         {"dlTime", "5e-1 s", 0.5f},
    };
    for (const auto& c : cases)
    {
        auto& p = parameter(c.id);
        EXPECT_FLOAT_EQ(p.getValueForText(c.text), p.convertTo0to1(c.value)) << c.id << " \"" << c.text << "\"";
    }
}

TEST_F(TypedText, NoTextLeavesTheRange)
{
    const char* const hostile[] = {
        "nan", "NaN db", "-nan", "+NAN st", "inf", "-inf", "Infinity", "1e-4444444444", "-4e99999999999",
        "1e309", "-1e309", "99999999999999999999999999999999999999999", "0x1p99", "-", ".", "e5", "--5",
    };
    for (auto* p : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p);
        ASSERT_NE(ranged, nullptr);
        for (const auto* text : hostile)
        {
            const float v = ranged->getValueForText(text);
            EXPECT_TRUE(std::isfinite(v) && v >= 0.0f && v <= 1.0f)
                << ranged->getParameterID() << " \"" << text << "\" gave " << v;
        }
    }
    // The extremes clamp to the ends, a non-number reads 0 like any word.
    auto& volume = parameter("volume");
    EXPECT_EQ(volume.getValueForText("inf"), 1.0f);
    EXPECT_EQ(volume.getValueForText("-1e309"), 0.0f);
    EXPECT_EQ(volume.getValueForText("nan"), volume.convertTo0to1(0.0f));
    EXPECT_EQ(volume.getValueForText("1e-4444444444"), volume.convertTo0to1(0.0f));
}
} // namespace
