#include "kit/updates/Updates.h"
#include "kit/AtomicFile.h"

#include "kit/JsonGuard.h"
#include "kit/MakerFolder.h"
#include "kit/Utf8.h"

#include <cmath>

namespace mirva
{
namespace
{
constexpr juce::int64 kMillisPerDay = 86400000;

// A JSON object proper: the framework's var counts arrays as objects too.
bool isJsonObject(const juce::var& v)
{
    return v.getDynamicObject() != nullptr;
}

// The feed's body or the cache file's bytes. JSON is UTF-8 (a leading byte-order mark is skipped);
// bytes that are not, and text the framework's JSON reader cannot survive, read as no JSON at all
// (void). The framework's strings need valid UTF-8: one that is not is read past its end.
juce::var parseJson(const juce::MemoryBlock& bytes)
{
    juce::String json;
    if (!textFromUtf8(bytes, json) || !isSafeToParseJson(json)) return {};
    return juce::JSON::parse(json);
}
} // namespace

Updates::Updates() : Updates(kFeed) {}

Updates::Updates(const juce::String& feedAddress) : juce::Thread("mirvasound updates"), feed(feedAddress)
{
    juce::MemoryBlock bytes;
    cacheFile().loadFileAsData(bytes);
    const auto cache = parseJson(bytes);
    if (isJsonObject(cache))
    {
        // A number past the 64-bit range counts as no day (the framework's conversion of such a
        // double is undefined).
        const auto d = cache.getProperty("day", 0);
        day = d.isDouble() && !(std::abs(static_cast<double>(d)) < 9.0e18) ? 0 : static_cast<juce::int64>(d);
        latest = cache.getProperty("latest", {});
    }

    if (day != today() && feed.isNotEmpty()) startThread(juce::Thread::Priority::low);
}

Updates::~Updates()
{
    stopThread(kStopTimeoutMs);
}

juce::File Updates::cacheFile()
{
    return makerFolder().getChildFile("updates.json");
}

juce::int64 Updates::today()
{
    return juce::Time::currentTimeMillis() / kMillisPerDay;
}

void Updates::run()
{
    if (threadShouldExit()) return;

    int status = 0;
    const auto options = juce::URL::InputStreamOptions(juce::URL::ParameterHandling::inAddress)
                             .withConnectionTimeoutMs(kConnectTimeoutMs)
                             .withNumRedirectsToFollow(kMaxRedirects)
                             .withStatusCode(&status);
    const auto stream = juce::URL(feed).createInputStream(options);
    if (stream == nullptr || status != 200) return;

    juce::MemoryBlock body;
    stream->readIntoMemoryBlock(body);
    take(body);
}

bool Updates::take(const juce::MemoryBlock& body)
{
    const auto parsed = parseJson(body);
    if (threadShouldExit() || !isJsonObject(parsed)) return false;

    const auto now = today();
    auto* cache = new juce::DynamicObject();
    const juce::var cacheObject(cache);
    cache->setProperty("day", now);
    cache->setProperty("latest", parsed);

    const auto text = juce::JSON::toString(cacheObject);
    const auto file = cacheFile();
    // Replaced whole, as the framework's replaceWithText would write it (CR LF line ends) but with
    // every write checked: a full disk keeps the previous cache instead of leaving a cut-off one.
    juce::MemoryOutputStream bytes;
    bytes.writeText(text, false, false, "\r\n");
    if (mirva::makeFolder(file.getParentDirectory()))
        mirva::replaceFile(file, bytes);
    // Kept as the next start will read it: the framework's writer does not give every string back
    // as it came (a character above U+FFFF goes out as a surrogate pair its reader takes as two
    // characters), so this process answers as every later one will.
    const auto held = juce::JSON::parse(text);

    const juce::ScopedLock sl(lock);
    day = now;
    latest = held.getProperty("latest", {});
    return true;
}

juce::String Updates::newerVersion() const
{
    juce::String version;
    {
        const juce::ScopedLock sl(lock);
        version = latest.getProperty(kKey, {}).toString();
    }
    if (version.isEmpty()) return {};
    return isNewer(version, kVersion) ? version : juce::String();
}

bool Updates::isNewer(const juce::String& candidate, const juce::String& running)
{
    const auto a = juce::StringArray::fromTokens(candidate.trim(), ".", "");
    const auto b = juce::StringArray::fromTokens(running.trim(), ".", "");
    for (int i = 0; i < juce::jmax(a.size(), b.size()); ++i)
    {
        const auto x = a[i].getLargeIntValue();
        const auto y = b[i].getLargeIntValue();
        if (x != y) return x > y;
    }
    return false;
}
} // namespace mirva
