// The LFO bank's link text ("lfoLinks" of a state or patch): any text reads without harm, and what it
// reads writes back as text that reads to the same links.
#include "fuzz/FuzzSupport.h"
#include "modulation/Bank.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto& p = ashfen::fuzz::processor();
    static ashfen::lfo::Bank bank(p.parameters, ashfen::lfo::Bank::kMaxLfos);
    bank.assignmentsFromString(juce::String::fromUTF8((const char*)data, (int)size));
    const auto once = bank.assignmentsToString();
    bank.assignmentsFromString(once);
    if (bank.assignmentsToString() != once)
        std::abort();
    bank.rebuild();
    bank.refreshLinks();
    return 0;
}
