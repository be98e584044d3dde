#include "plugin/PluginProcessor.h"

#include "plugin/Parameters.h"

AshfenProcessor::AshfenProcessor()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      parameters(*this, nullptr, "ashfen", ashfen::params::createLayout())
{
}

AshfenProcessor::~AshfenProcessor() = default;

bool AshfenProcessor::isBusesLayoutSupported(const BusesLayout& layout) const
{
    const auto in = layout.getMainInputChannelSet();
    const auto out = layout.getMainOutputChannelSet();
    if (out != juce::AudioChannelSet::stereo())
        return false;
    return in == juce::AudioChannelSet::stereo() || in == juce::AudioChannelSet::mono();
}

void AshfenProcessor::prepareToPlay(double, int) {}

void AshfenProcessor::releaseResources() {}

void AshfenProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    const int numIn = getTotalNumInputChannels();
    const int numOut = getTotalNumOutputChannels();
    const int n = buffer.getNumSamples();

    // A mono input is heard on both sides.
    if (numIn == 1 && numOut > 1)
        buffer.copyFrom(1, 0, buffer, 0, 0, n);
    for (int ch = juce::jmax(numIn, 2); ch < buffer.getNumChannels(); ++ch)
        buffer.clear(ch, 0, n);
}

juce::AudioProcessorEditor* AshfenProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor(*this);
}

void AshfenProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    auto state = parameters.copyState();
    if (auto xml = state.createXml())
        copyXmlToBinary(*xml, destData);
}

void AshfenProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    if (auto xml = getXmlFromBinary(data, sizeInBytes))
        if (xml->hasTagName(parameters.state.getType()))
            parameters.replaceState(juce::ValueTree::fromXml(*xml));
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new AshfenProcessor();
}
