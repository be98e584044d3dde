// ashfen-editor-shots [folder]: PNG shots of the whole editor at 420, 560 and 1400 pixels, bands
// and effects page, light and dark palette, with LFO 1 armed and knobs assigned, routed bands with
// sends and the gates open after a real hit through the engine. Runs in a temporary home folder
// (the light/dark switch writes the shared settings file). Exits non-zero when a shot could not
// be made or written. Default folder: "gallery/editor" under the build tree.
#include "plugin/PluginEditor.h"
#include "plugin/PluginProcessor.h"
#include "tests/support/OfflineUpdates.h"
#include "tests/support/Scenarios.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <cstdlib>

namespace
{
void click(juce::Component& c, bool release = true)
{
    const auto now = juce::Time::getCurrentTime();
    auto event = [&](juce::ModifierKeys mods) {
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), {5.0f, 5.0f}, mods,
                                juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now,
                                {5.0f, 5.0f}, now, 1, false);
    };
    c.mouseDown(event(juce::ModifierKeys::leftButtonModifier));
    if (release)
        c.mouseUp(event({}));
}

void set(AshfenProcessor& p, const juce::String& id, float plain)
{
    auto* parameter = p.parameters.getParameter(id);
    parameter->setValueNotifyingHost(parameter->convertTo0to1(plain));
}

// Noise blocks through the engine, so the gates and LFOs publish what they do.
void run(AshfenProcessor& p, int blocks)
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

int shoot(const juce::File& folder)
{
    folder.createDirectory();
    AshfenProcessor processor;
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

    int failures = 0;
    for (int size : {420, 560, 1400})
        for (bool effects : {false, true})
            for (bool light : {true, false})
            {
                processor.editorSize = size;
                processor.effectsPage = effects ? 1 : 0;
                processor.lfoPage[1] = effects ? 1 : 0;
                auto editor = std::make_unique<AshfenEditor>(processor);
                if (editor->theme.palette.light != light)
                    editor->title->onClick();
                click(*editor->lfoAssignButtons[0]);
                click(*editor->hitButton);
                run(processor, 5);
                for (int k = 0; k < 5; ++k)
                {
                    editor->visualiser->advance(0.033f);
                    editor->timerCallback();
                }
                // keepOnScreen may have made the window smaller than a small screen allows; the
                // shot is of the canvas at the asked size all the same.
                if (editor->getWidth() != size)
                    editor->setSize(size, size);
                const auto image = editor->createComponentSnapshot(editor->getLocalBounds(), true, 1.0f);
                const auto name = juce::String("editor-") + juce::String(size) + "-" + (effects ? "effects" : "bands") +
                                  "-" + (light ? "light" : "dark") + ".png";
                auto file = folder.getChildFile(name);
                file.deleteFile();
                juce::FileOutputStream out(file);
                const bool ok = image.getWidth() == size && out.openedOk() &&
                                juce::PNGImageFormat().writeImageToStream(image, out);
                std::printf("%s %s\n", ok ? "wrote" : "FAILED", file.getFullPathName().toRawUTF8());
                failures += ok ? 0 : 1;
            }
    processor.releaseResources();
    return failures;
}
} // namespace

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto home = juce::File::getSpecialLocation(juce::File::tempDirectory)
                          .getChildFile("ashfen-shots-" + juce::Uuid().toString());
    home.getChildFile(".config").createDirectory();
    ::setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
    ::setenv("XDG_CONFIG_HOME", home.getChildFile(".config").getFullPathName().toRawUTF8(), 1);
    // The shots show the editor, not the version feed: a cache from today keeps the update link quiet.
    ashfen::testing::writeTodaysUpdateCache();

    const auto folder = argc > 1 ? juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(argv[1]))
                                 : juce::File(ASHFEN_BINARY_DIR).getChildFile("gallery/editor");
    const int failures = shoot(folder);
    home.deleteRecursively();
    return failures == 0 ? 0 : 1;
}
