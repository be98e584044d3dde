#include "kit/updates/Updates.h"
#include "kit/AtomicFile.h"

#include "kit/JsonGuard.h"
#include "kit/MakerFolder.h"
#include "kit/Utf8.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <vector>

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

// Reads one feed on a thread of its own: connects, takes status 200 only, then reads the body in
// pieces up to the limit, a stop request noticed between them. The network library can block in
// one step for up to a second, even once cancelled, so whoever gives the reader up does not wait
// for it: it ends on its own soon after.
class Reader : public juce::Thread
{
  public:
    explicit Reader(const juce::String& address)
        : juce::Thread("mirvasound feed"), url(address), stream(url, false)
    {
        stream.withConnectionTimeout(Updates::kConnectTimeoutMs).withNumRedirectsToFollow(Updates::kMaxRedirects);
    }

    // Only ever destroyed once its thread has ended (or, given up, by GivenUp).
    ~Reader() override { stopThread(Updates::kStopTimeoutMs); }

    void run() override
    {
        ok = read();
        done.store(true, std::memory_order_release);
    }

    // Asks the thread to stop and cancels the connection, from another thread.
    void cancel()
    {
        signalThreadShouldExit();
        stream.cancel();
    }

    // The thread has read all it will; then succeeded() and body may be used.
    bool finished() const { return done.load(std::memory_order_acquire); }
    bool succeeded() const { return ok; }

    juce::MemoryBlock body;

  private:
    bool read()
    {
        if (threadShouldExit() || !stream.connect(nullptr) || stream.getStatusCode() != 200) return false;
        char piece[Updates::kPieceBytes];
        for (;;)
        {
            if (threadShouldExit()) return false;
            const int n = stream.read(piece, static_cast<int>(sizeof(piece)));
            if (n <= 0)
                // The end of the body, unless the connection broke, timed out or was cancelled.
                return n == 0 && !stream.isError() && !threadShouldExit();
            if (body.getSize() + static_cast<size_t>(n) > static_cast<size_t>(Updates::kMaxBodyBytes)) return false;
            body.append(piece, static_cast<size_t>(n));
        }
    }

    const juce::URL url;
    juce::WebInputStream stream;
    bool ok = false;
    std::atomic<bool> done{false};
};

// Readers given up while still in the network library. Each ends within about a second of its
// cancel; it is deleted at the next give-up after that, or when this code is unloaded (the host
// unloads the plug-in only after its editors, and so its checkers, are gone): no thread is killed
// and none outlives the code it runs.
class GivenUp
{
  public:
    ~GivenUp()
    {
        const juce::ScopedLock sl(lock);
        for (auto& reader : readers)
            if (!reader->waitForThreadToExit(Updates::kStopTimeoutMs))
                reader.release(); // still running past all reason: left alone rather than killed
    }

    void add(std::unique_ptr<Reader> reader)
    {
        const juce::ScopedLock sl(lock);
        readers.erase(std::remove_if(readers.begin(), readers.end(),
                                     [](const std::unique_ptr<Reader>& r) { return !r->isThreadRunning(); }),
                      readers.end());
        readers.push_back(std::move(reader));
    }

  private:
    juce::CriticalSection lock;
    std::vector<std::unique_ptr<Reader>> readers;
};

// Made at the first give-up, after the network library's own statics, so it goes before them.
GivenUp& givenUp()
{
    static GivenUp readers;
    return readers;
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

    const auto deadline = juce::Time::getMillisecondCounterHiRes() + kDeadlineMs;
    auto reader = std::make_unique<Reader>(feed);
    if (!reader->startThread(juce::Thread::Priority::low)) return;
    while (!reader->finished())
    {
        if (threadShouldExit() || juce::Time::getMillisecondCounterHiRes() > deadline)
        {
            reader->cancel();
            givenUp().add(std::move(reader));
            return;
        }
        wait(kPollMs); // a stop request wakes it at once
    }
    if (reader->succeeded()) take(reader->body);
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
