#include "kit/ui/PresetStore.h"

#include "kit/AtomicFile.h"
#include "kit/MakerFolder.h"
#include "kit/Utf8.h"
#include "kit/XmlGuard.h"
#include "kit/ui/Motion.h"

#include <cfloat>
#include <cmath>

namespace mirva::ui
{
namespace
{
// The state attributes that describe this editor window, not the sound; a patch never carries them.
constexpr const char* kEditorAttributes[] = {"editorSize", "editorWidth", "uiScale"};

template <typename Fn>
void forEachParameter(juce::AudioProcessor& processor, Fn&& fn)
{
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p))
            fn(*ranged);
}

// One complete change, as the host expects it from a user or preset action.
void setInGesture(juce::AudioProcessorParameter& p, float normalised)
{
    p.beginChangeGesture();
    p.setValueNotifyingHost(normalised);
    p.endChangeGesture();
}

// A PARAM child's "value" as the parameter's own number. The framework's parser reads "nan" as NaN,
// which no range can hold, so it counts as non-numeric (0) like any other word. Anything else is
// narrowed within float's range; the parameter then holds it to its own.
float patchValue(const juce::ValueTree& child)
{
    const double v = child.getProperty("value", 0.0);
    if (std::isnan(v))
        return 0.0f;
    return static_cast<float>(juce::jlimit(-static_cast<double>(FLT_MAX), static_cast<double>(FLT_MAX), v));
}

} // namespace

//==============================================================================
PresetStore::Morpher::~Morpher() { finish(); }

void PresetStore::Morpher::finish()
{
    stopTimer();
    // Taken out first, so a listener that starts another morph finds the list empty.
    auto entries = std::move(list);
    list.clear();
    for (const auto& e : entries)
    {
        e.parameter->setValueNotifyingHost(e.to);
        e.parameter->endChangeGesture();
    }
}

void PresetStore::Morpher::timerCallback()
{
    progress += kStep; // single precision: reaches 1.0000001 on the 20th tick
    if (progress >= 1.0f)
    {
        finish();
        return;
    }
    const float u = 1.0f - juce::jlimit(0.0f, 1.0f, progress);
    const float eased = 1.0f - u * u * u;
    for (const auto& e : list)
        e.parameter->setValueNotifyingHost(e.from + (e.to - e.from) * eased);
}

//==============================================================================
PresetStore::PresetStore(juce::AudioProcessorValueTreeState& parameterTree, const juce::String& pluginName)
    : tree(parameterTree), plugin(pluginName)
{
}

PresetStore::~PresetStore() = default;

juce::File PresetStore::pluginFolder() const { return mirva::makerFolder().getChildFile(plugin); }

juce::File PresetStore::folder() const
{
    const auto patches = pluginFolder().getChildFile("patches");
    if (migrated)
        return patches;
    migrated = true;

    const auto old = pluginFolder().getChildFile("presets");
    if (old.isDirectory() && !patches.exists())
        old.moveFileTo(patches);

    if (patches.isDirectory())
    {
        const auto found = patches.findChildFiles(juce::File::findFiles, true, "*.preset;*.vrqpreset",
                                                  juce::File::FollowSymlinks::noCycles);
        for (const auto& file : found)
        {
            auto target = file.withFileExtension("patch");
            // moveFileTo would delete an existing target: the old patch takes the next free name instead.
            if (target.exists())
                target = target.getNonexistentSibling(true);
            file.moveFileTo(target);
        }
    }
    return patches;
}

juce::String PresetStore::cleanName(const juce::String& name)
{
    const auto path = name.replaceCharacter('\\', '/');
    juce::StringArray kept;
    int start = 0;
    while (start <= path.length())
    {
        auto end = path.indexOfChar(start, '/');
        if (end < 0)
            end = path.length();
        const auto part = juce::File::createLegalFileName(path.substring(start, end).trim());
        if (part.isNotEmpty() && part != "." && part != "..")
            kept.add(part);
        start = end + 1;
    }
    return kept.joinIntoString("/");
}

bool PresetStore::fits(const juce::String& name)
{
    auto parts = juce::StringArray::fromTokens(name, "/", "");
    if (parts.isEmpty())
        return false;
    parts.getReference(parts.size() - 1) += ".patch";
    for (const auto& part : parts)
        if (part.getNumBytesAsUTF8() > mirva::kMaxFileNameBytes)
            return false;
    return true;
}

juce::File PresetStore::fileFor(const juce::String& name) const { return folder().getChildFile(name + ".patch"); }

