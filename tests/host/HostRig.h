// One built plug-in loaded through JUCE's hosting, driven as a host drives it: parameters set through
// the host's parameter objects between blocks, LFO links through a saved state, audio in fixed blocks.
#pragma once

#include "host/HostFixture.h"
#include "host/HostState.h"
#include "support/ParameterTable.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace ashfen::host
{
// A stereo recording of what the plug-in gave back.
struct Take
{
    std::vector<float> left, right;

    size_t size() const { return left.size(); }

    // The largest sample-to-sample change of either channel over [from, to).
    float largestStep(size_t from, size_t to) const
    {
        float most = 0.0f;
        for (size_t i = std::max<size_t>(from, 1); i < std::min(to, size()); ++i)
            most = std::max({most, std::abs(left[i] - left[i - 1]), std::abs(right[i] - right[i - 1])});
        return most;
    }

    float peak(size_t from, size_t to) const
    {
        float most = 0.0f;
        for (size_t i = from; i < std::min(to, size()); ++i)
            most = std::max({most, std::abs(left[i]), std::abs(right[i])});
        return most;
    }

    // Root mean square of both channels over [from, to).
    double rms(size_t from, size_t to) const
    {
        double sum = 0.0;
        size_t n = 0;
        for (size_t i = from; i < std::min(to, size()); ++i, ++n)
            sum += (double)left[i] * left[i] + (double)right[i] * right[i];
        return n > 0 ? std::sqrt(sum / (2.0 * (double)n)) : 0.0;
    }

    bool finite() const
    {
        for (size_t i = 0; i < size(); ++i)
            if (!std::isfinite(left[i]) || !std::isfinite(right[i]))
                return false;
        return true;
    }
};

// A steady test signal, continuous in time whatever the sample rate: three partials below 1.6 kHz on
// the left, the same a little detuned on the right.
inline float testTone(int channel, double seconds)
{
    constexpr double twoPi = 6.283185307179586;
    const double d = channel == 0 ? 1.0 : 1.013;
    return (float)(0.25 * std::sin(twoPi * 110.0 * d * seconds) + 0.2 * std::sin(twoPi * 415.0 * d * seconds + 0.3)
                   + 0.1 * std::sin(twoPi * 1500.0 * d * seconds + 1.1));
}

class Rig
{
public:
    explicit Rig(Format f, double rate = 48000.0, int block = 64) : format(f)
    {
        plugin = loader.load(f, rate, block);
        if (plugin != nullptr)
        {
            params = parametersById(*plugin, f);
            prepare(rate, block);
        }
    }

    bool ok() const { return plugin != nullptr && params.size() == 70; }

    void prepare(double rate, int block)
    {
        sampleRate = rate;
        blockSize = block;
        // Only prepareToPlay: the VST3 host skips the plug-in's prepare when its own rate and block
        // size already match the new ones.
        plugin->prepareToPlay(rate, block);
    }

    // A plain value in the parameter's own units, as the host's normalised value: VST3 carries the
    // plug-in's skewed normalisation, the LV2 host normalises the port range linearly.
    float normalised(const juce::String& id, float plain) const
    {
        for (const auto& e : ashfen::testing::expectedParameters())
            if (e.id == id.toStdString())
            {
                const float p = std::clamp((plain - e.min) / (e.max - e.min), 0.0f, 1.0f);
                return format == Format::vst3 ? std::pow(p, e.skew) : p;
            }
        return 0.0f;
    }

    void setNormalised(const juce::String& id, float norm) { params.at(id)->setValueNotifyingHost(norm); }
    void set(const juce::String& id, float plain) { setNormalised(id, normalised(id, plain)); }

    // Replaces the LFO links ("volume:2 strike:1"), which only the editor or a state can set.
    bool setLinks(const juce::String& links)
    {
        run(blockSize, [](int, double) { return 0.0f; }); // the LV2 host learns values from a block
        juce::MemoryBlock saved;
        plugin->getStateInformation(saved);
        const InnerState inner(saved, format);
        auto xml = inner.xml();
        if (xml == nullptr)
            return false;
        xml->setAttribute("lfoLinks", links);
        const auto edited = inner.with(*xml);
        plugin->setStateInformation(edited.getData(), (int)edited.getSize());
        run(blockSize, [](int, double) { return 0.0f; });
        return true;
    }

    using Input = std::function<float(int channel, double seconds)>;
    using BlockHook = std::function<void(size_t firstSample)>;

    // Runs `samples` samples through the plug-in in blocks of the prepared size; the input's clock
    // continues from the previous call. `beforeBlock` is called with the take's sample index.
    Take run(size_t samples, const Input& input, const BlockHook& beforeBlock = {})
    {
        Take take;
        take.left.reserve(samples);
        take.right.reserve(samples);
        juce::AudioBuffer<float> buffer(2, blockSize);
        juce::MidiBuffer midi;
        for (size_t done = 0; done < samples;)
        {
            const int n = (int)std::min<size_t>((size_t)blockSize, samples - done);
            if (beforeBlock)
                beforeBlock(done);
            buffer.setSize(2, n, false, false, true);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    buffer.setSample(ch, i, input(ch, clock + (double)i / sampleRate));
            plugin->processBlock(buffer, midi);
            for (int i = 0; i < n; ++i)
            {
                take.left.push_back(buffer.getSample(0, i));
                take.right.push_back(buffer.getSample(1, i));
            }
            clock += (double)n / sampleRate;
            done += (size_t)n;
        }
        return take;
    }

    size_t samplesFor(double seconds) const { return (size_t)std::llround(seconds * sampleRate); }

    Format format;
    PluginLoader loader;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::map<juce::String, juce::AudioProcessorParameter*> params;
    double sampleRate = 48000.0;
    int blockSize = 64;
    double clock = 0.0; // seconds of input given so far
};
} // namespace ashfen::host
