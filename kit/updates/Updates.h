// The daily version check shared by every editor of the process: at most one fetch of the maker's
// version feed per UTC day, cached in "updates.json" in the maker's folder so every plug-in of the
// maker (and every later process) sees the answer without asking again. The feed only decides
// whether the update link shows; nothing in it is run, opened or written anywhere but the cache.
#pragma once

#include <juce_core/juce_core.h>

namespace mirva
{
class Updates : public juce::Thread
{
  public:
    // The maker's version feed: a JSON object of plug-in keys and version strings.
    static constexpr const char* kFeed = "https://mirvasound.com/updates/versions.json";
    // The page the update link opens.
    static constexpr const char* kDownloads = "https://mirvasound.com/downloads";
    // This plug-in's key in the feed and the version that is running.
    static constexpr const char* kKey = "ashfen";
    static constexpr const char* kVersion = "1.0.0";

    static constexpr int kConnectTimeoutMs = 5000;
    static constexpr int kMaxRedirects = 3;
    // The whole fetch, from connecting to the body's last byte; past it the fetch fails.
    static constexpr int kDeadlineMs = 12000;
    // A feed is a few hundred bytes; a body longer than this fails the fetch.
    static constexpr int kMaxBodyBytes = 64 * 1024;
    // The body is read in pieces of this size, a stop request noticed between them.
    static constexpr int kPieceBytes = 1024;
    // How long the thread takes at most to notice a stop request (it polls the connection's
    // reader at this interval).
    static constexpr int kPollMs = 10;
    static constexpr int kStopTimeoutMs = 6000;

    // Reads the cache and, unless it holds a fetch from today (UTC), starts one fetch of the feed
    // on a low-priority thread. The shared instance (juce::SharedResourcePointer) uses kFeed; an
    // empty address reads the cache but never fetches.
    Updates();
    explicit Updates(const juce::String& feedAddress);
    // Stops the thread: a fetch under way is given up at once (its connection is cancelled and
    // closes within a second on a reader of its own), so this waits a poll interval or two. The
    // limit of kStopTimeoutMs is only a bound, never reached.
    ~Updates() override;

    static juce::File cacheFile();

    // The feed's version of this plug-in when it is newer than kVersion, else empty. Any thread.
    juce::String newerVersion() const;

    // One fetch: status 200, then a body of at most kMaxBodyBytes goes to take(), all within
    // kDeadlineMs. The connection is read on a reader thread of its own (the network library
    // blocks for up to a second at a time, cancelled or not); this thread waits for it, gives it
    // up when asked to exit or past the deadline, and takes its body.
    void run() override;

    // What a fetch does with the feed's body: a JSON object is written to the cache file with
    // today's day, then kept in memory; anything else (or a thread asked to exit) changes nothing
    // and gives false.
    bool take(const juce::MemoryBlock& body);

    // True when `candidate` is newer than `running`: dot-separated integers compared position by
    // position, a missing position counting as 0 (so 1.0 equals 1.0.0 and 1.10 is above 1.9).
    static bool isNewer(const juce::String& candidate, const juce::String& running);

    // UTC days since 1 January 1970.
    static juce::int64 today();

  private:
    const juce::String feed;
    mutable juce::CriticalSection lock;
    juce::int64 day = 0; // of the last successful fetch, 0 for none
    juce::var latest;    // the feed object of that fetch, void for none

    JUCE_DECLARE_NON_COPYABLE(Updates)
};
} // namespace mirva
