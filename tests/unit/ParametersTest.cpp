// The parameter layout and value texts, checked against an independent table of what hosts must see.
#include "plugin/Parameters.h"
#include "plugin/PluginProcessor.h"
#include "support/ParameterTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
using ashfen::testing::Kind;

// GoogleTest builds a new fixture for each TEST_F, so every layout test starts from a freshly
// constructed processor at its defaults, and a value set in one test cannot leak into another.
struct LayoutTest : ::testing::Test
{
    AshfenProcessor processor;
    // This reference is bound from processor, so it must stay declared after it: members are
    // initialised in declaration order.
    const juce::Array<juce::AudioProcessorParameter*>& params = processor.getParameters();
};

// Entries are compared by index and not looked up by id, so moving a parameter fails the test even
// when its own properties are unchanged.
TEST_F(LayoutTest, MatchesTheTableInOrder)
{
    const auto expected = ashfen::testing::expectedParameters();
    // Both sizes are asserted before the loop because it indexes the table and the parameter list
    // up to 69.
    ASSERT_EQ(expected.size(), 70u);
    ASSERT_EQ(params.size(), 70);

    for (int i = 0; i < 70; ++i)
    {
        const auto& e = expected[(size_t)i];
        SCOPED_TRACE(e.id);
        auto* p = dynamic_cast<juce::RangedAudioParameter*>(params[i]);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->getParameterID().toStdString(), e.id);
        EXPECT_EQ(p->getName(100).toStdString(), e.name);
        // The hint depends on position: index 49 expects 1 and index 50 expects 0, so a parameter
        // inserted among the first fifty pushes another across the boundary.
        EXPECT_EQ(p->getVersionHint(), i < 50 ? 1 : 0);
        // The label stays empty because the unit is already part of the value text, as in "0 db";
        // a label would give hosts a second one.
        EXPECT_EQ(p->getLabel(), juce::String());
        const auto& range = p->getNormalisableRange();
        EXPECT_FLOAT_EQ(range.start, e.min);
        EXPECT_FLOAT_EQ(range.end, e.max);
        // The table's interval counts for Float entries only; switches and choices must step by 1
        // whatever the table holds.
        EXPECT_FLOAT_EQ(range.interval, e.kind == Kind::Float ? e.interval : 1.0f);
        EXPECT_FLOAT_EQ(range.skew, e.skew);
        // The default is stored normalised, so it is converted to plain units before it meets the
        // table's value.
        EXPECT_FLOAT_EQ(p->convertFrom0to1(p->getDefaultValue()), e.def);
        // Nothing has been set on this processor, so its current text is also the text of the
        // default.
        EXPECT_EQ(p->getCurrentValueAsText().toStdString(), e.defaultText);

        switch (e.kind)
        {
        case Kind::Float: EXPECT_NE(dynamic_cast<juce::AudioParameterFloat*>(p), nullptr); break;
        case Kind::Bool: EXPECT_NE(dynamic_cast<juce::AudioParameterBool*>(p), nullptr); break;
        case Kind::Choice:
        {
            auto* c = dynamic_cast<juce::AudioParameterChoice*>(p);
            ASSERT_NE(c, nullptr);
            // A differing count ends the test here, before the loop could index past the end of
            // the expected choices.
            ASSERT_EQ(c->choices.size(), (int)e.choices.size());
            for (int k = 0; k < c->choices.size(); ++k)
                EXPECT_EQ(c->choices[k].toStdString(), e.choices[(size_t)k]);
            break;
        }
        }
    }
}

TEST_F(LayoutTest, RvPitchStoresWholeSemitones)
{
    auto* p = processor.parameters.getParameter("rvPitch");
    // The setter takes a normalised value while the raw value is read in plain units, so 3.4 goes
    // in converted and must read back as 3.
    p->setValueNotifyingHost(p->convertTo0to1(3.4f));
    EXPECT_FLOAT_EQ(processor.parameters.getRawParameterValue("rvPitch")->load(), 3.0f);
}

