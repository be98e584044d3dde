// ashfen-render: runs the processor offline as a host would (prepare, blocks, a play head, a tail)
// and writes the result to an audio file.
#include "tools/render/Render.h"
#include "kit/Utf8.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
    {
        // The framework's strings need valid UTF-8; reading an invalid one runs past its end.
        if (!mirva::isValidUtf8(argv[i], std::strlen(argv[i])))
        {
            std::fprintf(stderr, "ashfen-render: argument %d is not valid UTF-8\n", i);
            return 1;
        }
        args.add(juce::String::fromUTF8(argv[i]));
    }
    return ashfen::render::run(args);
}
