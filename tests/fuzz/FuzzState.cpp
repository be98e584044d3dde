// setStateInformation with arbitrary bytes: nothing may crash. With ASHFEN_FUZZ_STRICT=1 (make
// check-deep) whatever was accepted must also save and load again to the same bytes (a state whose
// PARAM carried two "id" attributes once broke that: tests/fuzz/findings/state-doubled-id-roundtrip).
#include "fuzz/FuzzSupport.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto& p = ashfen::fuzz::processor();
    p.setStateInformation(data, (int)size);
    juce::MemoryBlock first, second;
    p.getStateInformation(first);
    p.setStateInformation(first.getData(), (int)first.getSize());
    p.getStateInformation(second);
    static const bool strict = std::getenv("ASHFEN_FUZZ_STRICT") != nullptr;
    if (strict && first != second)
    {
        // Both texts, so a failure shows what changed.
        std::fprintf(stderr, "first save:  %.*s\nsecond save: %.*s\n", (int)first.getSize() - 8,
                     (const char*)first.getData() + 8, (int)second.getSize() - 8, (const char*)second.getData() + 8);
        std::abort();
    }
    ashfen::fuzz::processOnce(p);
    return 0;
}