// Every value a skewed parameter can hold (the image of some normalised value) must come back from
// value → normalised → value as the same float, or a saved state reloads a neighbouring value and
// the next save differs. The plain framework range misses for about one value in seven.
TEST_F(LayoutTest, SkewedRangesGiveEveryValueBackExactly)
{
    // Counts the ranges really swept; without the check after the loop, a layout with no skewed
    // range would pass having tested nothing.
    int skewed = 0;
    for (auto* param : params)
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*>(param);
        const auto& range = p->getNormalisableRange();
        if (range.skew == 1.0f)
            continue;
        ++skewed;
        SCOPED_TRACE(p->getParameterID().toStdString());
        // Built from the same four numbers but without any conversion functions the parameter's
        // own range may carry, this is the baseline for the comparisons below.
        const juce::NormalisableRange<float> plain(range.start, range.end, range.interval, range.skew);

        std::vector<float> normalised;
        constexpr int kSteps = 400000;
        // An even grid of 400001 points; the random draws that follow reach floats between them,
        // and the fixed seed repeats the same draws on each run.
        for (int i = 0; i <= kSteps; ++i)
            normalised.push_back((float)i / (float)kSteps);
        std::mt19937 random(1729);
        for (int i = 0; i < 100000; ++i)
            normalised.push_back(std::uniform_real_distribution<float>(0.0f, 1.0f)(random));
        // Adds both ends and the closest float inside each, where a skewed curve is most prone to
        // rounding trouble.
        for (float edge : {0.0f, 1.0f, std::nextafter(0.0f, 1.0f), std::nextafter(1.0f, 0.0f)})
            normalised.push_back(edge);

        int misses = 0, plainMisses = 0, changed = 0, unlike = 0;
        for (float n : normalised)
        {
            const float v = p->convertFrom0to1(n);
            if (v != plain.convertFrom0to1(n))
                ++unlike; // value from normalised is the framework's, unchanged
            const float back = p->convertTo0to1(v);
            // The check compares plain values, not back with n: several neighbouring normalised
            // values can round to the same v, and any of them is a correct answer.
            if (p->convertFrom0to1(back) != v)
                ++misses;
            // The parameter may differ from the plain range only where that range fails the round
            // trip; where it succeeds, a different normalised value counts as changed.
            const float plainBack = plain.convertTo0to1(v);
            if (plain.convertFrom0to1(plainBack) != v)
                ++plainMisses;
            else if (back != plainBack)
                ++changed; // a value the plain range already gave back keeps its normalised value
            // The framework's skew convention: minimum + (maximum − minimum)·p^(1/skew).
            const double theory = range.start + (range.end - range.start) * std::pow((double)n, 1.0 / range.skew);
            // The tolerance scales with the range: volume spans −36 to 6, so 42 · 1e-5 allows
            // about 0.0004. ASSERT stops at the first bad point instead of reporting up to half a
            // million.
            ASSERT_NEAR(v, theory, 1e-5 * (range.end - range.start)) << n;
        }
        EXPECT_EQ(misses, 0) << "of " << normalised.size() << " values (the plain range misses " << plainMisses << ")";
        EXPECT_EQ(changed, 0);
        EXPECT_EQ(unlike, 0);
        EXPECT_GT(plainMisses, 0) << "the sweep no longer shows the framework's miss";
    }
    EXPECT_EQ(skewed, 1) << "volume is the one skewed range";

    auto* volume = processor.parameters.getParameter("volume");
    // Zero lies inside the range, not at an end, so it passes through the skew curve and could
    // come back as a tiny non-zero number; hence the exact comparison.
    EXPECT_EQ(volume->convertFrom0to1(volume->getDefaultValue()), 0.0f) << "the default stays exactly 0";
    EXPECT_EQ(volume->convertTo0to1(-36.0f), 0.0f);
    EXPECT_EQ(volume->convertTo0to1(6.0f), 1.0f);
    EXPECT_EQ(volume->convertTo0to1(-100.0f), 0.0f) << "held to the range";
    EXPECT_EQ(volume->convertTo0to1(100.0f), 1.0f);
}

