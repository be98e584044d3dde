// The four LFOs, the knob-to-LFO links and the parameter glide, bound to the processor's parameters.
//
// How the audio thread uses it (all of these are lock-free and allocate nothing):
//   prepareToPlay:       bank.prepare(sampleRate)      the glide snaps to the new rate at the next chunk
//   once per block:      bank.refreshLinks()           takes over a changed link table if the lock is free
//   once per chunk:      bank.advance(n, clock)        glide first, then the four LFOs, for n samples
//                        clock = {ppq at the chunk's first sample, n / sampleRate, bpm, playing}
//   reading parameters:  bank.value(rawPointer)        glide plus linked LFO (the "modulated" reads)
//                        bank.glide.current(rawPointer) glided or latched value without LFO
//   switch fade:         bank.glide.fadeFrom(), bank.glide.fadeTo()   wet gain across the chunk
//   strike detection:    bank.linkedLfo(strikePointer) LFO index linked to a parameter, −1 none;
//                        bank.rawOutput[i] (wave before the uni offset), bank.modDepth[i]
//
// The message thread edits `links` and then calls rebuild(); the editor reads liveValue, livePhase
// and liveDepth (acquire loads) and modulatedNorm().
#pragma once

#include "kit/dsp/Glide.h"
#include "modulation/Waves.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cmath>
#include <map>

namespace ashfen::lfo
{
struct LinkEntry
{
    const std::atomic<float>* source = nullptr; // the linked parameter's raw value
    float start = 0.0f, end = 1.0f;             // its range
    float skew = 1.0f;                          // its range's skew factor
    int lfo = 0;                                // 0-based
};

// A parameter the audio thread reads every chunk, with its glide item and its link entry looked
// up once (and again only after the glide lists or the active link table changed) instead of
// searched on every read. It converts to the parameter's raw value pointer, so it stands in for one.
struct Param
{
    explicit Param(const std::atomic<float>* raw = nullptr) : source(raw) { slot.source = raw; }
    operator const std::atomic<float>*() const { return source; }
    const std::atomic<float>* operator->() const { return source; }

    const std::atomic<float>* source;
    mutable mirva::dsp::Glide::Slot slot;
    mutable int link = -1;         // index into the active link table, -1 none
    mutable int linkVersion = -1;  // the table version it was looked up in
};

// Host position at the start of a control chunk.
struct ChunkClock
{
    double ppq = 0.0;     // quarter notes
    double seconds = 0.0; // chunk length
    double bpm = 120.0;
    bool playing = false;
};

class Bank
{
public:
    static constexpr int kMaxLfos = 4;
    static constexpr int kMaxLinks = 64;

    Bank(juce::AudioProcessorValueTreeState& state, int count);
    ~Bank();

    // "lfo" + n + name: pid(1, "Shape") is "lfo1Shape". Names: "Shape", "Rate", "Sync", "Depth", "Uni".
    static juce::String pid(int n, const char* name);

    // ---- message thread ----
    // Replaces every link from text such as "channel:3 damp:4"; unknown ids and numbers outside 1..count drop out.
    void assignmentsFromString(const juce::String& text);
    juce::String assignmentsToString() const;
    // Stages the links for the audio thread; call after every edit of `links`.
    void rebuild();
    // A knob's normalised position with its LFO's live output applied, for drawing.
    float modulatedNorm(const juce::String& id) const;
    // Rescales shape values saved when the shape list had `frames` entries (2..31) to the 32 of today.
    void shapesFromFrames(int frames);

