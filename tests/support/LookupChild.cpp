// A process of its own for a request whose host name lookup stalls: tests/support/StallResolver.c
// is preloaded into it, which the test runner itself must not have. Each mode sends one request to
// the stalled name, ends it one way and prints "key=value" lines that the tests read.
#include "core/HttpRequest.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <memory>
#include <mutex>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

void report (const char* key, const juce::String& value)
{
    std::printf ("%s=%s\n", key, value.toRawUTF8());
    std::fflush (stdout);
}

// The preloaded resolver's counts; nothing without it.
struct Shim
{
    int (*entered)() = nullptr;
    int (*returned)() = nullptr;

    Shim()
    {
        entered = reinterpret_cast<int (*)()> (::dlsym (RTLD_DEFAULT, "vexloStalledLookupsEntered"));
        returned = reinterpret_cast<int (*)()> (::dlsym (RTLD_DEFAULT, "vexloStalledLookupsReturned"));
    }

    bool loaded() const { return entered != nullptr && returned != nullptr; }
};

// What the worker saw when its request ended, shared with the main thread.
struct Outcome
{
    std::mutex mutex;
    std::condition_variable changed;
    bool ended = false;
    vexlo::http::Reply reply;
    Clock::duration endedAfter {};
    int entered = 0, returned = 0;
};

int run (const juce::String& mode)
{
    const Shim shim;
    report ("shim", shim.loaded() ? "loaded" : "missing");
    if (!shim.loaded())
        return 1;

    vexlo::http::Request request;
    request.address = "http://stalled-lookup.test:9/";
    request.cancellation = vexlo::http::makeCancellation();
    // Only the bound row ends by a bound; the others would run far past the stall.
    request.bounds = mode == "bound" ? vexlo::settings::RequestBounds { 1000, 1000 }
                                     : vexlo::settings::RequestBounds { 60000, 60000 };

    auto outcome = std::make_shared<Outcome>();
    const auto start = Clock::now();
    const auto launched = vexlo::http::launch (
        [request, outcome, shim, start]
        {
            const auto reply = vexlo::http::send (request);
            // Before the lock: the lookup's state at the moment the request ended.
            const auto entered = shim.entered(), returned = shim.returned();
            const std::lock_guard<std::mutex> lock (outcome->mutex);
            outcome->reply = reply;
            outcome->endedAfter = Clock::now() - start;
            outcome->entered = entered;
            outcome->returned = returned;
            outcome->ended = true;
            outcome->changed.notify_all();
        });
    if (!launched)
        return 1;

    if (mode == "cancel")
    {
        std::this_thread::sleep_until (start + 500ms);
        vexlo::http::cancel (*request.cancellation);
    }
    else if (mode == "stop-all")
    {
        std::this_thread::sleep_until (start + 500ms);
        const auto before = Clock::now();
        const auto stopped = vexlo::http::stopAll (2000);
        report ("stop-all", stopped ? "1" : "0");
        report ("stop-all-ms",
                juce::String (std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - before).count()));
    }

    // Long enough to see a request that waits for the whole stall.
    std::unique_lock<std::mutex> lock (outcome->mutex);
    if (!outcome->changed.wait_for (lock, 30s, [&] { return outcome->ended; }))
    {
        report ("ended", "0");
        return 1;
    }
    report ("ended", "1");
    report ("ended-ms",
            juce::String (std::chrono::duration_cast<std::chrono::milliseconds> (outcome->endedAfter).count()));
    report ("got-stream", outcome->reply.gotStream ? "1" : "0");
    report ("lookups-entered", juce::String (outcome->entered));
    report ("lookups-returned", juce::String (outcome->returned));
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
        return 2;
    return run (argv[1]);
}