// The value the host torture test found (seed 824181514: −15.07748032 came back as −15.07748222) and
// its neighbours the plain range misses: saved, restored into a fresh instance and saved again, each
// comes back bit for bit and the two saves are byte-identical.
TEST(SkewedState, MissedValuesSurviveSaveAndRestore)
{
    AshfenProcessor a;
    auto* volume = a.parameters.getParameter("volume");
    const auto& range = volume->getNormalisableRange();
    const juce::NormalisableRange<float> plain(range.start, range.end, range.interval, range.skew);

    // Normalised values near the found one whose image the plain range does not give back.
    std::vector<float> missed;
    // Starts at the found value and climbs one float at a time until eight misses are collected.
    // At roughly one miss in seven that takes some 56 steps, so the cap of 2000 only stops a
    // search that finds none.
    float n = plain.convertTo0to1(-15.07748032f);
    for (int i = 0; i < 2000 && missed.size() < 8; ++i, n = std::nextafter(n, 1.0f))
    {
        const float v = plain.convertFrom0to1(n);
        if (plain.convertFrom0to1(plain.convertTo0to1(v)) != v)
            missed.push_back(n);
    }
    // Also guards the access to missed[0] below and keeps the save loop from running on an empty
    // list.
    ASSERT_EQ(missed.size(), 8u);
    EXPECT_NEAR(volume->convertFrom0to1(missed[0]), -15.0774803f, 1e-4f);

    for (float m : missed)
    {
        volume->setValueNotifyingHost(m);
        const float held = a.parameters.getRawParameterValue("volume")->load();
        juce::MemoryBlock first, second;
        a.getStateInformation(first);

        // A new instance for each value, so nothing restored earlier can hide a value the state
        // failed to carry.
        AshfenProcessor b;
        b.setStateInformation(first.getData(), (int)first.getSize());
        EXPECT_EQ(b.parameters.getRawParameterValue("volume")->load(), held);
        b.getStateInformation(second);
        // The comparison covers the whole state block, so any other parameter that changed on
        // reload would fail here too.
        EXPECT_TRUE(first == second) << "volume " << held;
    }
}

// The value is in plain units, not normalised, and the text must match exactly, including sign,
// spacing and decimals.
struct TextCase
{
    const char* id;
    float value;
    const char* text;
};

class ValueText : public ::testing::TestWithParam<TextCase>
{
};

TEST_P(ValueText, FormatsThePlainValue)
{
    // Shared by all cases so the processor is built once; that works because the test only formats
    // values and never sets one.
    static AshfenProcessor processor;
    const auto c = GetParam();
    auto* p = processor.parameters.getParameter(c.id);
    ASSERT_NE(p, nullptr);
    // getText expects a normalised value, so each case also passes through the parameter's own
    // conversion; 100 is the maximum text length.
    EXPECT_EQ(p->getText(p->convertTo0to1(c.value), 100).toStdString(), c.text);
}