juce::StringArray PresetStore::factoryNames() const
{
    juce::StringArray names{"init"};
    for (const auto& s : shipped)
        names.add(s.name);
    return names;
}

void PresetStore::loadFactory(int index)
{
    if (index >= 1 && index <= static_cast<int>(shipped.size()))
    {
        const auto& s = shipped[static_cast<size_t>(index - 1)];
        if (!loadText(s.name, juce::String::fromUTF8(s.xml)))
            loadInit();
        return;
    }
    loadInit();
}

juce::String PresetStore::current() const { return tree.state.getProperty("presetName", "init").toString(); }

void PresetStore::setCurrent(const juce::String& name) { tree.state.setProperty("presetName", name, nullptr); }

void PresetStore::loadInit()
{
    forEachParameter(tree.processor,
                     [](juce::RangedAudioParameter& p) { setInGesture(p, p.getDefaultValue()); });
    setCurrent("init");
    if (onLoad)
        onLoad(juce::ValueTree("init"));
}

bool PresetStore::loadText(const juce::String& name, const juce::String& xml)
{
    const auto element = mirva::parseUntrustedXml(xml);
    if (element == nullptr)
        return false;
    const auto patch = juce::ValueTree::fromXml(*element);
    if (!patch.isValid())
        return false;

    forEachParameter(tree.processor,
                     [&patch](juce::RangedAudioParameter& p)
                     {
                         const auto child = patch.getChildWithProperty("id", p.paramID);
                         if (child.isValid())
                             setInGesture(p, p.convertTo0to1(patchValue(child)));
                         else if (p.paramID.endsWith("Uni"))
                             setInGesture(p, p.getDefaultValue()); // patches older than the switches
                     });
    setCurrent(name);
    if (onLoad)
        onLoad(patch);
    return true;
}

bool PresetStore::load(const juce::String& name)
{
    const auto file = fileFor(name);
    if (!file.existsAsFile())
        return false;
    // The framework's strings need valid UTF-8 (one that is not is read past its end), so a file
    // that is not UTF-8 is unreadable like any other broken patch.
    juce::MemoryBlock bytes;
    juce::String text;
    if (!file.loadFileAsData(bytes) || !mirva::textFromUtf8(bytes, text))
        return false;
    return loadText(name, text);
}

bool PresetStore::save(const juce::String& name)
{
    const auto n = cleanName(name);
    if (n.isEmpty() || !fits(n))
        return false;
    const auto file = fileFor(n);
    if (!mirva::makeFolder(file.getParentDirectory()))
        return false;

    auto copy = tree.copyState();
    copy.setProperty("presetName", n, nullptr);
    for (auto* attribute : kEditorAttributes)
        copy.removeProperty(attribute, nullptr);
    if (onSave)
        onSave(copy);

    // Default text format: header, empty line, two-space indent, CR LF, attributes wrapped after 60
    // characters. The text goes to a temporary file that then replaces the target, so a crash, a
    // full disk or a failed write leaves an existing patch as it was. (The framework's own
    // writeTo(File) takes a short write for a whole one and would put a cut-off patch in place.)
    const auto xml = copy.createXml();
    if (xml == nullptr)
        return false;
    juce::MemoryOutputStream text;
    xml->writeTo(text);
    if (!mirva::replaceFile(file, text))
        return false;

    // Only now: a failed write must not leave the plug-in naming a patch that does not exist.
    setCurrent(n);
    return true;
}

void PresetStore::morph(const std::function<void()>& apply)
{
    morpher.finish();

    if (Motion::reduced())
    {
        if (apply)
            apply();
        return;
    }

    std::vector<Morpher::Entry> snapshot;
    forEachParameter(tree.processor,
                     [&snapshot](juce::RangedAudioParameter& p)
                     {
                         if (!p.isDiscrete() && !p.isBoolean())
                             snapshot.push_back({&p, p.getValue(), 0.0f});
                     });

    if (apply)
        apply();

    morpher.list.clear();
    morpher.progress = 0.0f;
    for (auto e : snapshot)
    {
        e.to = e.parameter->getValue();
        if (std::abs(e.to - e.from) < Morpher::kThreshold)
            continue;
        // This gesture stays open until the glide lands (Morpher::finish).
        e.parameter->beginChangeGesture();
        e.parameter->setValueNotifyingHost(e.from);
        morpher.list.push_back(e);
    }
    if (!morpher.list.empty())
        morpher.startTimer(Morpher::kInterval);
}
} // namespace mirva::ui
