// Patches: where they live, the built-in ones, loading and saving them through the parameter tree,
// and the glide from one patch to the next. Message thread only.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <vector>

namespace mirva::ui
{
class PresetStore
{
public:
    // A factory patch carried inside the plug-in; `xml` points into constant data.
    struct Shipped
    {
        juce::String name;
        const char* xml = nullptr;
    };

    // Walks the continuous parameters from their old values to the ones a load set: 20 ticks of
    // 16 ms on an ease-out cubic, each gliding parameter inside one change gesture throughout.
    class Morpher : public juce::Timer
    {
    public:
        struct Entry
        {
            juce::AudioProcessorParameter* parameter = nullptr;
            float from = 0.0f; // normalised
            float to = 0.0f;   // normalised
        };

        Morpher() = default;
        ~Morpher() override;

        void timerCallback() override;

        // Stops the timer, sets every gliding parameter to its target and closes its gesture.
        void finish();

        static constexpr int kInterval = 16;         // ms per tick
        static constexpr float kStep = 0.05f;        // progress per tick
        static constexpr float kThreshold = 0.0005f; // smaller normalised changes jump

        std::vector<Entry> list;
        float progress = 0.0f;

    private:
        JUCE_DECLARE_NON_COPYABLE(Morpher)
    };

    PresetStore(juce::AudioProcessorValueTreeState& parameterTree, const juce::String& pluginName);
    virtual ~PresetStore();

    // mirvasound/<plug-in name>, not created.
    virtual juce::File pluginFolder() const;
    // "init" and then the shipped names, in menu order.
    virtual juce::StringArray factoryNames() const;
    // 0 is "init", 1 … shipped.size() the shipped patches (falling back to "init"), anything else "init".
    virtual void loadFactory(int index);
    // The live state's "presetName", "init" when absent.
    virtual juce::String current() const;
    // Every parameter to its default; current becomes "init".
    virtual void loadInit();
    // The user patch fileFor(name); false (and nothing changed) when it is missing or unreadable.
    virtual bool load(const juce::String& name);
    // Applies patch text and makes `name` current; false (and nothing changed) when it does not parse.
    virtual bool loadText(const juce::String& name, const juce::String& xml);
    // Writes the current settings as the user patch cleanName(name). The current name changes only
    // when the file was written; false when the name is empty or does not fit (then nothing is
    // written and no folder made) or the write failed. The file is
    // replaced whole (mirva::replaceFile): a save that fails or dies half-way leaves the previous
    // patch as it was.
    virtual bool save(const juce::String& name);

    // pluginFolder()/"patches", not created. The first call of each store moves an old "presets"
    // folder to "patches" and renames ".preset"/".vrqpreset" files in it to ".patch"; an old file
    // whose new name is taken becomes "<name>(2).patch" (or the next free number), so neither is lost.
    juce::File folder() const;

    // A user-typed name made safe as a path below the patch folder: "\" becomes "/", each component
    // is trimmed and made a legal file name, and empty, "." and ".." components are dropped.
    static juce::String cleanName(const juce::String& name);

    // True when the cleaned name can be saved as it stands: each of its folder names, and its file
    // name with ".patch", fits the file system's limit (mirva::kMaxFileNameBytes). The length
    // cleanName keeps counts characters, so a name of long characters can still be too long.
    static bool fits(const juce::String& name);

    // folder()/<name>.patch; "/" in the name leads into subfolders.
    juce::File fileFor(const juce::String& name) const;

    void setCurrent(const juce::String& name);

    // Runs `apply` (a load, loadInit, loadFactory) at once and then glides the continuous parameters
    // from their previous values to the new ones; switches and choices keep their new values at once.
    void morph(const std::function<void()>& apply);

    std::vector<Shipped> shipped;
    std::function<void(juce::ValueTree&)> onSave;       // on the copied state just before writing
    std::function<void(const juce::ValueTree&)> onLoad; // after a patch or "init" was applied

private:
    juce::AudioProcessorValueTreeState& tree;
    juce::String plugin;
    mutable bool migrated = false;
    Morpher morpher;

    JUCE_DECLARE_NON_COPYABLE(PresetStore)
};
} // namespace mirva::ui