// The cases sit on formatting edges. Halves round to even (40.5 gives 40, 41.5 gives 42), dlFilter
// reads off at 1.9 but hp 22 at 2.0, and volume 0.04 is still "0 db" while 3.5 becomes drive.
// dlTime is geometric: 20 ms · 100^0.6 is 317 ms. The index in the test name keeps it unique,
// since ids repeat.
INSTANTIATE_TEST_SUITE_P(
    Formats, ValueText,
    ::testing::Values(TextCase{"radiate", 40.0f, "40"}, TextCase{"radiate", 40.5f, "40"},
                      TextCase{"radiate", 41.5f, "42"}, TextCase{"channel", 1.0f, "29 hz"},
                      TextCase{"channel", 5.0f, "411 hz"}, TextCase{"channel", 7.4f, "1.5 khz"},
                      TextCase{"channel", 10.0f, "11 khz"}, TextCase{"shift", -1.536f, "-1.5 st"},
                      TextCase{"shift", 0.96f, "+1 st"}, TextCase{"shift", 0.04f, "0 st"},
                      TextCase{"shift", 1.5f, "+1.5 st"}, TextCase{"shift", -12.0f, "-12 st"},
                      TextCase{"spread", 100.0f, "+100"}, TextCase{"spread", -40.0f, "-40"},
                      TextCase{"spread", 0.0f, "0"}, TextCase{"volume", 0.04f, "0 db"},
                      TextCase{"volume", -0.3f, "-0.3 db"}, TextCase{"volume", 6.0f, "+6.0 drive"},
                      TextCase{"volume", 3.5f, "+3.5 drive"}, TextCase{"volume", -12.5f, "-12.5 db"},
                      TextCase{"dlTime", 0.0f, "20 ms"}, TextCase{"dlTime", 1.0f, "2.00 s"},
                      TextCase{"dlTime", 0.6f, "317 ms"}, TextCase{"dlFilter", 1.9f, "off"},
                      TextCase{"dlFilter", -1.9f, "off"}, TextCase{"dlFilter", -100.0f, "lp 150"},
                      TextCase{"dlFilter", 100.0f, "hp 4.0k"}, TextCase{"dlFilter", -30.0f, "lp 4.3k"},
                      TextCase{"dlFilter", 2.1f, "hp 22"}, TextCase{"dlFilter", -2.1f, "lp 16.3k"},
                      TextCase{"dlFilter", 2.0f, "hp 22"}, TextCase{"dlFilter", -2.0f, "lp 16.4k"},
                      TextCase{"rvDecay", 0.0f, "0.1 s"}, TextCase{"rvDecay", 100.0f, "30 s"},
                      TextCase{"rvDecay", 50.0f, "1.9 s"}, TextCase{"rvPitch", 12.0f, "+12 st"},
                      TextCase{"rvPitch", -5.0f, "-5 st"}, TextCase{"osc", 1.0f, "On"},
                      TextCase{"route3", 3.0f, "both"}, TextCase{"lfo1Rate", 0.34f, "0.3400000"}),
    [](const auto& info) { return std::string(info.param.id) + "_" + std::to_string(info.index); });

// Edge values outside a knob's range still format (the channel text holds to the band table).
TEST(ValueTextDirect, ChannelHoldsToTheBands)
{
    // Calling the formatter directly bypasses the parameter's range. 0.4 and 10.6 would round to 0
    // and 11, just outside channels 1 to 10, and must give the end bands.
    EXPECT_EQ(ashfen::params::channelText(0.4f), "29 hz");
    EXPECT_EQ(ashfen::params::channelText(10.6f), "11 khz");
}

// Bands count from 0 here while the channel value counts from 1, so band 0 and channel 1 both read
// 29 hz. The unit flag picks "11 khz" over the short "11k".
struct BandCase
{
    int band;
    float shift;
    bool unit;
    const char* text;
};

class BandText : public ::testing::TestWithParam<BandCase>
{
};

TEST_P(BandText, Labels)
{
    const auto c = GetParam();
    EXPECT_EQ(ashfen::params::bandText(c.band, c.shift, c.unit).toStdString(), c.text);
}

// Shift is in semitones, so 12 doubles the frequency: band 6 goes from 1.5 to 3.0 khz. Bands 12
// and −3 are held to 9 and 0. Tests are named by index because the labels contain spaces and dots,
// which GoogleTest names do not allow.
INSTANTIATE_TEST_SUITE_P(Bands, BandText,
                         ::testing::Values(BandCase{0, 0, false, "29"}, BandCase{9, 0, true, "11 khz"},
                                           BandCase{6, 12, true, "3.0 khz"}, BandCase{0, -12, true, "14 hz"},
                                           BandCase{12, 0, false, "11k"}, BandCase{-3, 0, true, "29 hz"},
                                           BandCase{6, 1, false, "1.6k"}, BandCase{9, 12, true, "22 khz"},
                                           BandCase{2, 0.5f, true, "120 hz"}, BandCase{1, -1, false, "58"},
                                           BandCase{5, 0.04f, false, "777"}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(SendId, NamesBandsFromOne)
{
    // The argument is the zero-based band and the id is one higher, without padding, so band 9
    // gives send10.
    EXPECT_EQ(ashfen::id::send(0), "send1");
    EXPECT_EQ(ashfen::id::send(9), "send10");
}
} // namespace
