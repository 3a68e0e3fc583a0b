#pragma once

#include <atomic>

namespace vexlo::realtime
{
// The audio thread allocates and locks in exactly one place: when it posts a key or note change
// to the message thread. Tests that count allocations and locks on the audio thread install this
// hook to tell those postings apart from everything else; it is null in the shipped plug-in.
using PostingHook = void (*) (bool entering);
inline std::atomic<PostingHook> postingHook { nullptr };

// Brackets one posting from the audio thread. Costs one relaxed load when no hook is installed.
class ScopedPosting final
{
public:
    ScopedPosting() noexcept
    {
        if (auto* hook = postingHook.load (std::memory_order_relaxed))
            hook (true);
    }

    ~ScopedPosting()
    {
        if (auto* hook = postingHook.load (std::memory_order_relaxed))
            hook (false);
    }

    ScopedPosting (const ScopedPosting&) = delete;
    ScopedPosting& operator= (const ScopedPosting&) = delete;
};
} // namespace vexlo::realtime
