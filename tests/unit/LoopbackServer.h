// A tiny HTTP server on 127.0.0.1 for tests of the update check: it answers every request with one
// fixed status and body, holds the connection open without answering (a feed that stalls), or
// answers 200 with a body that never ends or that comes a byte a second. It
// counts the requests it has read and notes when a held client hangs up. Only the loopback address
// is ever bound; every loop is bounded by the stop flag and a request count.
#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

#include <sys/socket.h>

namespace ashfen::testing
{
class LoopbackServer : private juce::Thread
{
  public:
    enum class Mode
    {
        reply,   // answer with the status and body
        stall,   // read the request, then never answer
        endless, // status 200 and a body that never ends, as fast as the client takes it
        trickle  // status 200 and the body one byte a second
    };

    // A trickle sends `bytesPerSecond` bytes each second.
    LoopbackServer(int statusCode, const juce::String& responseBody, Mode serverMode = Mode::reply,
                   int bytesPerSecond = 1)
        : juce::Thread("loopback http"), status(statusCode), body(responseBody), mode(serverMode),
          rate(bytesPerSecond)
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
    // Bytes of answers written so far (endless and trickle answers).
    std::size_t sent() const { return bytesSent.load(); }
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
    static constexpr std::size_t kMaxStreamBytes = std::size_t{1} << 30;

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
            else if (mode == Mode::stall)
                hold(*client);
            else
                stream(*client);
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

    // The head of a 200 answer without a length, then the body (the endless one repeats it, the
    // trickle sends it a few bytes a second) until the client hangs up or the server stops, at most
    // kMaxStreamBytes (endless) or two minutes (trickle).
    void stream(juce::StreamingSocket& client)
    {
        const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n";
        if (!send(client, head.data(), head.size())) return;
        const auto utf8 = body.toStdString();
        const std::string piece = utf8.empty() ? std::string(16384, ' ') : utf8;
        const bool endless = mode == Mode::endless;
        std::size_t sent = 0;
        for (int t = 0; !threadShouldExit() && sent < kMaxStreamBytes && t < 120;)
        {
            if (endless)
            {
                if (!send(client, piece.data(), piece.size())) return;
                sent += piece.size();
                continue;
            }
            for (int k = 0; k < rate; ++k, ++sent)
                if (!send(client, piece.data() + sent % piece.size(), 1)) return;
            // A second, in steps that notice a client hanging up.
            for (int step = 0; step < 50 && !threadShouldExit(); ++step)
            {
                if (client.waitUntilReady(true, 20) != 0)
                {
                    char buffer[256];
                    if (client.read(buffer, static_cast<int>(sizeof(buffer)), false) <= 0)
                    {
                        hungUp = true;
                        return;
                    }
                }
            }
            ++t;
        }
    }

    // All of it, or false when the client has gone (noted). No SIGPIPE for a closed connection.
    bool send(juce::StreamingSocket& client, const char* data, std::size_t size)
    {
        while (size > 0)
        {
            if (client.waitUntilReady(false, 100) != 1)
            {
                if (threadShouldExit()) return false;
                continue;
            }
            const auto n = ::send(client.getRawSocketHandle(), data, size, MSG_NOSIGNAL);
            if (n <= 0)
            {
                hungUp = true;
                return false;
            }
            data += n;
            size -= static_cast<std::size_t>(n);
            bytesSent += static_cast<std::size_t>(n);
        }
        return true;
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
    const int rate;
    juce::StreamingSocket listener;
    bool listening = false;
    std::atomic<int> requestCount{0};
    std::atomic<bool> hungUp{false};
    std::atomic<std::size_t> bytesSent{0};
};
} // namespace ashfen::testing
