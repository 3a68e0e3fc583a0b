#pragma once

#include <JuceHeader.h>

#include "engine/SpscQueue.h"

#include <array>
#include <atomic>
#include <cstddef>

namespace vexlo
{
// The engine's two kinds of change the interface shows: a trigger key went down or up (input),
// an output note went on or off (output).
enum class NoteChangeKind : juce::uint8
{
    input = 0,
    output = 1
};

struct NoteChange
{
    NoteChangeKind kind = NoteChangeKind::input;
    juce::uint8 note = 0;
    bool on = false;
};

// Key and note changes on their way from the audio thread to the message thread, in posting order.
//
// When the queue is full, the change that does not fit is dropped and an overflow flag is raised;
// the next drain, after delivering what was queued, sends the latest state of every key and note
// whose last delivered value differs from it. So after a flood the interface may miss a key that
// went down and up again meanwhile, but it always settles on the engine's real state: once every
// key is up and every note is off, subscribers have last been told off for each of them.
//
// Threads: post() on the audio thread only (no lock, allocation, wait or system call); drain() on
// the message thread only.
class NoteChangeQueue final
{
public:
    static constexpr size_t capacity = 4096;

    // Audio thread.
    void post (NoteChangeKind kind, juce::uint8 note, bool on) noexcept
    {
        note &= 0x7f;
        latest[index (kind, note)].store (on, std::memory_order_relaxed);
        if (!queue.push ({ kind, note, on }))
            overflowed.store (true, std::memory_order_release);
    }

    // Message thread. Calls deliver (kind, note, on) for every change queued when the drain began,
    // in posting order, then, after an overflow, for every key or note whose latest state was not
    // the last one delivered. A drain started from inside a delivery does nothing.
    template <typename Deliver>
    void drain (Deliver&& deliver)
    {
        if (draining)
            return;
        const juce::ScopedValueSetter<bool> busy (draining, true);

        // Take the flag first: an overflow raised after this point is kept for the next drain.
        const bool resend = overflowed.exchange (false, std::memory_order_acquire);

        for (auto available = queue.size(); available > 0; --available)
        {
            NoteChange change;
            if (!queue.pop (change))
                break;
            delivered[index (change.kind, change.note)] = change.on;
            deliver (change.kind, change.note, change.on);
        }

        if (!resend)
            return;

        for (const auto kind : { NoteChangeKind::input, NoteChangeKind::output })
        {
            for (juce::uint8 note = 0; note < 128; ++note)
            {
                const auto i = index (kind, note);
                const bool now = latest[i].load (std::memory_order_relaxed);
                if (now != delivered[i])
                {
                    delivered[i] = now;
                    deliver (kind, note, now);
                }
            }
        }
    }

private:
    static size_t index (NoteChangeKind kind, juce::uint8 note) noexcept
    {
        return (size_t) kind * 128 + (size_t) (note & 0x7f);
    }

    SpscQueue<NoteChange, capacity> queue;
    std::array<std::atomic<bool>, 256> latest {}; // written by the audio thread before each push
    std::atomic<bool> overflowed { false };

    // Message thread only.
    std::array<bool, 256> delivered {}; // what subscribers were last told; all off at first
    bool draining = false;
};
} // namespace vexlo
