#pragma once

#include <JuceHeader.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <type_traits>

namespace vexlo
{
// A bounded queue for one producer thread and one consumer thread. The storage lives inside the
// object, so neither side ever allocates; neither side ever waits: a push into a full queue fails
// and the caller decides what to drop.
template <typename T, size_t Capacity>
class SpscQueue
{
    static_assert ((Capacity & (Capacity - 1)) == 0 && Capacity >= 2, "Capacity must be a power of two");
    static_assert (std::is_trivially_copyable_v<T>, "items are copied between threads by value");

public:
    static constexpr size_t capacity = Capacity;

    // Producer thread only. Returns false (and stores nothing) when the queue is full.
    bool push (const T& item) noexcept
    {
        const auto tail = writeIndex.load (std::memory_order_relaxed);
        if (tail - readIndex.load (std::memory_order_acquire) >= Capacity)
            return false;

        slots[tail & (Capacity - 1)] = item;
        writeIndex.store (tail + 1, std::memory_order_release);
        return true;
    }

    // Consumer thread only. Returns false when the queue is empty.
    bool pop (T& item) noexcept
    {
        const auto head = readIndex.load (std::memory_order_relaxed);
        if (head == writeIndex.load (std::memory_order_acquire))
            return false;

        item = slots[head & (Capacity - 1)];
        readIndex.store (head + 1, std::memory_order_release);
        return true;
    }

    // Either thread; exact only on a quiet queue, a hint otherwise.
    size_t size() const noexcept
    {
        return writeIndex.load (std::memory_order_acquire) - readIndex.load (std::memory_order_acquire);
    }

    bool isEmpty() const noexcept { return size() == 0; }

private:
    // Indices grow without wrapping back; their difference is the fill level.
    alignas (64) std::atomic<size_t> writeIndex { 0 };
    alignas (64) std::atomic<size_t> readIndex { 0 };
    std::array<T, Capacity> slots {};
};

// One short MIDI message (note, controller and the like) as the on-screen keyboard produces it.
struct ShortMidiMessage
{
    juce::uint8 bytes[3] {};
    juce::uint8 size = 0;
};

// The on-screen trigger keyboard's messages on their way to the audio thread: the message thread
// appends, the audio thread takes every message present at the start of its input step.
class UiMidiQueue final
{
public:
    static constexpr size_t capacity = 1024;

    // Message thread. Messages longer than three bytes are not short messages and are refused;
    // a message that finds the queue full is dropped. Returns whether it was queued.
    bool addEvent (const void* data, int numBytes) noexcept
    {
        if (data == nullptr || numBytes <= 0 || numBytes > 3)
            return false;

        ShortMidiMessage message;
        message.size = (juce::uint8) numBytes;
        std::memcpy (message.bytes, data, (size_t) numBytes);
        return queue.push (message);
    }

    bool addEvent (const juce::MidiMessage& message) noexcept
    {
        return addEvent (message.getRawData(), message.getRawDataSize());
    }

    // Audio thread.
    bool pop (ShortMidiMessage& message) noexcept { return queue.pop (message); }

    bool isEmpty() const noexcept { return queue.isEmpty(); }
    size_t size() const noexcept { return queue.size(); }

private:
    SpscQueue<ShortMidiMessage, capacity> queue;
};
} // namespace vexlo
