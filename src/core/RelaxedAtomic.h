#pragma once

#include <atomic>

namespace vexlo
{
// An atomic value that can still be copied with the struct that holds it. Used for values the
// message thread changes in place while the audio thread reads them (relaxed order suffices:
// each value stands alone). Copying is a plain load and store, so copy only on the message thread.
template <typename T>
class RelaxedAtomic
{
public:
    RelaxedAtomic() noexcept
        : value (T {})
    {
    }
    RelaxedAtomic (T initial) noexcept
        : value (initial)
    {
    } // NOLINT: implicit on purpose
    RelaxedAtomic (const RelaxedAtomic& other) noexcept
        : value (other.load())
    {
    }
    RelaxedAtomic& operator= (const RelaxedAtomic& other) noexcept
    {
        store (other.load());
        return *this;
    }
    RelaxedAtomic& operator= (T newValue) noexcept
    {
        store (newValue);
        return *this;
    }

    T load() const noexcept { return value.load (std::memory_order_relaxed); }
    void store (T newValue) noexcept { value.store (newValue, std::memory_order_relaxed); }
    operator T() const noexcept { return load(); } // NOLINT: reads like the plain value
    // Stores `desired` only if the value is still `expected`; otherwise loads it into `expected`.
    bool compareExchange (T& expected, T desired) noexcept
    {
        return value.compare_exchange_strong (expected, desired, std::memory_order_relaxed);
    }

private:
    std::atomic<T> value;
    static_assert (std::atomic<T>::is_always_lock_free, "the audio thread must never wait on this value");
};
} // namespace vexlo
