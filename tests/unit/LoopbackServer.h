// A tiny HTTP server on 127.0.0.1 for tests of the update check: it answers every request with one
// fixed status and body, or holds the connection open without answering (a feed that stalls). It
// counts the requests it has read and notes when a held client hangs up. Only the loopback address
// is ever bound; every loop is bounded by the stop flag and a request count.
#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

namespace ashfen::testing
{
class LoopbackServer : private juce::Thread
{
  public:
    enum class Mode
    {
        reply, // answer with the status and body
        stall  // read the request, then never answer
    };

    LoopbackServer(int statusCode, const juce::String& responseBody, Mode serverMode = Mode::reply)
        : juce::Thread("loopback http"), status(statusCode), body(responseBody), mode(serverMode)
    {
        listening = listener.createListener(0, "127.0.0.1");
        if (listening) startThread();
    }

    ~LoopbackServer() override
    {
        signalThreadShouldExit();
        stopThread(4000);
        listener.close();
    }

    bool ok() const { return listening && listener.getBoundPort() > 0; }
    juce::String address() const
    {
        return "http://127.0.0.1:" + juce::String(listener.getBoundPort()) + "/versions.json";
    }
    int requests() const { return requestCount.load(); }
    bool clientHungUp() const { return hungUp.load(); }

    // Polls (in steps of 10 ms, up to `limitMs`) until `done` holds; returns whether it did.
    template <typename Condition> static bool waitFor(Condition done, int limitMs)
    {
        for (int t = 0; t < limitMs; t += 10)
        {
            if (done()) return true;
            juce::Thread::sleep(10);
        }
        return done();
    }

  private:
    static constexpr int kMaxConnections = 16;
    static constexpr int kMaxRequestBytes = 16384;

    void run() override
    {
        for (int served = 0; served < kMaxConnections && !threadShouldExit();)
        {
            if (listener.waitUntilReady(true, 20) != 1) continue;
            std::unique_ptr<juce::StreamingSocket> client(listener.waitForNextConnection());
            if (client == nullptr) continue;
            ++served;
            if (!readRequest(*client)) continue;
            ++requestCount;
            if (mode == Mode::reply)
                answer(*client);
            else
                hold(*client);
        }
    }

    // Reads up to the blank line that ends the request head.
    bool readRequest(juce::StreamingSocket& client)
    {
        juce::String head;
        char buffer[1024];
        while (!threadShouldExit() && head.length() < kMaxRequestBytes)
        {
            const int ready = client.waitUntilReady(true, 20);
            if (ready < 0) return false;
            if (ready == 0) continue;
            const int n = client.read(buffer, static_cast<int>(sizeof(buffer)), false);
            if (n <= 0) return false;
            head += juce::String(buffer, static_cast<size_t>(n));
            if (head.contains("\r\n\r\n")) return true;
        }
        return false;
    }

    void answer(juce::StreamingSocket& client)
    {
        const auto utf8 = body.toStdString();
        const juce::String response =
            "HTTP/1.1 " + juce::String(status) + (status == 200 ? " OK" : " Not Found") +
            "\r\nContent-Type: application/json\r\nContent-Length: " +
            juce::String(static_cast<int>(utf8.size())) + "\r\nConnection: close\r\n\r\n" + body;
        const auto bytes = response.toStdString();
        client.write(bytes.data(), static_cast<int>(bytes.size()));
    }

    // Keeps the connection open, unanswered, until the client gives up or the server stops.
    void hold(juce::StreamingSocket& client)
    {
        char buffer[256];
        while (!threadShouldExit())
        {
            const int ready = client.waitUntilReady(true, 20);
            if (ready < 0) break;
            if (ready == 0) continue;
            if (client.read(buffer, static_cast<int>(sizeof(buffer)), false) <= 0)
            {
                hungUp = true;
                break;
            }
        }
    }

    const int status;
    const juce::String body;
    const Mode mode;
    juce::StreamingSocket listener;
    bool listening = false;
    std::atomic<int> requestCount{0};
    std::atomic<bool> hungUp{false};
};
} // namespace ashfen::testing
