// ashfen-render: runs the processor offline as a host would (prepare, blocks, a play head, a tail)
// and writes the result to an audio file.
#include "tools/render/Render.h"

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add(juce::String::fromUTF8(argv[i]));
    return ashfen::render::run(args);
}
