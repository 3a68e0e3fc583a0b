#include "core/HttpRequest.h"

#include "core/SafeJson.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
#include <dlfcn.h>
#endif

namespace vexlo::http
{
namespace
{
using Clock = std::chrono::steady_clock;

// One request in flight: its stream, and the time by which something must happen.
struct Watch
{
    juce::WebInputStream* stream = nullptr;
    Clock::time_point deadline;
    std::atomic<bool> expired { false };  // a bound ran out, or stopAll or its cancellation cancelled it
    Cancellation* cancellation = nullptr; // the registry's mutex guards it
};
} // namespace

// Guarded by the registry's mutex.
class Cancellation
{
public:
    bool cancelled = false;
    Watch* watch = nullptr; // the request in flight, if any
};

namespace
{

// The process's workers, the requests they have in flight, the watchdog that cancels a request whose
// bound has run out, and the results waiting for the message thread.
//
// Lock order: the registry's mutex, then a stream's own locks (taken by cancel); a worker never
// holds a stream's lock while it calls in here.
class Registry
{
public:
    static Registry& get()
    {
        static Registry registry;
        return registry;
    }

    ~Registry()
    {
        // Static destruction (process exit or unload): nothing may be delivered any more.
        cancelWatches (true);
        waitForWorkers (1000);
        stopWatchdog();
        const std::lock_guard<std::mutex> lock (mutex);
        results.clear();
    }

    bool launch (std::function<void()> work)
    {
        auto worker = std::make_unique<Worker>();
        auto finished = worker->finished;

        const std::lock_guard<std::mutex> lock (mutex);
        reapFinishedWorkers();
        try
        {
            worker->thread = std::thread (
                [this, finished, work = std::move (work)]() mutable
                {
                    work();
                    work = nullptr;
                    const std::lock_guard<std::mutex> l (mutex);
                    finished->store (true);
                    workerEnded.notify_all();
                });
        }
        catch (const std::system_error&)
        {
            return false;
        }
        workers.push_back (std::move (worker));
        return true;
    }

    // False when stopAll is cancelling everything, or the request's own cancellation came first: the
    // request must not start.
    bool add (Watch& watch, int boundMs, Cancellation* cancellation)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        if (cancelling || (cancellation != nullptr && cancellation->cancelled))
            return false;

        if (cancellation != nullptr)
        {
            cancellation->watch = &watch;
            watch.cancellation = cancellation;
        }
        watch.deadline = Clock::now() + std::chrono::milliseconds (boundMs);
        watches.push_back (&watch);
        startWatchdog();
        watchesChanged.notify_all();
        return true;
    }

    void remove (Watch& watch)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        watches.erase (std::remove (watches.begin(), watches.end(), &watch), watches.end());
        if (watch.cancellation != nullptr)
            watch.cancellation->watch = nullptr;
    }

    void cancel (Cancellation& cancellation)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        cancellation.cancelled = true;
        if (cancellation.watch != nullptr)
            expire (*cancellation.watch);
    }

    // Something happened: the next bound runs from now.
    void extend (Watch& watch, int boundMs)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        watch.deadline = Clock::now() + std::chrono::milliseconds (boundMs);
        watchesChanged.notify_all();
    }

    void deliver (std::function<void()> result)
    {
        bool post = false;
        {
            const std::lock_guard<std::mutex> lock (mutex);
            results.push_back (std::move (result));
            post = !drainPosted;
            drainPosted = true;
        }
        // Without a message loop the results wait for the next delivery or stopAll.
        if (post && !juce::MessageManager::callAsync ([] { Registry::get().drain(); }))
        {
            const std::lock_guard<std::mutex> lock (mutex);
            drainPosted = false;
        }
    }

    bool stopAll (int timeoutMs)
    {
        cancelWatches (true);
        const bool ended = waitForWorkers (timeoutMs);
        stopWatchdog();
        {
            const std::lock_guard<std::mutex> lock (mutex);
            cancelling = false;
        }
        drain();
        return ended;
    }

    int running()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return (int) std::count_if (workers.begin(), workers.end(),
                                    [] (const auto& w) { return !w->finished->load(); });
    }

