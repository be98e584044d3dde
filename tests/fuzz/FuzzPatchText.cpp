// Patch text as the preset store reads it (a user's .patch file): nothing may crash, and a refused
// text changes nothing.
#include "fuzz/FuzzSupport.h"
#include "kit/ui/PresetStore.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto& p = ashfen::fuzz::processor();
    static mirva::ui::PresetStore store(p.parameters, "ashfen");
    juce::MemoryBlock before, after;
    p.getStateInformation(before);
    juce::String text;
    if (!ashfen::fuzz::textFrom(data, size, text))
        return 0;
    const bool ok = store.loadText("fuzz", text);
    p.getStateInformation(after);
    if (!ok && before != after)
        std::abort();
    ashfen::fuzz::processOnce(p);
    return 0;
}
