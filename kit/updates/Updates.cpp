#include "kit/updates/Updates.h"

#include "kit/MakerFolder.h"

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
} // namespace

Updates::Updates() : Updates(kFeed) {}

Updates::Updates(const juce::String& feedAddress) : juce::Thread("mirvasound updates"), feed(feedAddress)
{
    const auto cache = juce::JSON::parse(cacheFile().loadFileAsString());
    if (isJsonObject(cache))
    {
        day = static_cast<juce::int64>(cache.getProperty("day", 0));
        latest = cache.getProperty("latest", {});
    }

    if (day != today()) startThread(juce::Thread::Priority::low);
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

    const auto parsed = juce::JSON::parse(stream->readEntireStreamAsString());
    if (threadShouldExit() || !isJsonObject(parsed)) return;

    const auto now = today();
    auto* cache = new juce::DynamicObject();
    const juce::var cacheObject(cache);
    cache->setProperty("day", now);
    cache->setProperty("latest", parsed);

    const auto file = cacheFile();
    file.getParentDirectory().createDirectory();
    file.replaceWithText(juce::JSON::toString(cacheObject));

    const juce::ScopedLock sl(lock);
    day = now;
    latest = parsed;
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
