#include "plugin/PluginProcessor.h"

#include "plugin/PluginEditor.h"

#include "plugin/Parameters.h"

#include "kit/XmlGuard.h"
#include "kit/Utf8.h"

#include <cmath>
#include <cstring>

AshfenProcessor::AshfenProcessor()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      parameters(*this, nullptr, "ashfen", ashfen::params::createLayout()),
      bank(parameters, ashfen::params::kNumLfos)
{
    // Continuous parameters glide; rvPitch (whole semitones) and the on/off switches are read as they are.
    for (auto* p : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p))
            if (!ranged->isDiscrete() && !ranged->isBoolean() && ranged->getNormalisableRange().interval < 0.999f)
                bank.glide.addGlide(parameters.getRawParameterValue(ranged->getParameterID()));

    // These would click if they changed under the signal, so they change inside a short fade.
    juce::StringArray switches{"circuit", "model", "osc", "spreadMode"};
    for (int band = 0; band < ashfen::params::kNumBands; ++band)
        switches.add(ashfen::id::route(band));
    for (const auto& id : switches)
        bank.glide.addSwitch(parameters.getRawParameterValue(id));
}

AshfenProcessor::~AshfenProcessor()
{
    // Inside a plug-in on Linux the framework runs its message loop on a thread of its own, where the
    // parameter tree's timer writes the parameters into the tree. A host destroys us on its own
    // thread, so the timer could be half-way through the tree as it goes. Holding the message loop
    // still until the members are gone closes that gap; on the message thread the lock is immediate.
    if (auto* mm = juce::MessageManager::getInstanceWithoutCreating(); mm != nullptr && !mm->isThisTheMessageThread())
        teardownLock = std::make_unique<juce::MessageManagerLock>();
}

bool AshfenProcessor::isBusesLayoutSupported(const BusesLayout& layout) const
{
    const auto in = layout.getMainInputChannelSet();
    const auto out = layout.getMainOutputChannelSet();
    if (out != juce::AudioChannelSet::stereo())
        return false;
    return in == juce::AudioChannelSet::stereo() || in == juce::AudioChannelSet::mono();
}

void AshfenProcessor::prepareToPlay(double sampleRate, int)
{
    currentSampleRate = sampleRate > 0.0 ? sampleRate : 48000.0;
    bank.prepare(currentSampleRate);
    engine.prepare(currentSampleRate);
    lastExcite = exciteRequests.load(std::memory_order_relaxed);
    strike.reset();
    settleOutput = true;
    joinPending = audioSincePrepare;
    audioSincePrepare = false;
    joinLeft = 0;
    joinLength = juce::jmax(1, juce::roundToInt(0.005 * currentSampleRate));
    // The LV2 wrapper prepares once, as the host instantiates the plug-in.
    announceParameters();
}

// An LV2 host sees a parameter's value only in the plug-in's output, and the framework's LV2 wrapper
// writes one there only when it changes; it does not answer a host's patch:Get either. After the
// instantiation and after a state restore the host cannot know the values (it may take them for 0),
// so every parameter tells its listeners its value once more: the wrapper takes each for a change
// and sends it with its next block. Called off the audio thread; other formats ask the plug-in.
void AshfenProcessor::announceParameters()
{
    if (wrapperType != wrapperType_LV2)
        return;
    for (auto* p : getParameters())
        p->sendValueChangedMessageToListeners(p->getValue());
}

void AshfenProcessor::releaseResources() {}

void AshfenProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    // The main buses are the first channels of the buffer; never look past what the host passed.
    const int total = buffer.getNumSamples();
    const int inputs = juce::jmin(getMainBusNumInputChannels(), buffer.getNumChannels());
    const int outputs = juce::jmin(getMainBusNumOutputChannels(), buffer.getNumChannels());
    if (total > 0 && outputs > 0)
    {
        // A mono input feeds both band channels; a missing one is silence.
        static constexpr float silence[ashfen::Engine::kMaxChunk] = {};
        const float* inL = inputs > 0 ? buffer.getReadPointer(0) : nullptr;
        const float* inR = inputs > 1 ? buffer.getReadPointer(1) : inL;
        float* outL = buffer.getWritePointer(0);
        float* outR = outputs > 1 ? buffer.getWritePointer(1) : nullptr;

        double bpm = 120.0, ppq = 0.0;
        bool playing = false;
        if (auto* head = getPlayHead())
            if (const auto position = head->getPosition())
            {
                bpm = position->getBpm().orFallback(120.0);
                ppq = position->getPpqPosition().orFallback(0.0);
                playing = position->getIsPlaying();
            }

        bank.refreshLinks();

        // However many presses happened since the last block, one excite lands in its first chunk.
        const int excite = exciteRequests.load(std::memory_order_relaxed);
        bool exciteMark = excite != lastExcite;
        lastExcite = excite;

        const double rate = currentSampleRate;
        ashfen::EngineParams params;
        for (int start = 0; start < total;)
        {
            const int n = juce::jmin(engine.controlInterval, total - start);
            const double seconds = n / rate;
            bank.advance(n, {ppq + (start / rate) * bpm / 60.0, seconds, bpm, playing});
            ashfen::fillParams(bank, sources, bpm, params);
            if (settleOutput)
            {
                // The engine's prepare leaves volume at unity, the mix fully wet and fx solo off, and
                // from there they would glide to the setting over tens of milliseconds: a swell of up
                // to +36 dB (or a dry signal fading in) after every prepareToPlay, also mid-session.
                // They start where the setting puts them instead.
                engine.volumeGain = std::pow(10.0f, params.volume / 20.0f);
                engine.driveMix = juce::jlimit(0.0f, 1.0f, params.volume / 6.0f);
                engine.wetMix = juce::jlimit(0.0f, 1.0f, params.dryWet);
                engine.soloGain = params.fxSolo ? 0.0f : 1.0f;
                settleOutput = false;
            }

            // Strikes scale with the "excite" knob as the host set it, not glided or modulated.
            const float strikeKnob = sources.strike != nullptr ? sources.strike->load(std::memory_order_relaxed) / 100.0f : 0.0f;
            const int lfo = bank.linkedLfo(sources.strike);
            const float wave = lfo >= 0 ? bank.rawOutput[lfo] : 0.0f;
            const float depth = lfo >= 0 ? bank.modDepth[lfo] : 0.0f;
            params.hit = strike.detect(lfo, wave, depth, strikeKnob, static_cast<float>(seconds));
            if (exciteMark)
                params.hit = juce::jmax(params.hit, strikeKnob);
            exciteMark = false;

            engine.queue(params, inL != nullptr ? inL + start : silence, inR != nullptr ? inR + start : silence,
                         outL + start, outR != nullptr ? outR + start : nullptr, n);
            start += n;
        }
        engine.finish();

        if (joinPending)
        {
            joinOffset[0] = lastOut[0] - outL[0];
            joinOffset[1] = outR != nullptr ? lastOut[1] - outR[0] : 0.0f;
            joinLeft = joinLength;
            joinPending = false;
        }
        // The soft clipper's ceiling holds for the joined samples too.
        for (int i = 0; i < total && joinLeft > 0; ++i, --joinLeft)
        {
            const float w = (float)joinLeft / (float)(joinLength + 1);
            outL[i] = juce::jlimit(-1.5f, 1.5f, outL[i] + joinOffset[0] * w);
            if (outR != nullptr)
                outR[i] = juce::jlimit(-1.5f, 1.5f, outR[i] + joinOffset[1] * w);
        }
        lastOut[0] = outL[total - 1];
        lastOut[1] = outR != nullptr ? outR[total - 1] : 0.0f;
        audioSincePrepare = true;
    }

    // Channels past the main output pair carry nothing.
    if (buffer.getNumChannels() > 2 && !buffer.hasBeenCleared())
        for (int ch = 2; ch < buffer.getNumChannels(); ++ch)
            buffer.clear(ch, 0, total);
}

juce::AudioProcessorEditor* AshfenProcessor::createEditor()
{
    return new AshfenEditor(*this);
}

namespace
{
constexpr juce::uint32 kXmlMagic = 0x21324356; // "VC2!", the framework's binary XML envelope
constexpr int kLegacyFrames = 26;              // states without "lfoFrames" were saved with 26 shapes
const juce::Identifier kLfoLinks{"lfoLinks"};
const juce::Identifier kEditorSize{"editorSize"};
const juce::Identifier kLfoPages{"lfoPages"};
const juce::Identifier kLfoFrames{"lfoFrames"};

// The XML inside the framework's envelope, or nothing when the block is not one.
std::unique_ptr<juce::XmlElement> xmlFromEnvelope(const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt(data) != kXmlMagic)
        return {};
    const auto length = juce::ByteOrder::littleEndianInt(juce::addBytesToPointer(data, 4));
    if (length == 0)
        return {};
    // A length past the end of the block reads only up to the end.
    const auto available = (juce::uint32)(sizeInBytes - 8);
    const auto* text = static_cast<const char*>(data) + 8;
    // The text ends at the length or at a zero byte, whichever comes first. Text that is not UTF-8
    // cannot be used: the framework's strings require valid UTF-8, and reading an invalid one runs
    // past its end.
    const auto bytes = (int)::strnlen(text, (std::size_t)juce::jmin(length, available));
    if (!mirva::isValidUtf8(text, (std::size_t)bytes))
        return {};
    return mirva::parseUntrustedXml(juce::String::fromUTF8(text, bytes));
}