    // ---- audio thread ----
    void prepare(double sampleRate) { glide.prepare(sampleRate); }
    void refreshLinks();
    void advance(int n, const ChunkClock& clock);
    void advanceLfos(const ChunkClock& clock);
    float value(const std::atomic<float>* source) const;
    // The same value through a Param: no search once its places are known.
    float value(const Param& p) const
    {
        if (p.source == nullptr)
            return 0.0f;
        const float base = glide.current(p.slot);
        if (p.linkVersion != activeVersion)
        {
            p.link = linkIndex(p.source);
            p.linkVersion = activeVersion;
        }
        return p.link < 0 ? base : modulate(activeLinks[p.link], base);
    }
    int linkedLfo(const std::atomic<float>* source) const;
    // The same through a Param: no search once its link is known.
    int linkedLfo(const Param& p) const
    {
        if (p.source == nullptr)
            return -1;
        if (p.linkVersion != activeVersion)
        {
            p.link = linkIndex(p.source);
            p.linkVersion = activeVersion;
        }
        return p.link < 0 ? -1 : activeLinks[p.link].lfo;
    }

    juce::AudioProcessorValueTreeState& state;
    const int count;
    const std::atomic<float>* shapeParams[kMaxLfos] = {};
    const std::atomic<float>* rateParams[kMaxLfos] = {};
    const std::atomic<float>* syncParams[kMaxLfos] = {};
    const std::atomic<float>* depthParams[kMaxLfos] = {};
    const std::atomic<float>* uniParams[kMaxLfos] = {};
    float rawOutput[kMaxLfos] = {};

    // Knob parameter id → LFO 1..count, ordered by id. Message thread only; rebuild() after editing.
    std::map<juce::String, int> links;

    // Guards the staged table. The audio thread only ever tries it once per block.
    juce::SpinLock linkLock;
    std::atomic<int> linksVersion{0};

private:
    // The first active entry linked to source, -1 none.
    int linkIndex(const std::atomic<float>* source) const;
    // base moved by the entry's LFO in the knob's own normalised (skewed) space, clipped to its range.
    float modulate(const LinkEntry& e, float base) const;

    LinkEntry stagedLinks[kMaxLinks];
    int stagedCount = 0;
    LinkEntry activeLinks[kMaxLinks];
    int activeCount = 0;
    int activeVersion = 0;

public:
    double phase[kMaxLfos] = {};
    Random random[kMaxLfos];
    float modOut[kMaxLfos] = {};
    float modDepth[kMaxLfos] = {};

    mirva::dsp::Glide glide;

    // Raised by every parameter write (the tree calls its listeners right after it stores the
    // value, on the writing thread), so the glide reads its sources only after a write or while
    // something glides or fades.
    struct Watcher : juce::AudioProcessorValueTreeState::Listener
    {
        std::atomic<bool> changed{true};
        void parameterChanged(const juce::String&, float) override { changed.store(true, std::memory_order_release); }
    };
    Watcher watcher;

    std::atomic<float> liveValue[kMaxLfos] = {};
    std::atomic<float> livePhase[kMaxLfos] = {};
    std::atomic<float> liveDepth[kMaxLfos] = {};

    // The LFOs' own knobs, read every chunk by the advance.
    Param shapeRead[kMaxLfos], rateRead[kMaxLfos], depthRead[kMaxLfos];
    // The free rate in Hz of the rate knob value it was last computed for (NaN: none yet).
    float freeRate[kMaxLfos] = {NAN, NAN, NAN, NAN};
    double freeHz[kMaxLfos] = {};
    // The knobs' values as last read. Glided and unlinked (as they are but for an LFO linked to
    // another's knob), they can only move when the glide moves, so a chunk after one in which the
    // glide stood still keeps them.
    float knobDepth[kMaxLfos] = {}, knobShape[kMaxLfos] = {}, knobRate[kMaxLfos] = {};
    bool knobsKept = false;        // whether the knobs are glided and unlinked in the lists below
    int knobsLinkVersion = -1;     // the link table version knobsKept was found for
    unsigned knobsGeneration = 0;  // and the glide lists' generation
    bool knobsRead = false;        // read at least once since

    // Entries the audio thread works from (for tests and diagnostics).
    int activeLinkCount() const { return activeCount; }
    int activeLinkVersion() const { return activeVersion; }

private:
    JUCE_DECLARE_NON_COPYABLE(Bank)
};
} // namespace ashfen::lfo
