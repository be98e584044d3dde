// The files ashfen-render reads: a patch file (--patch) and --set values, and an input audio file
// (WAV or AIFF) opened the way the renderer opens it. The first input byte picks which. FLAC is left
// out: JUCE 7.0.5's FLAC reader shifts negative samples left (undefined behaviour the sanitizer stops
// at at once, harmless on every compiler), which would hide everything after it.
#include "fuzz/FuzzSupport.h"
#include "tools/render/Render.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto& p = ashfen::fuzz::processor();
    if (size < 1)
        return 0;
    const int kind = data[0] % 4;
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
    else
    {
        static juce::AudioFormatManager formats;
        if (formats.getNumKnownFormats() == 0)
            formats.registerBasicFormats();
        const char* ext = kind == 2 ? "in.wav" : "in.aiff";
        const auto file = folder.getChildFile(ext);
        file.replaceWithData(body.getData(), body.getSize());
        std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
        if (reader != nullptr && reader->numChannels >= 1 && reader->numChannels <= 2 && reader->lengthInSamples > 0)
        {
            juce::AudioBuffer<float> buffer(2, 256);
            buffer.clear();
            reader->read(&buffer, 0, 256, 0, true, reader->numChannels > 1);
        }
    }
    ashfen::fuzz::processOnce(p);
    return 0;
}