// True when the element names one attribute twice. The XML reader keeps both, element lookups see
// the first and the value tree keeps the last, so such an element means two things at once.
bool repeatsAnAttribute(const juce::XmlElement& e)
{
    const int n = e.getNumAttributes();
    for (int i = 1; i < n; ++i)
        for (int j = 0; j < i; ++j)
            if (e.getAttributeName(i) == e.getAttributeName(j))
                return true;
    return false;
}

// Makes a host state canonical before it is used: a child that repeats an attribute is dropped (for
// the parameter it names the state then says nothing), and of several children carrying one
// parameter's id only the first stays. The live state thus holds one child per parameter, and what
// it saves loads back to the same bytes.
void makeCanonical(juce::XmlElement& root, const juce::AudioProcessor& processor)
{
    for (auto* child = root.getFirstChildElement(); child != nullptr;)
    {
        auto* next = child->getNextElement();
        if (repeatsAnAttribute(*child))
            root.removeChildElement(child, true);
        child = next;
    }
    for (auto* param : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(param))
        {
            const auto& id = ranged->getParameterID();
            bool seen = false;
            for (auto* child = root.getFirstChildElement(); child != nullptr;)
            {
                auto* next = child->getNextElement();
                if (child->compareAttribute("id", id))
                {
                    if (seen)
                        root.removeChildElement(child, true);
                    seen = true;
                }
                child = next;
            }
        }
}
} // namespace

void AshfenProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    auto state = parameters.copyState();
    state.setProperty(kLfoLinks, bank.assignmentsToString(), nullptr);
    state.setProperty(kEditorSize, editorSize.load(), nullptr);
    state.setProperty(kLfoPages, lfoPage[0].load() + 2 * lfoPage[1].load(), nullptr);
    state.setProperty(kLfoFrames, 32, nullptr);
    if (auto xml = state.createXml())
        copyXmlToBinary(*xml, destData);
}

void AshfenProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    const auto xml = xmlFromEnvelope(data, sizeInBytes);
    if (xml == nullptr)
        return;
    makeCanonical(*xml, *this);
    auto tree = juce::ValueTree::fromXml(*xml);
    if (!tree.isValid() || !tree.hasType(parameters.state.getType()))
        return;

    // States from before the unipolar switches existed load with them off, not as they were.
    for (int n = 1; n <= ashfen::params::kNumLfos; ++n)
    {
        const auto id = ashfen::lfo::Bank::pid(n, "Uni");
        if (!tree.getChildWithProperty("id", id).isValid())
            if (auto* uni = parameters.getParameter(id))
                uni->setValueNotifyingHost(uni->getDefaultValue());
    }

    // A value that is not a number cannot be held to any range: such a child is ignored, so the
    // parameter keeps its current value (as for a parameter the state does not mention, below).
    for (int i = tree.getNumChildren(); --i >= 0;)
    {
        const auto child = tree.getChild(i);
        if (child.hasProperty("value") && std::isnan((double)child.getProperty("value")))
            tree.removeChild(i, nullptr);
    }

    // A parameter the state does not mention keeps its current value. The framework's replaceState
    // would reset it to its default, so it gets a child carrying the current value before the swap.
    for (auto* p : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p))
        {
            const auto& id = ranged->getParameterID();
            if (!tree.getChildWithProperty("id", id).isValid())
                tree.appendChild(juce::ValueTree("PARAM", {{"id", id}, {"value", parameters.getRawParameterValue(id)->load()}}),
                                 nullptr);
        }

    // Read from the incoming tree before the swap, applied to the loaded shapes after it.
    const int frames = tree.hasProperty(kLfoFrames) ? (int)tree.getProperty(kLfoFrames) : kLegacyFrames;
    parameters.replaceState(tree);
    bank.shapesFromFrames(frames);

    bank.assignmentsFromString(tree.getProperty(kLfoLinks, juce::String()).toString());
    editorSize = tree.hasProperty(kEditorSize) ? (int)tree.getProperty(kEditorSize) : 784;
    const int pages = tree.hasProperty(kLfoPages) ? (int)tree.getProperty(kLfoPages) : 0;
    lfoPage[0] = pages & 1;
    lfoPage[1] = (pages >> 1) & 1;
    announceParameters();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new AshfenProcessor();
}
