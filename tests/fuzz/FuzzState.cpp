// setStateInformation with arbitrary bytes: nothing may crash, and whatever was accepted must save
// and load again to the same bytes.
#include "fuzz/FuzzSupport.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto& p = ashfen::fuzz::processor();
    p.setStateInformation(data, (int)size);
    juce::MemoryBlock first, second;
    p.getStateInformation(first);
    p.setStateInformation(first.getData(), (int)first.getSize());
    p.getStateInformation(second);
    if (first != second)
        std::abort();
    ashfen::fuzz::processOnce(p);
    return 0;
}
