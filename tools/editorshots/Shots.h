// The editor states the editor shots show, shared by ashfen-editor-shots and the picture test:
// 420, 560 and 1400 pixels, bands and effects page, light and dark palette, with LFO 1 armed and
// knobs assigned, routed bands with sends and the gates open after a real hit through the engine.
#pragma once

#include "plugin/PluginEditor.h"
#include "plugin/PluginProcessor.h"
#include "tests/support/Scenarios.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace ashfen::shots
{
struct Shot
{
    int size;
    bool effects, light;
    juce::String name() const
    {
        return juce::String("editor-") + juce::String(size) + "-" + (effects ? "effects" : "bands") + "-" +
               (light ? "light" : "dark") + ".png";
    }
};

inline std::vector<Shot> all()
{
    std::vector<Shot> shots;
    for (int size : {420, 560, 1400})
        for (bool effects : {false, true})
            for (bool light : {true, false})
                shots.push_back({size, effects, light});
    return shots;
}

inline void click(juce::Component& c)
{
    const auto now = juce::Time::getCurrentTime();
    auto event = [&](juce::ModifierKeys mods) {
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), {5.0f, 5.0f}, mods,
                                juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now,
                                {5.0f, 5.0f}, now, 1, false);
    };
    c.mouseDown(event(juce::ModifierKeys::leftButtonModifier));
    c.mouseUp(event({}));
}

// Noise blocks through the engine, so the gates and LFOs publish what they do.
inline void run(AshfenProcessor& p, int blocks)
{
    ashfen::scenarios::Rig rig(p, 48000.0, 512);
    juce::Random random(3);
    rig.input = [&random](juce::AudioBuffer<float>& buffer) {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample(ch, i, 0.2f * (random.nextFloat() * 2.0f - 1.0f));
    };
    for (int b = 0; b < blocks; ++b)
        rig.block(1.0f);
}

// The processor every shot starts from: routes and sends, a unipolar LFO, a blended shape, links.
inline void prepare(AshfenProcessor& processor)
{
    using ashfen::scenarios::set;
    processor.prepareToPlay(48000.0, 512);
    set(processor, "route3", 1.0f);
    set(processor, "send3", 70.0f);
    set(processor, "route6", 3.0f);
    set(processor, "send6", 35.0f);
    set(processor, "route8", 2.0f);
    set(processor, "send8", 90.0f);
    set(processor, "lfo2Uni", 1.0f);
    set(processor, "lfo4Shape", 0.5f);
    processor.bank.links = {{"radiate", 1}, {"volume", 1}, {"damp", 2}, {"rvSize", 4}};
    processor.bank.rebuild();
}

// A new editor brought to the shot's state: palette, page, LFO 1 armed, a hit played through the
// engine and five animation steps.
inline std::unique_ptr<AshfenEditor> open(AshfenProcessor& processor, const Shot& shot)
{
    processor.editorSize = shot.size;
    processor.effectsPage = shot.effects ? 1 : 0;
    processor.lfoPage[1] = shot.effects ? 1 : 0;
    auto editor = std::make_unique<AshfenEditor>(processor);
    if (editor->theme.palette.light != shot.light)
        editor->title->onClick();
    click(*editor->lfoAssignButtons[0]);
    click(*editor->hitButton);
    run(processor, 5);
    for (int k = 0; k < 5; ++k)
    {
        editor->visualiser->advance(0.033f);
        editor->timerCallback();
    }
    // keepOnScreen may have made the window smaller than a small screen allows; the shot is of the
    // canvas at the asked size all the same.
    if (editor->getWidth() != shot.size)
        editor->setSize(shot.size, shot.size);
    return editor;
}

inline juce::Image snapshot(AshfenEditor& editor)
{
    return editor.createComponentSnapshot(editor.getLocalBounds(), true, 1.0f);
}
} // namespace ashfen::shots
