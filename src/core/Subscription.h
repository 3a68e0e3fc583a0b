#pragma once

#include <functional>
#include <memory>
#include <utility>

namespace vexlo
{
// What a channel hands its subscriber: the subscription lasts while this object holds it. Releasing
// it (destruction, reset(), or moving another subscription over it) ends the subscription; so does
// dropping the returned value at once, which is why it cannot be ignored. It can be moved but not
// copied, so a subscription has exactly one owner.
//
// Releasing is harmless once the channel is gone, and a callback may release its own subscription
// (or another's) while a delivery is running: the channels call copies of their callbacks.
//
// Threads: a broadcaster's subscription may be released on any thread; a change event's only on the
// message thread, like the event itself.
class [[nodiscard]] Subscription
{
public:
    Subscription() = default;

    // A broadcaster's: it watches the token through a weak reference, so dropping it is the removal.
    explicit Subscription (std::shared_ptr<int> liveToken)
        : token (std::move (liveToken))
    {
    }

    // A change event's: the remover must be harmless when the event is already gone.
    explicit Subscription (std::function<void()> removeHandler)
        : remover (std::move (removeHandler))
    {
    }

    Subscription (Subscription&& other) noexcept
        : token (std::move (other.token))
        , remover (std::exchange (other.remover, nullptr))
    {
    }

    Subscription& operator= (Subscription&& other) noexcept
    {
        if (this != &other)
        {
            reset();
            token = std::move (other.token);
            remover = std::exchange (other.remover, nullptr);
        }
        return *this;
    }

    Subscription (const Subscription&) = delete;
    Subscription& operator= (const Subscription&) = delete;

    ~Subscription() { reset(); }

    void reset() noexcept
    {
        // Empty this object before the removal runs: the remover may lead back here (a handler that
        // releases the subscription it is being removed through) and must then find nothing to do.
        auto removeNow = std::exchange (remover, nullptr);
        token.reset();
        if (removeNow)
            removeNow();
    }

    bool isActive() const noexcept { return token != nullptr || remover != nullptr; }

private:
    std::shared_ptr<int> token;
    std::function<void()> remover;
};
} // namespace vexlo
