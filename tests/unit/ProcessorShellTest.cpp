// The processor's identity, buses, program stub and embedded resources.
#include "plugin/PluginProcessor.h"

#include <BinaryData.h>
#include <gtest/gtest.h>

#include <cmath>

namespace
{
using Set = juce::AudioChannelSet;

// The processor tests each build their own AshfenProcessor and question it directly, without a
// host, so no state carries over from one to the next. The layout test walks a table of cases,
// each pairing an input and an output set with the expected verdict, and prints the row's text
// when a verdict differs. The resource test needs no processor and goes through the generated
// lookup functions. The last test renders a block, which fixes an order of calls: layout first,
// then prepareToPlay, then processBlock.
struct LayoutCase
{
    const char* what;
    Set in, out;
    bool accepted;
};

TEST(ProcessorShell, BusLayouts)
{
    AshfenProcessor p;
    const LayoutCase cases[] = {
        {"stereo in, stereo out", Set::stereo(), Set::stereo(), true},
        {"mono in, stereo out", Set::mono(), Set::stereo(), true},
        {"stereo in, mono out", Set::stereo(), Set::mono(), false},
        {"mono in, mono out", Set::mono(), Set::mono(), false},
        {"5.1 in, stereo out", Set::create5point1(), Set::stereo(), false},
        {"stereo in, 5.1 out", Set::stereo(), Set::create5point1(), false},
        {"disabled in, stereo out", Set::disabled(), Set::stereo(), false},
    };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(c.in);
        layout.outputBuses.add(c.out);
        EXPECT_EQ(p.checkBusesLayoutSupported(layout), c.accepted) << c.what;
    }
    // inputBuses stays empty here, while the disabled row above holds one bus without channels;
    // both have to be refused.
    juce::AudioProcessor::BusesLayout noInput;
    noInput.outputBuses.add(Set::stereo());
    EXPECT_FALSE(p.checkBusesLayoutSupported(noInput));
}

TEST(ProcessorShell, IdentityAndPrograms)
{
    AshfenProcessor p;
    EXPECT_EQ(p.getName(), "ashfen");
    EXPECT_FALSE(p.acceptsMidi());
    EXPECT_FALSE(p.producesMidi());
    EXPECT_FALSE(p.isMidiEffect());
    EXPECT_DOUBLE_EQ(p.getTailLengthSeconds(), 30.0);
    EXPECT_TRUE(p.hasEditor());
    EXPECT_EQ(p.getNumPrograms(), 1);
    // Index 5 lies past the single program, so the name must not depend on the index being in
    // range.
    EXPECT_EQ(p.getProgramName(5), "init");
    // Selecting a program that does not exist has to leave the current one at 0.
    p.setCurrentProgram(3);
    EXPECT_EQ(p.getCurrentProgram(), 0);
    EXPECT_EQ(p.getBus(true, 0)->getName(), "Input");
    EXPECT_EQ(p.getBus(false, 0)->getName(), "Output");
    EXPECT_EQ(p.getBusCount(true), 1);
    EXPECT_EQ(p.getBusCount(false), 1);
}

TEST(ProcessorShell, FreshAtomics)
{
    AshfenProcessor p;
    EXPECT_EQ(p.editorSize.load(), 784);
    EXPECT_EQ(p.lfoPage[0].load(), 0);
    EXPECT_EQ(p.lfoPage[1].load(), 0);
    EXPECT_EQ(p.effectsPage.load(), 0);
    EXPECT_EQ(p.exciteRequests.load(), 0);
}

TEST(Resources, NamedFonts)
{
    ASSERT_EQ(BinaryData::namedResourceListSize, 2);
    EXPECT_STREQ(BinaryData::namedResourceList[0], "MirvaSans_ttf");
    EXPECT_STREQ(BinaryData::namedResourceList[1], "MirvaSerifItalic_ttf");
    EXPECT_STREQ(BinaryData::originalFilenames[0], "MirvaSans.ttf");
    EXPECT_STREQ(BinaryData::originalFilenames[1], "MirvaSerifItalic.ttf");

    // Starting at -1 shows that the first lookup writes the size. The failed lookup further down
    // finds the serif font's size in it, so the 0 read afterwards was written by that call.
    int size = -1;
    EXPECT_EQ(BinaryData::getNamedResource("MirvaSans_ttf", size), BinaryData::MirvaSans_ttf);
    EXPECT_EQ(size, BinaryData::MirvaSans_ttfSize);
    EXPECT_EQ(BinaryData::getNamedResource("MirvaSerifItalic_ttf", size), BinaryData::MirvaSerifItalic_ttf);
    EXPECT_EQ(size, BinaryData::MirvaSerifItalic_ttfSize);
    EXPECT_EQ(BinaryData::getNamedResource("nothing", size), nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_STREQ(BinaryData::getNamedResourceOriginalFilename("MirvaSans_ttf"), "MirvaSans.ttf");
    EXPECT_EQ(BinaryData::getNamedResourceOriginalFilename("nothing"), nullptr);

    // Both are real TrueType files the framework can turn into typefaces.
    for (auto* name : {"MirvaSans_ttf", "MirvaSerifItalic_ttf"})
    {
        auto* data = BinaryData::getNamedResource(name, size);
        auto face = juce::Typeface::createSystemTypefaceFor(data, (size_t)size);
        // Fatal on null, because the next line dereferences the face.
        ASSERT_NE(face, nullptr) << name;
        EXPECT_FALSE(face->getName().isEmpty()) << name;
    }
}

TEST(ProcessorShell, PassesAudioThroughAndFeedsMonoToBothSides)
{
    AshfenProcessor p;
    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add(Set::mono());
    mono.outputBuses.add(Set::stereo());
    ASSERT_TRUE(p.setBusesLayout(mono));
    p.prepareToPlay(48000, 64);
    juce::AudioBuffer<float> buffer(2, 64);
    for (int i = 0; i < 64; ++i)
    {
        buffer.setSample(0, i, 0.01f * (float)i);
        // With a mono input, channel 1 is only room for the output and may arrive holding
        // anything. The 99 stands for such leftovers: if it reached the result, the two sides
        // would differ.
        buffer.setSample(1, i, 99.0f);
    }
    juce::MidiBuffer midi;
    p.processBlock(buffer, midi);
    // The gates process the signal now; with the bands centred both sides carry the same result.
    for (int i = 0; i < 64; ++i)
    {
        EXPECT_TRUE(std::isfinite(buffer.getSample(0, i)));
        // Compared exactly, without a tolerance: both sides must come out of the same arithmetic.
        EXPECT_EQ(buffer.getSample(1, i), buffer.getSample(0, i));
    }
}
} // namespace
