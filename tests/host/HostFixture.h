// Loads the built plug-in binaries through JUCE's hosting, in a temporary home folder so the
// plug-in sees no real user's files and the LV2 host finds only the built bundle.
#pragma once

#include "support/ParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include "support/OfflineUpdates.h"

#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

namespace ashfen::host
{
enum class Format
{
    vst3,
    lv2
};

inline const char* formatName(Format f) { return f == Format::vst3 ? "VST3" : "LV2"; }

// One temporary HOME for the whole test program: the LV2 host reads ~/.lv2 when its format is created.
class TemporaryHome
{
public:
    static TemporaryHome& get()
    {
        static TemporaryHome home;
        return home;
    }
    juce::File folder() const { return dir.getFile(); }

private:
    TemporaryHome()
    {
        dir.getFile().createDirectory();
        auto lv2 = dir.getFile().getChildFile(".lv2");
        lv2.createDirectory();
        juce::File(ASHFEN_LV2_BUNDLE).createSymbolicLink(lv2.getChildFile("ashfen.lv2"), true);
        setenv("HOME", dir.getFile().getFullPathName().toRawUTF8(), 1);
        setenv("XDG_CONFIG_HOME", dir.getFile().getChildFile(".config").getFullPathName().toRawUTF8(), 1);
        // An opened editor must not ask the real version feed.
        ashfen::testing::writeTodaysUpdateCache();
    }
    juce::TemporaryFile dir{"ashfen-host-home"};
};

class PluginLoader
{
public:
    PluginLoader()
    {
        TemporaryHome::get();
        formats.addFormat(new juce::VST3PluginFormat());
        formats.addFormat(new juce::LV2PluginFormat());
    }

    std::unique_ptr<juce::AudioPluginInstance> load(Format f, double rate = 48000.0, int block = 512)
    {
        const juce::String wanted = f == Format::vst3 ? "VST3" : "LV2";
        const juce::String location = f == Format::vst3 ? ASHFEN_VST3_BUNDLE : ASHFEN_LV2_URI;
        for (auto* format : formats.getFormats())
        {
            if (format->getName() != wanted)
                continue;
            juce::OwnedArray<juce::PluginDescription> types;
            format->findAllTypesForFile(types, location);
            if (types.isEmpty())
                return nullptr;
            juce::String error;
            return formats.createPluginInstance(*types[0], rate, block, error);
        }
        return nullptr;
    }

    juce::AudioPluginFormatManager formats;
};

// The plug-in's 70 parameters as the host sees them, in layout order (the wrapper's bypass left out);
// empty when they cannot all be found. VST3 keeps the layout order; the LV2 host lists parameters by
// URI, whose last part is the parameter id.
inline std::vector<juce::AudioProcessorParameter*> layoutParameters(juce::AudioPluginInstance& p, Format f)
{
    const auto expected = ashfen::testing::expectedParameters();
    const auto& params = p.getParameters();
    std::vector<juce::AudioProcessorParameter*> out;
    if (f == Format::vst3)
    {
        if (params.size() < (int)expected.size())
            return {};
        for (size_t i = 0; i < expected.size(); ++i)
            out.push_back(params[(int)i]);
        return out;
    }
    const juce::String prefix = juce::String("des:") + ASHFEN_LV2_URI + ":";
    std::map<std::string, juce::AudioProcessorParameter*> byId;
    for (auto* param : params)
        if (auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*>(param))
            if (withId->getParameterID().startsWith(prefix))
                byId[withId->getParameterID().substring(prefix.length()).toStdString()] = param;
    for (const auto& e : expected)
    {
        auto it = byId.find(e.id);
        if (it == byId.end())
            return {};
        out.push_back(it->second);
    }
    return out;
}
} // namespace ashfen::host
