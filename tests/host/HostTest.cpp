// The built VST3 and LV2 plug-ins as a host sees them: identity, parameters, buses, audio, lifetime.
#include "host/HostFixture.h"
#include "host/HostState.h"
#include "support/ParameterTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace
{
using ashfen::host::Format;
using ashfen::host::InnerState;
using ashfen::host::parametersById;
using ashfen::testing::Kind;
using Set = juce::AudioChannelSet;

class HostedPlugin : public ::testing::TestWithParam<Format>
{
protected:
    ashfen::host::PluginLoader loader;

    std::unique_ptr<juce::AudioPluginInstance> load()
    {
        auto instance = loader.load(GetParam());
        EXPECT_NE(instance, nullptr) << "could not load the " << formatName(GetParam()) << " binary";
        return instance;
    }

    // By id, or by name where the format hands out numeric parameter ids (VST3, LV2).
    static juce::AudioProcessorParameter* find(juce::AudioPluginInstance& p, const juce::String& pid,
                                               const juce::String& name = {})
    {
        for (auto* param : p.getParameters())
            if (auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*>(param))
                if (withId->getParameterID() == pid || (name.isNotEmpty() && param->getName(64) == name))
                    return param;
        return nullptr;
    }
};

TEST_P(HostedPlugin, IdentityAndParameters)
{
    auto p = load();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->getName(), "ashfen");
    EXPECT_FALSE(p->acceptsMidi());
    EXPECT_FALSE(p->producesMidi());

    const auto expected = ashfen::testing::expectedParameters();
    const auto& params = p->getParameters();
    // The format wrappers add their own bypass switch to the plug-in's 70.
    ASSERT_EQ(params.size(), 71);

    // VST3 keeps the layout order (ids are hashed by the wrapper) with the bypass last; the LV2
    // host lists the bypass port first and the rest by URI, whose last part is the parameter id.
    std::map<std::string, juce::AudioProcessorParameter*> byId;
    if (GetParam() == Format::vst3)
    {
        EXPECT_EQ(params[70]->getName(100), "Bypass");
        for (int i = 0; i < 70; ++i)
            byId[expected[(size_t)i].id] = params[i];
    }
    else
    {
        const juce::String prefix = juce::String("des:") + ASHFEN_LV2_URI + ":";
        for (auto* param : params)
            if (auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*>(param))
                if (withId->getParameterID().startsWith(prefix))
                    byId[withId->getParameterID().substring(prefix.length()).toStdString()] = param;
        ASSERT_EQ(byId.size(), 70u);
    }

    for (const auto& e : expected)
    {
        SCOPED_TRACE(e.id);
        auto* param = byId[e.id];
        ASSERT_NE(param, nullptr);
        EXPECT_EQ(param->getName(100).toStdString(), e.name);
        // The host's normalised default maps back to the plain default (LV2 ports carry plain values,
        // which the LV2 host normalises linearly; VST3 carries the plug-in's own skewed normalisation).
        const float span = e.max - e.min;
        const float norm = param->getDefaultValue();
        const float skew = GetParam() == Format::vst3 ? e.skew : 1.0f;
        const float plain = e.min + span * std::pow(norm, 1.0f / skew);
        EXPECT_NEAR(plain, e.def, 1e-3f * span);
        // VST3 asks the plug-in for its texts; the LV2 host formats numbers itself.
        if (GetParam() == Format::vst3)
            EXPECT_EQ(param->getText(norm, 100).toStdString(), e.defaultText);
    }
}