private:
    struct Worker
    {
        std::thread thread;
        // Shared with the thread: a worker that outlives waitForWorkers is detached and its entry
        // freed, and the thread still marks itself finished when it ends.
        std::shared_ptr<std::atomic<bool>> finished = std::make_shared<std::atomic<bool>> (false);
    };

    void drain()
    {
        for (;;)
        {
            std::function<void()> next;
            {
                const std::lock_guard<std::mutex> lock (mutex);
                if (results.empty())
                {
                    drainPosted = false;
                    return;
                }
                next = std::move (results.front());
                results.pop_front();
            }
            if (next)
                next();
        }
    }

    // Holds the mutex.
    void reapFinishedWorkers()
    {
        for (auto it = workers.begin(); it != workers.end();)
        {
            if ((*it)->finished->load())
            {
                (*it)->thread.join();
                it = workers.erase (it);
            }
            else
            {
                ++it;
            }
        }
    }

    void cancelWatches (bool refuseNew)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        cancelling = refuseNew;
        for (auto* watch : watches)
            expire (*watch);
    }

    // Holds the mutex.
    static void expire (Watch& watch)
    {
        if (!watch.expired.exchange (true))
            watch.stream->cancel();
    }

    // Waits for every worker to finish and joins it; one that does not finish in time is left
    // running on its own. True when all ended.
    bool waitForWorkers (int timeoutMs)
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds (timeoutMs);
        std::vector<std::unique_ptr<Worker>> ended, late;
        {
            std::unique_lock<std::mutex> lock (mutex);
            workerEnded.wait_until (lock, deadline,
                                    [this] {
                                        return std::all_of (workers.begin(), workers.end(),
                                                            [] (const auto& w) { return w->finished->load(); });
                                    });
            for (auto& worker : workers)
                (worker->finished->load() ? ended : late).push_back (std::move (worker));
            workers.clear();
        }

        for (auto& worker : ended)
            worker->thread.join();
        for (auto& worker : late)
            worker->thread.detach();
        return late.empty();
    }

    // Holds the mutex.
    void startWatchdog()
    {
        if (watchdog.joinable())
            return;
        watchdogStop = false;
        try
        {
            watchdog = std::thread ([this] { runWatchdog(); });
        }
        catch (const std::system_error&)
        {
            // Without a watchdog a request is bounded by nothing but stopAll.
        }
    }

    void stopWatchdog()
    {
        std::thread ending;
        {
            const std::lock_guard<std::mutex> lock (mutex);
            watchdogStop = true;
            watchesChanged.notify_all();
            ending = std::move (watchdog);
        }
        if (ending.joinable())
            ending.join();
    }

    void runWatchdog()
    {
        std::unique_lock<std::mutex> lock (mutex);
        while (!watchdogStop)
        {
            const auto now = Clock::now();
            auto next = Clock::time_point::max();
            for (auto* watch : watches)
            {
                if (watch->expired.load())
                    continue;
                if (watch->deadline <= now)
                    expire (*watch);
                else
                    next = std::min (next, watch->deadline);
            }

            if (next == Clock::time_point::max())
                watchesChanged.wait (lock);
            else
                watchesChanged.wait_until (lock, next);
        }
    }

    std::mutex mutex;
    std::condition_variable watchesChanged, workerEnded;
    std::vector<Watch*> watches;
    std::vector<std::unique_ptr<Worker>> workers;
    std::thread watchdog;
    bool watchdogStop = false;
    bool cancelling = false;
    std::deque<std::function<void()>> results;
    bool drainPosted = false;
};

// Registers a request for its whole life; gone before its stream is.
class ScopedWatch
{
public:
    ScopedWatch (juce::WebInputStream& stream, int firstBoundMs, Cancellation* cancellation)
    {
        watch.stream = &stream;
        registered = Registry::get().add (watch, firstBoundMs, cancellation);
    }

    ~ScopedWatch()
    {
        if (registered)
            Registry::get().remove (watch);
    }

    bool isRunning() const { return registered && !watch.expired.load(); }
    void extend (int boundMs) { Registry::get().extend (watch, boundMs); }

private:
    Watch watch;
    bool registered = false;
};

// Tells the watch once the request body is out: the wait for the reply runs from there.
class BodySent final : public juce::WebInputStream::Listener
{
public:
    BodySent (ScopedWatch& w, int replyMs)
        : watch (w)
        , bound (replyMs)
    {
    }

