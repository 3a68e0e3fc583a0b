#pragma once

#include <JuceHeader.h>

#include "core/Subscription.h"

#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

// An event channel with any number of subscribers. A subscription lasts while the subscriber keeps
// the vexlo::Subscription that subscribe() returned; once that is released the entry is dead, is
// never called again, and the next send() that reaches it removes it.
//
// Threads: subscribe() and send() run on the message thread (send() may also be re-entered from a
// callback: the lock is re-entrant). sendAsync() may be called from any thread but the audio
// thread: it copies the arguments and posts one delivery through MessageManager::callAsync, which
// allocates and locks. The delivery does nothing if the channel has been destroyed by the time it
// runs. The engine's key and note changes reach the message thread through its own preallocated
// queue instead (see NoteChangeQueue).
template <typename... Args>
class VexloBroadcaster
{
public:
    using Callback = std::function<void (Args...)>;

    VexloBroadcaster()
        : anchor (std::make_shared<VexloBroadcaster*> (this))
    {
    }
    ~VexloBroadcaster() = default;

    vexlo::Subscription subscribe (Callback callback)
    {
        auto token = std::make_shared<int> (0);
        subscribers.emplace_back (std::weak_ptr<int> (token), std::move (callback));
        return vexlo::Subscription (std::move (token));
    }

    void send (Args... args)
    {
        const juce::ScopedLock sl (lock);

        for (size_t i = 0; i < subscribers.size();)
        {
            // Call a copy: a callback may release its own token or subscribe others meanwhile.
            auto entry = subscribers[i];

            if (entry.first.expired())
            {
                subscribers.erase (subscribers.begin() + (std::ptrdiff_t) i);
                continue;
            }

            if (entry.second)
                entry.second (args...);
            ++i;
        }
    }

    void sendAsync (Args... args)
    {
        std::weak_ptr<VexloBroadcaster*> weakAnchor (anchor);
        juce::MessageManager::callAsync (
            [weakAnchor, values = std::make_tuple (args...)]
            {
                // The channel's owner (a processor, say) may be gone by now; deliveries run on the
                // message thread, where channels are also destroyed, so this check cannot race.
                if (auto alive = weakAnchor.lock())
                    std::apply ([&] (const auto&... v) { (*alive)->send (v...); }, values);
            });
    }

    size_t numEntriesForTesting() const { return subscribers.size(); }

private:
    juce::CriticalSection lock;
    std::vector<std::pair<std::weak_ptr<int>, Callback>> subscribers;
    std::shared_ptr<VexloBroadcaster*> anchor;

    JUCE_DECLARE_NON_COPYABLE (VexloBroadcaster)
};

// A lighter event for the message thread only: handlers run in the order they were added, each
// with its own copy of the value. on() returns a vexlo::Subscription whose release removes the
// handler; releasing it after the event is gone does nothing.
template <typename T>
class VexloChangeEvent
{
public:
    using Handler = std::function<void (T)>;

    VexloChangeEvent()
        : handlers (std::make_shared<std::map<int, Handler>>())
    {
    }

    vexlo::Subscription on (Handler handler)
    {
        const int id = handlerId++;
        (*handlers)[id] = std::move (handler);

        std::weak_ptr<std::map<int, Handler>> weakHandlers (handlers);
        return vexlo::Subscription (std::function<void()> (
            [weakHandlers, id]
            {
                if (auto map = weakHandlers.lock())
                    map->erase (id);
            }));
    }

    void trigger (T value)
    {
        // Keep the map alive even if a handler destroys the event's owner mid-walk.
        auto map = handlers;
        int next = std::numeric_limits<int>::min();

        for (;;)
        {
            auto it = map->lower_bound (next);
            if (it == map->end())
                break;

            const int id = it->first;
            auto handler = it->second; // a copy, so it may remove itself while it runs
            if (handler)
                handler (T (value));
            if (id == std::numeric_limits<int>::max())
                break;
            next = id + 1;
        }
    }

    size_t numHandlersForTesting() const { return handlers->size(); }

private:
    std::shared_ptr<std::map<int, Handler>> handlers;
    inline static int handlerId = 0;

    JUCE_DECLARE_NON_COPYABLE (VexloChangeEvent)
};
