// A process of its own for a request whose host name lookup stalls: tests/support/StallResolver.c
// is preloaded into it, which the test runner itself must not have. Each mode sends one request to
// the stalled name, ends it one way and prints "key=value" lines that the tests read. Which libcurl
// it runs against is the test's choice (LD_LIBRARY_PATH); it reports the one it loaded.
#include "core/HttpExchange.h"
#include "core/HttpRequest.h"

#include <curl/curl.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <memory>
#include <mutex>
#include <string>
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

long long millisecondsBetween (Clock::time_point from, Clock::time_point to)
{
    return (long long) std::chrono::duration_cast<std::chrono::milliseconds> (to - from).count();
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

// The file of the libcurl this process loaded, and the version that library itself reports.
void reportLoadedLibcurl()
{
    std::string path;
    ::dl_iterate_phdr (
        [] (dl_phdr_info* info, size_t, void* found)
        {
            // The first in load order: the one the request code opened (which may open another).
            if (info->dlpi_name != nullptr && std::strstr (info->dlpi_name, "/libcurl") != nullptr)
            {
                *static_cast<std::string*> (found) = info->dlpi_name;
                return 1;
            }
            return 0;
        },
        &path);
    report ("curl-path", path);

    juce::String version;
    auto multiSetopt = false;
    if (auto* library = path.empty() ? nullptr : ::dlopen (path.c_str(), RTLD_LAZY | RTLD_NOLOAD))
    {
        using VersionInfo = curl_version_info_data* (*) (CURLversion);
        if (auto info = reinterpret_cast<VersionInfo> (::dlsym (library, "curl_version_info")))
            version = info (CURLVERSION_NOW)->version;
        multiSetopt = ::dlsym (library, "curl_multi_setopt") != nullptr;
        ::dlclose (library);
    }
    report ("curl-version", version);
    report ("curl-multi-setopt", multiSetopt ? "1" : "0");
}

// What the worker saw when its request ended, shared with the main thread.
struct Outcome
{
    std::mutex mutex;
    std::condition_variable changed;
    bool ended = false;
    vexlo::http::Reply reply;
    Clock::time_point endedAt {};
    int entered = 0, returned = 0;
};

int run (const juce::String& mode)
{
    const Shim shim;
    report ("shim", shim.loaded() ? "loaded" : "missing");
    if (!shim.loaded())
        return 1;

    // Loaded before the clock starts: what a slow load costs is not the request's.
    report ("library", vexlo::http::detail::libraryAvailable() ? "loaded" : "missing");
    reportLoadedLibcurl();

    vexlo::http::Request request;
    request.address = "http://stalled-lookup.test:9/";
    request.cancellation = vexlo::http::makeCancellation();
    // Only the bound row ends by a bound; the others would run far past the stall.
    request.bounds = mode == "bound" ? vexlo::settings::RequestBounds { 1000, 1000 }
                                     : vexlo::settings::RequestBounds { 60000, 60000 };

    auto outcome = std::make_shared<Outcome>();
    const auto start = Clock::now();
    const auto launched = vexlo::http::launch (
        [request, outcome, shim]
        {
            const auto reply = vexlo::http::send (request);
            // Before the lock: the lookup's state at the moment the request ended.
            const auto endedAt = Clock::now();
            const auto entered = shim.entered(), returned = shim.returned();
            const std::lock_guard<std::mutex> lock (outcome->mutex);
            outcome->reply = reply;
            outcome->endedAt = endedAt;
            outcome->entered = entered;
            outcome->returned = returned;
            outcome->ended = true;
            outcome->changed.notify_all();
        });
    if (!launched)
        return 1;

    // The cancel and stopAll come once the lookup is under way, however long getting there took.
    auto endedBy = start;
    if (mode == "cancel" || mode == "stop-all")
    {
        while (shim.entered() == 0 && Clock::now() - start < 30s)
            std::this_thread::sleep_for (1ms);
        if (shim.entered() == 0)
        {
            report ("lookup-began", "0");
            return 1;
        }
        endedBy = Clock::now();
        report ("lookup-began-ms", juce::String (millisecondsBetween (start, endedBy)));

        if (mode == "cancel")
        {
            vexlo::http::cancel (*request.cancellation);
        }
        else
        {
            const auto stopped = vexlo::http::stopAll (2000);
            report ("stop-all", stopped ? "1" : "0");
            report ("stop-all-ms", juce::String (millisecondsBetween (endedBy, Clock::now())));
        }
    }

    // Long enough to see a request that waits for the whole stall.
    std::unique_lock<std::mutex> lock (outcome->mutex);
    if (!outcome->changed.wait_for (lock, 30s, [&] { return outcome->ended; }))
    {
        report ("ended", "0");
        return 1;
    }
    report ("ended", "1");
    // From the launch for a bound; from the cancel or stopAll otherwise.
    report ("ended-ms", juce::String (millisecondsBetween (endedBy, outcome->endedAt)));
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
