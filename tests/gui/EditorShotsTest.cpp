// PNG shots of the whole editor at 420, 560 and 1400 pixels, both pages, light and dark: an LFO
// armed with knobs assigned, the gates open after a real hit through the engine, routed bands
// with sends. Written under the build tree for looking at; the checks only guard the basics.
#include "ControlFixture.h"

#include "plugin/PluginEditor.h"

namespace
{
using ashfen::testing::mouse;

struct EditorShots : ashfen::testing::ControlTest
{
    // Runs the engine for `blocks` blocks of silence-free noise so the gates and LFOs publish.
    void run(int blocks)
    {
        juce::AudioBuffer<float> buffer(2, 512);
        juce::MidiBuffer midi;
        juce::Random random(3);
        for (int b = 0; b < blocks; ++b)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample(ch, i, 0.2f * (random.nextFloat() * 2.0f - 1.0f));
            processor.processBlock(buffer, midi);
        }
    }
    void set(const juce::String& id, float plain) { param(id).setValueNotifyingHost(param(id).convertTo0to1(plain)); }
};

TEST_F(EditorShots, WritesEveryShot)
{
    const auto folder = juce::File(ASHFEN_BINARY_DIR).getChildFile("gallery/editor");
    folder.createDirectory();
    processor.prepareToPlay(48000.0, 512);

    // Routed bands with sends, LFO 1 linked to two knobs, LFO 2 to one, LFO 4 to the reverb size.
    set("route3", 1.0f);
    set("send3", 70.0f);
    set("route6", 3.0f);
    set("send6", 35.0f);
    set("route8", 2.0f);
    set("send8", 90.0f);
    processor.bank.links = {{"radiate", 1}, {"volume", 1}, {"damp", 2}, {"rvSize", 4}};
    processor.bank.rebuild();
    set("lfo2Uni", 1.0f);
    set("lfo4Shape", 0.5f);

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
                ASSERT_EQ(editor->theme.palette.light, light);
                // Arm LFO 1 and fire one hit; let the engine ring for ~50 ms.
                auto& assign = *editor->lfoAssignButtons[0];
                assign.mouseDown(mouse(assign, {5.0f, 5.0f}));
                assign.mouseUp(mouse(assign, {5.0f, 5.0f}, {5.0f, 5.0f}, {}));
                auto& hit = *editor->hitButton;
                hit.mouseDown(mouse(hit, {5.0f, 5.0f}));
                hit.mouseUp(mouse(hit, {5.0f, 5.0f}, {5.0f, 5.0f}, {}));
                run(5);
                for (int k = 0; k < 4; ++k)
                {
                    editor->visualiser->advance(0.033f);
                    editor->timerCallback();
                }
                run(1);
                editor->visualiser->advance(0.033f);
                editor->timerCallback();

                // A 1400 window does not fit the 1400-high test screen (keepOnScreen leaves 1370);
                // the shot is of the canvas at that size all the same.
                if (editor->getWidth() != size)
                    editor->setSize(size, size);
                const auto image = editor->createComponentSnapshot(editor->getLocalBounds(), true, 1.0f);
                EXPECT_EQ(image.getWidth(), size);
                const auto name = juce::String("editor-") + juce::String(size) + "-" + (effects ? "effects" : "bands") +
                                  "-" + (light ? "light" : "dark") + ".png";
                auto file = folder.getChildFile(name);
                file.deleteFile();
                juce::FileOutputStream out(file);
                ASSERT_TRUE(out.openedOk());
                juce::PNGImageFormat().writeImageToStream(image, out);
            }
    processor.releaseResources();
}
} // namespace
