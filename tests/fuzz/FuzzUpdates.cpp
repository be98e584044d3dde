// The update check's two outside inputs; the first byte picks which, the rest is the bytes:
//   even: the cache file "updates.json" (shared with every plug-in of the maker) read at the start;
//   odd:  the version feed's body as a fetch hands it over (take()), which caches a JSON object;
//         a second instance then starts from that cache.
// The instances get no feed address, so nothing here goes to the network (the HTTP side is the
// unit tests' business, against a loopback server). Nothing may crash; a version shown is always
// newer than the running one; and what a fetch cached gives the next start the same answer.
#include "fuzz/FuzzSupport.h"
#include "kit/updates/Updates.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace
{
using mirva::Updates;

void writeCache(const void* bytes, std::size_t size)
{
    const auto file = Updates::cacheFile();
    file.getParentDirectory().createDirectory();
    if (!file.replaceWithData(bytes, size))
        std::abort();
}

// Shown only when newer than the running version.
juce::String checkedAnswer(const Updates& updates)
{
    const auto shown = updates.newerVersion();
    if (shown.isNotEmpty() && !Updates::isNewer(shown, Updates::kVersion))
        std::abort();
    return shown;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ashfen::fuzz::initialise();
    if (size < 1)
        return 0;
    if (data[0] % 2 == 0)
    {
        writeCache(data + 1, size - 1);
        const Updates updates("");
        checkedAnswer(updates);
        return 0;
    }

    const std::string yesterday = "{\"day\": " + std::to_string(Updates::today() - 1) + ", \"latest\": {}}";
    writeCache(yesterday.data(), yesterday.size());
    juce::String fetched;
    bool taken = false;
    {
        Updates updates("");
        taken = updates.take(juce::MemoryBlock(data + 1, size - 1));
        fetched = checkedAnswer(updates);
        if (!taken && fetched.isNotEmpty())
            std::abort(); // a refused body must not change what shows
    }
    if (taken)
    {
        const auto written = juce::JSON::parse(Updates::cacheFile().loadFileAsString());
        if ((juce::int64)written.getProperty("day", 0) != Updates::today())
            std::abort();
        const Updates next("");
        if (checkedAnswer(next) != fetched)
            std::abort();
    }
    return 0;
}
