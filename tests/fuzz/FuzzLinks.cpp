// The LFO bank's link text ("lfoLinks" of a state or patch): any text reads without harm, and what it
// reads writes back as text that reads to the same links.
#include "fuzz/FuzzSupport.h"
#include "modulation/Bank.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto& p = ashfen::fuzz::processor();
    auto& bank = p.bank;
    // The text always arrives as an attribute of parsed XML, which is valid UTF-8 (the state and patch
    // readers refuse anything else).
    juce::String text;
    if (!ashfen::fuzz::textFrom(data, size, text))
        return 0;
    bank.assignmentsFromString(text);
    const auto once = bank.assignmentsToString();
    bank.assignmentsFromString(once);
    if (bank.assignmentsToString() != once)
        std::abort();
    bank.rebuild();
    bank.refreshLinks();
    return 0;
}
