// The daily update check against a real HTTP server on the loopback address, with the cache file
// in a throw-away home: the version compare, the once-a-day rule across instances (each instance
// stands for one process start), failed fetches leaving everything as it was, and the stop.
#include "kit/updates/Updates.h"
#include "support/ScopedHome.h"
#include "unit/LoopbackServer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

namespace
{
using ashfen::testing::LoopbackServer;
using mirva::Updates;

constexpr int kFetchLimitMs = 15000; // far above the 5 s connection timeout

struct UpdatesTest : ::testing::Test
{
    ashfen::testing::ScopedHome home;

    static void writeCache(juce::int64 day, const juce::String& latestJson)
    {
        const auto file = Updates::cacheFile();
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE(
            file.replaceWithText("{\"day\": " + juce::String(day) + ", \"latest\": " + latestJson + "}"));
    }

    static juce::var readCache() { return juce::JSON::parse(Updates::cacheFile().loadFileAsString()); }

    // Runs one instance to the end of its fetch (if it starts one).
    static std::unique_ptr<Updates> settle(const LoopbackServer& server)
    {
        auto updates = std::make_unique<Updates>(server.address());
        EXPECT_TRUE(updates->waitForThreadToExit(kFetchLimitMs));
        return updates;
    }
};

TEST(UpdatesCompare, VersionOrder)
{
    struct Case
    {
        const char* feed;
        const char* running;
        bool newer;
    };
    const Case cases[] = {
        {"1.0.1", "1.0.0", true},  {"1.0", "1.0.0", false},    {"1.0.0", "1.0.0", false},
        {"0.9.9", "1.0.0", false}, {"1.10", "1.9", true},      {"1.9", "1.10", false},
        {"2", "1.9.9", true},      {" 1.0.1 ", "1.0.0", true}, {"1.0.0.1", "1.0.0", true},
        {"1.0.0.0", "1.0", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Updates::isNewer(c.feed, c.running), c.newer) << c.feed << " against " << c.running;
}

// A cache from today decides the link without any request; only the plug-in's own key counts.
TEST_F(UpdatesTest, CacheFromTodayAnswersWithoutRequest)
{
    LoopbackServer server(200, "{\"ashfen\": \"9.9.9\"}");
    ASSERT_TRUE(server.ok());
    struct Case
    {
        const char* latest;
        const char* newer;
    };
    const Case cases[] = {
        {"{\"ashfen\": \"1.0.1\"}", "1.0.1"},
        {"{\"ashfen\": \"1.0\"}", ""},
        {"{\"ashfen\": \"1.0.0\"}", ""},
        {"{\"ashfen\": \"0.9.9\"}", ""},
        {"{\"ashfen\": \"1.10\", \"vesper\": \"3.0\"}", "1.10"},
        {"{\"vesper\": \"3.0\"}", ""},
        {"{\"ashfen\": \"\"}", ""},
    };
    for (const auto& c : cases)
    {
        writeCache(Updates::today(), c.latest);
        Updates updates(server.address());
        EXPECT_FALSE(updates.isThreadRunning()) << c.latest;
        EXPECT_EQ(updates.newerVersion(), juce::String(c.newer)) << c.latest;
    }
    juce::Thread::sleep(100);
    EXPECT_EQ(server.requests(), 0);
}

// No cache, or one from an earlier day: one request; the cache gets today and the feed object, and
// the next process start reads it and asks nothing more that day.
TEST_F(UpdatesTest, FetchOncePerDayAcrossStarts)
{
    for (const bool yesterday : {false, true})
    {
        SCOPED_TRACE(yesterday ? "cache from yesterday" : "no cache");
        Updates::cacheFile().deleteFile();
        if (yesterday) writeCache(Updates::today() - 1, "{\"ashfen\": \"1.0.0\"}");

        LoopbackServer server(200, "{\"ashfen\": \"1.0.1\", \"vesper\": \"2.3\"}");
        ASSERT_TRUE(server.ok());
        {
            const auto first = settle(server);
            EXPECT_EQ(server.requests(), 1);
            EXPECT_EQ(first->newerVersion(), "1.0.1");
        }

        const auto cache = readCache();
        ASSERT_TRUE(cache.isObject());
        EXPECT_EQ(static_cast<juce::int64>(cache["day"]), Updates::today());
        EXPECT_EQ(cache["latest"]["ashfen"].toString(), "1.0.1");
        EXPECT_EQ(cache["latest"]["vesper"].toString(), "2.3");

        const auto second = settle(server);
        EXPECT_EQ(second->newerVersion(), "1.0.1");
        EXPECT_EQ(server.requests(), 1);
    }
}

// A status other than 200, a body that is not a JSON object, or a feed that never answers: memory
// and the cache stay as they were, and the next start asks again.
TEST_F(UpdatesTest, FailedFetchChangesNothing)
{
    struct Case
    {
        const char* what;
        int status;
        const char* body;
        LoopbackServer::Mode mode;
    };
    const Case cases[] = {
        {"status 404", 404, "{\"ashfen\": \"2.0.0\"}", LoopbackServer::Mode::reply},
        {"array body", 200, "[\"ashfen\", \"2.0.0\"]", LoopbackServer::Mode::reply},
        {"string body", 200, "\"2.0.0\"", LoopbackServer::Mode::reply},
        {"not JSON", 200, "ashfen = 2.0.0", LoopbackServer::Mode::reply},
        {"empty body", 200, "", LoopbackServer::Mode::reply},
        {"no answer (timeout)", 200, "{\"ashfen\": \"2.0.0\"}", LoopbackServer::Mode::stall},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        writeCache(Updates::today() - 3, "{\"ashfen\": \"1.0.1\"}");
        const auto before = Updates::cacheFile().loadFileAsString();

        LoopbackServer server(c.status, c.body, c.mode);
        ASSERT_TRUE(server.ok());
        const auto updates = settle(server);
        EXPECT_EQ(server.requests(), 1);
        EXPECT_EQ(updates->newerVersion(), "1.0.1"); // the cached feed still speaks
        EXPECT_EQ(Updates::cacheFile().loadFileAsString(), before);

        const auto again = settle(server);
        EXPECT_EQ(server.requests(), 2);
    }
}

// A corrupt or unreadable cache counts as none: the feed is asked; a failed fetch leaves the file
// alone, a good one replaces it.
TEST_F(UpdatesTest, CorruptCacheCountsAsNone)
{
    const char* const corrupt[] = {"{\"day\": 20000, \"latest\": {\"ashfen\": \"1.0", "", "[1, 2, 3]",
                                   "day: today"};
    for (const auto* text : corrupt)
    {
        SCOPED_TRACE(text);
        const auto file = Updates::cacheFile();
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE(file.replaceWithText(text));
        {
            LoopbackServer server(404, "");
            const auto updates = settle(server);
            EXPECT_EQ(server.requests(), 1);
            EXPECT_TRUE(updates->newerVersion().isEmpty());
            EXPECT_EQ(file.loadFileAsString(), juce::String(text));
        }
        {
            LoopbackServer server(200, "{\"ashfen\": \"1.2.0\"}");
            const auto updates = settle(server);
            EXPECT_EQ(server.requests(), 1);
            EXPECT_EQ(updates->newerVersion(), "1.2.0");
            EXPECT_EQ(static_cast<juce::int64>(readCache()["day"]), Updates::today());
        }
    }
}

// Bodies and caches that are not JSON the framework's reader survives: bytes that are not UTF-8 (its
// strings were read past their end), a number with a 20-digit whole part or a 10-digit exponent, or
// a minus before something that is no digit (its integer accumulators overflowed; the reader also
// takes single-quoted strings) and deep nesting (its recursion). As a feed body each is
// refused and changes nothing; as a cache it counts as none. An empty address never fetches.
TEST_F(UpdatesTest, HostileFeedsAndCachesCountAsNone)
{
    std::string deep;
    for (int i = 0; i < 30000; ++i)
        deep += "[";
    const std::pair<const char*, std::string> cases[] = {
        {"overlong zero", "{\"ashfen\": \"2.0\xC0\x80\"}"},
        {"cut sequence", "{\"ashfen\": \"2.0\", \"x\": \"\xE2\x82\"}"},
        {"20-digit number", "{\"ashfen\": \"2.0\", \"n\": 99999999999999999999}"},
        {"long exponent", "{\"ashfen\": \"2.0\", \"n\": 1e-99999999999}"},
        {"minus before a quote", "{\"ashfen\": \"2.0\", \"n\": -\"555555555555555555\"}"},
        {"number after a single-quoted string", "{\"ashfen\": '2.0\"', \"n\": 99999999999999999999}"},
        {"deep nesting", "{\"ashfen\": \"2.0\", \"n\": " + deep + "}"},
    };
    for (const auto& [what, text] : cases)
    {
        SCOPED_TRACE(what);
        const juce::MemoryBlock bytes(text.data(), text.size());
        writeCache(Updates::today() - 1, "{\"ashfen\": \"1.0.0\"}");
        const auto before = Updates::cacheFile().loadFileAsString();
        {
            Updates updates("");
            EXPECT_FALSE(updates.isThreadRunning());
            EXPECT_FALSE(updates.take(bytes));
            EXPECT_TRUE(updates.newerVersion().isEmpty());
            EXPECT_EQ(Updates::cacheFile().loadFileAsString(), before);
        }

        const std::string cache = "{\"day\": " + std::to_string(Updates::today()) + ", \"latest\": " + text + "}";
        ASSERT_TRUE(Updates::cacheFile().replaceWithData(cache.data(), cache.size()));
        LoopbackServer server(404, "");
        ASSERT_TRUE(server.ok());
        const auto updates = settle(server);
        EXPECT_EQ(server.requests(), 1) << "a cache that cannot be read counts as none";
        EXPECT_TRUE(updates->newerVersion().isEmpty());
    }

    // A good body still goes through, and a day no 64-bit integer holds counts as no day.
    {
        Updates updates("");
        const std::string body = "{\"ashfen\": \"1.0.1\"}";
        EXPECT_TRUE(updates.take(juce::MemoryBlock(body.data(), body.size())));
        EXPECT_EQ(updates.newerVersion(), "1.0.1");
        EXPECT_EQ(static_cast<juce::int64>(readCache()["day"]), Updates::today());
    }
    ASSERT_TRUE(Updates::cacheFile().replaceWithText("{\"day\": 1e300, \"latest\": {\"ashfen\": \"1.0.1\"}}"));
    LoopbackServer server(404, "");
    ASSERT_TRUE(server.ok());
    const auto updates = settle(server);
    EXPECT_EQ(server.requests(), 1);
    EXPECT_EQ(updates->newerVersion(), "1.0.1");
}

// The fetching process answers as the cache it wrote makes every later start answer, also for a
// version the framework's JSON writer does not give back as it came (a character above U+FFFF).
TEST_F(UpdatesTest, FetchAnswersAsTheCacheItWrote)
{
    const std::string bodies[] = {"{\"ashfen\": \"1.0.1\"}", "{\"ashfen\": \"2.0 \xF0\x9F\x98\x80\"}"};
    for (const auto& body : bodies)
    {
        SCOPED_TRACE(body);
        Updates fetching("");
        ASSERT_TRUE(fetching.take(juce::MemoryBlock(body.data(), body.size())));
        EXPECT_TRUE(fetching.newerVersion().isNotEmpty());
        const Updates next("");
        EXPECT_EQ(fetching.newerVersion(), next.newerVersion());
    }
}

// A feed body is a few hundred bytes: one past the limit fails the fetch (a server, proxy or portal
// that sends without end must not fill the host's memory), and so does one that takes longer than
// the deadline; either way nothing changes, and a body at the limit still goes through.
TEST_F(UpdatesTest, LongAndSlowBodiesFailTheFetch)
{
    const auto feed = [](int bytes)
    {
        const juce::String head = "{\"ashfen\": \"2.0.0\", \"pad\": \"";
        return head + juce::String::repeatedString("x", bytes - head.length() - 2) + "\"}";
    };
    struct Case
    {
        const char* what;
        LoopbackServer::Mode mode;
        juce::String body;
        bool taken;
        int bytesPerSecond = 1; // a trickle's
    };
    const Case cases[] = {
        {"a body at the limit", LoopbackServer::Mode::reply, feed(Updates::kMaxBodyBytes), true},
        {"a body one byte past the limit", LoopbackServer::Mode::reply, feed(Updates::kMaxBodyBytes + 1), false},
        {"a body without end", LoopbackServer::Mode::endless, "{\"ashfen\": \"2.0.0\"}", false},
        {"a byte a second", LoopbackServer::Mode::trickle, "{\"ashfen\": \"2.0.0\"}", false},
        // Fast enough for the network library's own stall detection, far too slow for a feed.
        {"200 bytes a second", LoopbackServer::Mode::trickle, "{\"ashfen\": \"2.0.0\"}", false, 200},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        writeCache(Updates::today() - 3, "{\"ashfen\": \"1.0.1\"}");
        const auto before = Updates::cacheFile().loadFileAsString();
        LoopbackServer server(200, c.body, c.mode, c.bytesPerSecond);
        ASSERT_TRUE(server.ok());
        const auto started = juce::Time::getMillisecondCounterHiRes();
        const auto updates = settle(server);
        EXPECT_LT(juce::Time::getMillisecondCounterHiRes() - started, Updates::kDeadlineMs + 2000.0);
        EXPECT_EQ(server.requests(), 1);
        if (c.taken)
        {
            EXPECT_EQ(updates->newerVersion(), "2.0.0");
        }
        else
        {
            EXPECT_EQ(updates->newerVersion(), "1.0.1"); // the cached feed still speaks
            EXPECT_EQ(Updates::cacheFile().loadFileAsString(), before);
        }
        if (c.mode != LoopbackServer::Mode::reply)
            EXPECT_TRUE(LoopbackServer::waitFor([&] { return server.clientHungUp(); }, 3000)) << "the connection closes";
    }
}

// Closing the editor while the feed trickles: the checker goes at once (the host's window must not
// freeze), the connection closes soon after without any thread killed, and nothing is written.
TEST_F(UpdatesTest, StopDuringATrickleIsImmediate)
{
    LoopbackServer server(200, "{\"ashfen\": \"2.0.0\"}", LoopbackServer::Mode::trickle);
    ASSERT_TRUE(server.ok());
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE(round);
        auto updates = std::make_unique<Updates>(server.address());
        ASSERT_TRUE(LoopbackServer::waitFor([&] { return server.requests() == round + 1; }, kFetchLimitMs));
        const auto first = server.sent();
        ASSERT_TRUE(LoopbackServer::waitFor([&] { return server.sent() > first + 1; }, 5000)) << "the trickle runs";
        EXPECT_TRUE(updates->isThreadRunning());
        const auto started = juce::Time::getMillisecondCounterHiRes();
        updates.reset();
        EXPECT_LT(juce::Time::getMillisecondCounterHiRes() - started, 100.0);
        EXPECT_FALSE(Updates::cacheFile().exists());
    }
    EXPECT_TRUE(LoopbackServer::waitFor([&] { return server.clientHungUp(); }, 3000));
    EXPECT_FALSE(Updates::cacheFile().exists());
}

// Destroying the checker in the middle of a fetch that hangs: the destructor waits for the thread
// to end by itself (within its 6 s limit), which closes the connection, rather than killing it.
TEST_F(UpdatesTest, DestructionStopsHangingFetch)
{
    LoopbackServer server(200, "{}", LoopbackServer::Mode::stall);
    ASSERT_TRUE(server.ok());
    auto updates = std::make_unique<Updates>(server.address());
    ASSERT_TRUE(LoopbackServer::waitFor([&] { return server.requests() == 1; }, kFetchLimitMs));
    EXPECT_TRUE(updates->isThreadRunning());
    EXPECT_FALSE(server.clientHungUp());
    updates.reset();
    EXPECT_TRUE(LoopbackServer::waitFor([&] { return server.clientHungUp(); }, 1000));
    EXPECT_FALSE(Updates::cacheFile().exists());
}
} // namespace
