#include "core/HttpRequest.h"

#include "core/AddressRules.h"
#include "core/HttpExchange.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vexlo::http
{
namespace
{
using Clock = std::chrono::steady_clock;

using detail::Exchange;

// One request in flight, across its redirects: the exchange it is in, and the time by which
// something must happen.
struct Watch
{
    Exchange* exchange = nullptr; // the registry's mutex guards it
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

    // The request's exchange from now on; false when the request is over already.
    bool attach (Watch& watch, Exchange* exchange)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        watch.exchange = exchange;
        return !watch.expired.load();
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
        if (!watch.expired.exchange (true) && watch.exchange != nullptr)
            watch.exchange->cancel();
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

// Registers a request for its whole life, across its redirects, and keeps its bounds: the first
// runs from the start, the wait for the reply from when the request's body first went out, and
// each piece of the final reply starts that wait again. A redirect restarts nothing.
class RequestWatch final : public detail::HopEvents
{
public:
    RequestWatch (const Request& request)
        : bounds (request.bounds)
    {
        // A request without a body gives no sign of when it is out, so its first bound is the longer.
        const auto firstBound =
            request.body.has_value() ? bounds.connectMs : juce::jmax (bounds.connectMs, bounds.replyMs);
        registered = Registry::get().add (watch, firstBound, request.cancellation.get());
    }

    ~RequestWatch() override
    {
        if (registered)
            Registry::get().remove (watch);
    }

    bool begin (Exchange& exchange) override { return registered && Registry::get().attach (watch, &exchange); }
    void end() override { Registry::get().attach (watch, nullptr); }

    void bodySent() override
    {
        if (!bodyWentOut)
            Registry::get().extend (watch, bounds.replyMs);
        bodyWentOut = true;
    }

    void replyDataReceived() override { Registry::get().extend (watch, bounds.replyMs); }
    bool isRunning() override { return registered && !watch.expired.load(); }

private:
    settings::RequestBounds bounds;
    Watch watch;
    bool registered = false;
    bool bodyWentOut = false;
};
} // namespace

bool isAvailable() { return detail::libraryAvailable(); }

Reply send (const Request& request)
{
    if (!isAvailable())
        return {};

    // One watch for the whole request: its redirects share its bounds.
    RequestWatch watch (request);
    auto hop = request;
    for (int followed = 0;; ++followed)
    {
        const auto answer = detail::exchange (hop, watch);
        const Reply reply = answer;
        const auto status = reply.status;
        const auto redirects = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
        if (!redirects || followed >= request.redirectsToFollow)
            return reply;

        const auto next = redirectTarget (hop.address, answer.location);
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
