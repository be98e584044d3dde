// ashfen-render's command line: the input is split at newlines into arguments, each made into a
// string exactly as main() makes one from argv.
#include "fuzz/FuzzSupport.h"
#include "tools/render/Render.h"

#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ashfen::fuzz::initialise();
    juce::StringArray args;
    const auto* text = (const char*)data;
    for (std::size_t start = 0, i = 0; i <= size; ++i)
        if (i == size || text[i] == '\n')
        {
            // argv strings end at their first zero byte; main() refuses one that is not UTF-8.
            const std::string arg(text + start, i - start);
            if (!mirva::isValidUtf8(arg.c_str(), std::strlen(arg.c_str())))
                return 0;
            args.add(juce::String::fromUTF8(arg.c_str()));
            start = i + 1;
        }
    ashfen::render::Options options;
    juce::String error;
    const bool ok = ashfen::render::parse(args, options, error);
    // A refusal always says why.
    if (!ok && error.isEmpty())
        std::abort();
    return 0;
}
