// ashfen-gallery [folder]: writes the look's PNG sheets into the folder (default "gallery") and
// exits non-zero when a pixel check on them fails.
#include "tools/gallery/Gallery.h"

#include <juce_gui_basics/juce_gui_basics.h>

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const juce::String name = argc > 1 ? juce::String::fromUTF8(argv[1]) : juce::String("gallery");
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile(name);
    return ashfen::gallery::run(folder) == 0 ? 0 : 1;
}
