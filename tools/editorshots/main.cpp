// ashfen-editor-shots [folder]: PNG shots of the whole editor at 420, 560 and 1400 pixels, bands
// and effects page, light and dark palette, with LFO 1 armed and knobs assigned, routed bands with
// sends and the gates open after a real hit through the engine. Runs in a temporary home folder
// (the light/dark switch writes the shared settings file). Exits non-zero when a shot could not
// be made or written. Default folder: "gallery/editor" under the build tree.
#include "tests/support/OfflineUpdates.h"
#include "tools/editorshots/Shots.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <cstdlib>

namespace
{
int shoot(const juce::File& folder)
{
    folder.createDirectory();
    AshfenProcessor processor;
    ashfen::shots::prepare(processor);

    int failures = 0;
    for (const auto& shot : ashfen::shots::all())
    {
        auto editor = ashfen::shots::open(processor, shot);
        const auto image = ashfen::shots::snapshot(*editor);
        auto file = folder.getChildFile(shot.name());
        file.deleteFile();
        juce::FileOutputStream out(file);
        const bool ok = image.getWidth() == shot.size && out.openedOk() &&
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
