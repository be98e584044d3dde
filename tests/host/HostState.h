// The plug-in's state as a host stores it, and the plug-in's parameters by their own ids, for tests
// that edit a saved state (the LFO links, for instance, are set only by the editor or a state).
#pragma once

#include "host/HostFixture.h"

#include <map>

namespace ashfen::host
{
// The plug-in's own state block inside what the format wrapper hands the host. The VST3 host wraps
// the component's data (the block, then the wrapper's own bytes) in base64 inside its own XML
// envelope; the LV2 host writes a preset whose state string carries the block in the same base64 form.
struct InnerState
{
    Format format;
    juce::MemoryBlock blob;                  // what the host stores
    std::unique_ptr<juce::XmlElement> outer; // VST3: the host's "VST3PluginState"
    juce::MemoryBlock carrier;               // VST3: the component data; LV2: the decoded state string
    int start = 0, end = 0;                  // LV2: where the state string sits in the preset text

    InnerState(const juce::MemoryBlock& hostBlob, Format f) : format(f), blob(hostBlob)
    {
        if (format == Format::vst3)
        {
            outer = juce::AudioProcessor::getXmlFromBinary(blob.getData(), (int)blob.getSize());
            if (outer != nullptr)
                if (auto* component = outer->getChildByName("IComponent"))
                    carrier.fromBase64Encoding(component->getAllSubText());
            return;
        }
        const auto text = blob.toString();
        const juce::String key = "StateString> \"";
        const int at = text.indexOf(key);
        if (at < 0)
            return;
        start = at + key.length();
        end = text.indexOfChar(start, '"');
        carrier.fromBase64Encoding(text.substring(start, end));
    }

    size_t blockSize() const
    {
        if (carrier.getSize() < 8)
            return 0;
        return juce::jmin(carrier.getSize(), 9 + (size_t)juce::ByteOrder::littleEndianInt(
                                                     juce::addBytesToPointer(carrier.getData(), 4)));
    }

    std::unique_ptr<juce::XmlElement> xml() const
    {
        return juce::AudioProcessor::getXmlFromBinary(carrier.getData(), (int)blockSize());
    }

    // The host blob with the plug-in's block replaced by one holding `newXml`.
    juce::MemoryBlock with(const juce::XmlElement& newXml) const
    {
        juce::MemoryBlock data;
        juce::AudioProcessor::copyXmlToBinary(newXml, data);
        data.append(juce::addBytesToPointer(carrier.getData(), blockSize()), carrier.getSize() - blockSize());
        juce::MemoryBlock result;
        if (format == Format::vst3)
        {
            juce::XmlElement copy(*outer);
            auto* component = copy.getChildByName("IComponent");
            component->deleteAllTextElements();
            component->addTextElement(data.toBase64Encoding());
            juce::AudioProcessor::copyXmlToBinary(copy, result);
        }
        else
        {
            const auto text = blob.toString();
            const auto edited = text.substring(0, start) + data.toBase64Encoding() + text.substring(end);
            result.append(edited.toRawUTF8(), edited.getNumBytesAsUTF8());
        }
        return result;
    }
};

// The plug-in's parameters by their own ids: VST3 lists them in layout order (its ids are hashes),
// LV2 by URIs ending in the id.
inline std::map<juce::String, juce::AudioProcessorParameter*> parametersById(juce::AudioPluginInstance& p, Format format)
{
    std::map<juce::String, juce::AudioProcessorParameter*> byId;
    const auto expected = ashfen::testing::expectedParameters();
    const auto& params = p.getParameters();
    const juce::String prefix = juce::String("des:") + ASHFEN_LV2_URI + ":";
    for (int i = 0; i < params.size(); ++i)
        if (format == Format::vst3 && i < (int)expected.size())
            byId[expected[(size_t)i].id] = params[i];
        else if (auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*>(params[i]))
            if (format == Format::lv2 && withId->getParameterID().startsWith(prefix))
                byId[withId->getParameterID().substring(prefix.length())] = params[i];
    return byId;
}
} // namespace ashfen::host
