// ashfen-render's command line: the input is split at newlines into arguments.
#include "fuzz/FuzzSupport.h"
#include "tools/render/Render.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ashfen::fuzz::initialise();
    juce::StringArray args;
    args.addTokens(juce::String::fromUTF8((const char*)data, (int)size), "\n", "");
    ashfen::render::Options options;
    juce::String error;
    const bool ok = ashfen::render::parse(args, options, error);
    // A refusal always says why.
    if (!ok && error.isEmpty())
        std::abort();
    return 0;
}