    bool postDataSendProgress (juce::WebInputStream&, int bytesSent, int totalBytes) override
    {
        if (!sent && totalBytes > 0 && bytesSent >= totalBytes)
        {
            sent = true;
            watch.extend (bound);
        }
        return watch.isRunning();
    }

private:
    ScopedWatch& watch;
    int bound;
    bool sent = false;
};

// Reads the reply in small pieces and counts each piece as data received. juce's stream blocks
// until a whole read is filled, so the piece size sets the slowest reply that never runs into the
// bound: 4 KB per bound (about 140 bytes a second for the 30 s bound).
class CountingStream final : public juce::InputStream
{
public:
    CountingStream (juce::InputStream& s, ScopedWatch& w, int replyMs)
        : source (s)
        , watch (w)
        , bound (replyMs)
    {
    }

    juce::int64 getTotalLength() override { return source.getTotalLength(); }
    bool isExhausted() override { return source.isExhausted(); }
    juce::int64 getPosition() override { return source.getPosition(); }
    bool setPosition (juce::int64) override { return false; }

    int read (void* destination, int maxBytes) override
    {
        const auto got = source.read (destination, juce::jmin (maxBytes, pieceSize));
        if (got > 0)
            watch.extend (bound);
        return got;
    }

    static constexpr int pieceSize = 4096;

private:
    juce::InputStream& source;
    ScopedWatch& watch;
    int bound;
};
} // namespace

bool isAvailable()
{
#if JUCE_USE_CURL && JUCE_LOAD_CURL_SYMBOLS_LAZILY
    // The names juce tries, in its order. The library stays loaded for the rest of the process
    // (RTLD_NODELETE): its resolver threads and global state must outlive our unloading.
    static const bool loaded = []
    {
        for (const auto* name : { "libcurl.so", "libcurl.so.4", "libcurl.so.3" })
            if (::dlopen (name, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE) != nullptr)
                return true;
        return false;
    }();
    return loaded;
#else
    return true;
#endif
}

namespace
{
// One exchange, following no redirect; a redirect's Location goes into `location`.
Reply sendOnce (const Request& request, juce::String& location)
{
    auto url = juce::URL (request.address);
    if (request.body.has_value())
        url = url.withPOSTData (*request.body);

    juce::WebInputStream stream (url, false);
    stream.withExtraHeaders (request.headers);
    stream.withCustomRequestCommand (request.method);
    stream.withNumRedirectsToFollow (0);
    if (request.libraryTimeoutMs > 0)
        stream.withConnectionTimeout (request.libraryTimeoutMs);

    // A request without a body gives no sign of when it is out, so its first bound is the longer.
    const auto& bounds = request.bounds;
    const auto firstBound = request.body.has_value() ? bounds.connectMs : juce::jmax (bounds.connectMs, bounds.replyMs);
    ScopedWatch watch (stream, firstBound, request.cancellation.get());
    if (!watch.isRunning())
        return {};

    BodySent listener (watch, bounds.replyMs);
    if (!stream.connect (&listener) || stream.isError() || !watch.isRunning())
        return {};

    Reply reply;
    reply.gotStream = true;
    reply.status = stream.getStatusCode();

    if (reply.status >= 300 && reply.status <= 399)
        location = stream.getResponseHeaders().getValue ("Location", {});

    const bool wholeBody = request.reading == Request::Reading::wholeBodyOf2xx;
    if (wholeBody ? (reply.status >= 200 && reply.status <= 299) : reply.status == 200)
    {
        watch.extend (bounds.replyMs);
        CountingStream counted (stream, watch, bounds.replyMs);
        // A reply past the size bound reads as empty text, which is not JSON.
        const auto text = readBoundedText (counted);
        if (!watch.isRunning() || (wholeBody && stream.isError()))
            return {};
        reply.body = text.value_or (juce::String());
    }
    return reply;
}

// "scheme://authority" and what follows it, split; nothing for an address of another form.
struct Parts
{
    juce::String scheme, authority, rest;
};

std::optional<Parts> partsOf (const juce::String& address)
{
    const auto schemeEnd = address.indexOf ("://");
    if (schemeEnd <= 0 || !address.substring (0, schemeEnd)
                               .containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-."))
        return std::nullopt;

    Parts parts;
    parts.scheme = address.substring (0, schemeEnd).toLowerCase();
    const auto afterScheme = address.substring (schemeEnd + 3);
    const auto authorityEnd = afterScheme.indexOfAnyOf ("/?#");
    parts.authority = authorityEnd < 0 ? afterScheme : afterScheme.substring (0, authorityEnd);
    parts.rest = authorityEnd < 0 ? juce::String() : afterScheme.substring (authorityEnd);
    return parts;
}
} // namespace

std::optional<Origin> originOf (const juce::String& address)
{
    const auto parts = partsOf (address);
    if (!parts.has_value() || parts->authority.isEmpty())
        return std::nullopt;

    // Forms that parsers read differently (user info, a backslash, blanks) belong to no origin.
    for (auto p = parts->authority.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c <= 0x20 || c == 0x7f || c == '@' || c == '\\')
            return std::nullopt;
    }

