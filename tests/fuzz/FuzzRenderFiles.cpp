// The files ashfen-render reads itself: a patch file (--patch) and --set values; the first input byte
// picks which. Input audio files are left to the framework's readers, which this does not fuzz: JUCE
// 7.0.5's FLAC reader shifts negative samples left and its WAV reader loads channel-mask bits past the
// last channel type into the enum (both undefined behaviour the sanitizer stops at at once).
#include "fuzz/FuzzSupport.h"
#include "tools/render/Render.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto& p = ashfen::fuzz::processor();
    if (size < 1)
        return 0;
    const int kind = data[0] % 2;
    const juce::MemoryBlock body(data + 1, size - 1);
    static const juce::File folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                                         .getNonexistentChildFile("ashfen-fuzz-render", "", false);
    folder.createDirectory();
    juce::String error;
    if (kind == 0)
    {
        const auto file = folder.getChildFile("fuzz.patch");
        file.replaceWithData(body.getData(), body.getSize());
        ashfen::render::applyPatch(p, file.getFullPathName(), error);
    }
    else if (kind == 1)
    {
        // id=value as --set gives it (main() lets only UTF-8 through).
        juce::String text;
        if (!ashfen::fuzz::textFrom(data + 1, size - 1, text))
            return 0;
        ashfen::render::applySet(p, text.upToFirstOccurrenceOf("=", false, false),
                                 text.fromFirstOccurrenceOf("=", false, false), error);
    }
    ashfen::fuzz::processOnce(p);
    return 0;
}