TEST_P(HostedPlugin, AcceptsStereoOrMonoInWithStereoOut)
{
    auto p = load();
    ASSERT_NE(p, nullptr);
    struct Case
    {
        Set in, out;
        bool accepted;
    };
    const Case cases[] = {
        {Set::stereo(), Set::stereo(), true},
        // An LV2 bundle declares its ports once, as stereo in and out, so only VST3 can switch to mono in.
        {Set::mono(), Set::stereo(), GetParam() == Format::vst3},
        {Set::stereo(), Set::mono(), false},
        {Set::mono(), Set::mono(), false},
        {Set::create5point1(), Set::create5point1(), false},
    };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(c.in);
        layout.outputBuses.add(c.out);
        EXPECT_EQ(p->checkBusesLayoutSupported(layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

// With the wet path off, a sine comes back as it went in (the output stage's DC blocker aside).
TEST_P(HostedPlugin, AudioPassesThroughWithTheWetPathOff)
{
    auto p = load();
    ASSERT_NE(p, nullptr);
    auto* dryWet = find(*p, "dryWet", "dry/wet");
    ASSERT_NE(dryWet, nullptr);
    dryWet->setValueNotifyingHost(0.0f);
    constexpr int block = 512;
    p->setRateAndBufferSizeDetails(48000.0, block);
    p->prepareToPlay(48000.0, block);

    juce::AudioBuffer<float> buffer(2, block);
    juce::MidiBuffer midi;
    double inEnergy = 0.0, outEnergy = 0.0, cross = 0.0;
    for (int b = 0; b < 40; ++b)
    {
        juce::AudioBuffer<float> in(2, block);
        for (int i = 0; i < block; ++i)
        {
            const auto t = (double)(b * block + i) / 48000.0;
            in.setSample(0, i, 0.25f * (float)std::sin(2.0 * juce::MathConstants<double>::pi * 1000.0 * t));
            in.setSample(1, i, 0.25f * (float)std::sin(2.0 * juce::MathConstants<double>::pi * 500.0 * t));
        }
        buffer.makeCopyOf(in);
        p->processBlock(buffer, midi);
        if (b < 10)
            continue; // let parameter glides settle
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
            {
                const double x = in.getSample(ch, i), y = buffer.getSample(ch, i);
                ASSERT_TRUE(std::isfinite(y));
                inEnergy += x * x;
                outEnergy += y * y;
                cross += x * y;
            }
    }
    p->releaseResources();
    EXPECT_NEAR(outEnergy / inEnergy, 1.0, 0.02);
    EXPECT_GT(cross / std::sqrt(inEnergy * outEnergy), 0.999);
}

// Values, LFO links, editor size and pages survive a save and restore through the built binary.
TEST_P(HostedPlugin, StateRoundTrip)
{
    auto a = load();
    ASSERT_NE(a, nullptr);
    const std::pair<const char*, float> values[] = {
        {"channel", 0.7f}, {"circuit", 1.0f}, {"osc", 1.0f}, {"route10", 2.0f / 3.0f}, {"dlWear", 0.05f},
        {"lfo3Uni", 1.0f}, {"lfo2Shape", 0.3f}};
    auto paramsA = parametersById(*a, GetParam());
    ASSERT_EQ(paramsA.size(), 70u);
    for (const auto& [id, norm] : values)
        paramsA[id]->setValueNotifyingHost(norm);
    // Both formats hand parameter changes to the plug-in with the next block.
    a->prepareToPlay(48000.0, 256);
    juce::AudioBuffer<float> buffer(2, 256);
    buffer.clear();
    juce::MidiBuffer midi;
    a->processBlock(buffer, midi);
    a->releaseResources();
    juce::MemoryBlock saved;
    a->getStateInformation(saved);

    const InnerState inner(saved, GetParam());
    auto xml = inner.xml();
    ASSERT_NE(xml, nullptr) << "no ashfen state inside the " << formatName(GetParam()) << " blob";
    EXPECT_EQ(xml->getTagName(), "ashfen");
    EXPECT_EQ(xml->getIntAttribute("lfoFrames"), 32);
    EXPECT_EQ(xml->getChildByAttribute("id", "dlWear")->getDoubleAttribute("value"), 5.0);
    // Links and editor values are set by the editor, which a headless host has not got: put them in the block.
    xml->setAttribute("lfoLinks", "strike:1 damp:4");
    xml->setAttribute("editorSize", 612);
    xml->setAttribute("lfoPages", 2);

    auto b = load();
    ASSERT_NE(b, nullptr);
    const auto edited = inner.with(*xml);
    b->setStateInformation(edited.getData(), (int)edited.getSize());
    // The LV2 host learns the restored values from the plug-in's next block.
    b->prepareToPlay(48000.0, 256);
    b->processBlock(buffer, midi);
    b->releaseResources();
    auto paramsB = parametersById(*b, GetParam());
    for (const auto& [id, param] : paramsA)
        EXPECT_NEAR(paramsB[id]->getValue(), param->getValue(), 1e-6f) << id;

    juce::MemoryBlock again;
    b->getStateInformation(again);
    const auto back = InnerState(again, GetParam()).xml();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->getStringAttribute("lfoLinks"), "damp:4 strike:1");
    EXPECT_EQ(back->getIntAttribute("editorSize"), 612);
    EXPECT_EQ(back->getIntAttribute("lfoPages"), 2);
    EXPECT_EQ(back->getIntAttribute("lfoFrames"), 32);
    EXPECT_EQ(back->getChildByAttribute("id", "lfo3Uni")->getDoubleAttribute("value"), 1.0);
}

TEST_P(HostedPlugin, CreatesAndDestroysRepeatedly)
{
    for (int i = 0; i < 8; ++i)
    {
        auto p = loader.load(GetParam(), i % 2 == 0 ? 44100.0 : 96000.0, 64 << (i % 3));
        ASSERT_NE(p, nullptr) << "round " << i;
        p->prepareToPlay(i % 2 == 0 ? 44100.0 : 96000.0, 64 << (i % 3));
        juce::AudioBuffer<float> buffer(2, 64);
        buffer.clear();
        juce::MidiBuffer midi;
        p->processBlock(buffer, midi);
        p->releaseResources();
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, HostedPlugin, ::testing::Values(Format::vst3, Format::lv2),
                         [](const auto& info) { return std::string(formatName(info.param)); });
} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