    Origin origin;
    origin.scheme = parts->scheme;
    auto host = parts->authority;
    juce::String port;
    if (host.startsWithChar ('['))
    {
        port = host.fromFirstOccurrenceOf ("]", false, false);
        host = host.upToFirstOccurrenceOf ("]", true, false);
    }
    else if (host.containsChar (':'))
    {
        port = host.fromFirstOccurrenceOf (":", true, false);
        host = host.upToFirstOccurrenceOf (":", false, false);
    }

    if (port.isNotEmpty() && (!port.startsWithChar (':') || !port.substring (1).containsOnly ("0123456789") ||
                              port.length() < 2 || port.length() > 6))
        return std::nullopt;

    origin.host = host.toLowerCase();
    origin.port = port.length() >= 2         ? port.substring (1).getIntValue()
                  : origin.scheme == "https" ? 443
                  : origin.scheme == "http"  ? 80
                                             : 0;
    return origin;
}

juce::String redirectTarget (const juce::String& address, const juce::String& location)
{
    const auto target = location.trim();
    if (target.isEmpty())
        return {};

    if (partsOf (target).has_value())
        return target;

    const auto parts = partsOf (address);
    if (!parts.has_value())
        return {};

    if (target.startsWith ("//"))
        return parts->scheme + ":" + target;

    const auto origin = parts->scheme + "://" + parts->authority;
    if (target.startsWithChar ('/'))
        return origin + target;

    // A relative path replaces the last segment of the address's path.
    const auto path = parts->rest.upToFirstOccurrenceOf ("?", false, false).upToFirstOccurrenceOf ("#", false, false);
    const auto folder = path.containsChar ('/') ? path.upToLastOccurrenceOf ("/", true, false) : juce::String ("/");
    return origin + folder + target;
}

bool sameOrigin (const juce::String& a, const juce::String& b)
{
    const auto first = originOf (a), second = originOf (b);
    return first.has_value() && second.has_value() && *first == *second;
}

Reply send (const Request& request)
{
    if (!isAvailable())
        return {};

    auto hop = request;
    for (int followed = 0;; ++followed)
    {
        juce::String location;
        auto reply = sendOnce (hop, location);
        const auto status = reply.status;
        const auto redirects = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
        if (!redirects || followed >= request.redirectsToFollow)
            return reply;

        const auto next = redirectTarget (hop.address, location);
        if (next.isEmpty() || !sameOrigin (request.address, next))
            return reply;

        // As browsers and libcurl do: 303, and a POST answered 301 or 302, go on as a GET without the
        // body; 307 and 308 repeat the request as it was.
        if (status == 303 || ((status == 301 || status == 302) && hop.method == "POST"))
        {
            hop.method = "GET";
            hop.body.reset();
        }
        hop.address = next;
    }
}

std::shared_ptr<Cancellation> makeCancellation() { return std::make_shared<Cancellation>(); }

void cancel (Cancellation& cancellation) { Registry::get().cancel (cancellation); }

bool launch (std::function<void()> work) { return Registry::get().launch (std::move (work)); }

void deliver (std::function<void()> result) { Registry::get().deliver (std::move (result)); }

bool stopAll (int timeoutMs) { return Registry::get().stopAll (timeoutMs); }

int runningWorkers() { return Registry::get().running(); }
} // namespace vexlo::http
