#include "engine/NoteQueue.h"

#include <algorithm>

namespace vexlo
{
namespace
{
// The count of an event's note after it is handed out; whether it then goes out at all (a note-off
// is swallowed while another chord still holds its note), and how many messages it writes.
int messagesAfterCounting (const NoteEvent& event, std::array<juce::int8, 128>& counts) noexcept
{
    if (event.cancelled)
        return 0;
    if (event.status != 0)
        return 1; // not one of the engine's notes

    auto& count = counts[event.note & 0x7f];
    if (event.isNoteOn)
    {
        const bool restrike = count > 0;
        // A signed 8-bit count: it stays at 127 rather than wrapping to negative.
        if (count < 127)
            ++count;
        return restrike ? 2 : 1;
    }

    const int remaining = count - event.repeats;
    count = (juce::int8) juce::jmax (remaining, 0);
    return remaining > 0 ? 0 : 1;
}

bool isCancelled (const NoteEvent& event) noexcept { return event.cancelled; }
} // namespace

NoteQueue::NoteQueue() { events.reserve (capacity); }

void NoteQueue::push (const NoteEvent& event) noexcept
{
    if (events.size() == capacity && !makeRoom())
    {
        jassertfalse; // cannot happen: see capacity
        return;
    }

    events.push_back (event); // within the reserved capacity: never allocates
    ++unsortedCount;
}

void NoteQueue::cancelNoteOnsOf (juce::uint8 triggerKey) noexcept
{
    for (auto it = events.begin() + (std::ptrdiff_t) head; it != events.end(); ++it)
        if (it->isNoteOn && it->triggerNote == triggerKey)
            it->cancelled = true;
}

void NoteQueue::dropCancelled() noexcept
{
    if (isEmpty())
        return;
    compact();
    events.erase (std::remove_if (events.begin(), events.end(), isCancelled), events.end());
}

void NoteQueue::rescale (juce::int64 from, double ratio) noexcept
{
    for (auto i = head; i < events.size(); ++i)
    {
        auto& due = events[i].dueSample;
        if (due > from)
            due = from + std::llround ((double) (due - from) * ratio);
    }
}

bool NoteQueue::makeRoom() noexcept
{
    // Fold in what this trigger has queued so far, so the queue is in order for the merge.
    sort();
    compact();

    cancelNoteOnsReleasedLater();

    // Cancelled note-ons would only be dropped when they come due: drop them now instead.
    events.erase (std::remove_if (events.begin(), events.end(), isCancelled), events.end());

    if (events.size() == capacity)
        mergeRepeatedNoteOffs();

    return events.size() < capacity;
}

// A note-on whose key's release is already queued behind it would only blip: cancel it, as a
// chord's release does (a key that maps no chord does not cancel its own note otherwise). After
// this, no note-on stands before a release of its own key, so note-offs may go ahead of note-ons.
void NoteQueue::cancelNoteOnsReleasedLater() noexcept
{
    std::array<bool, 128> releasedLater {};
    for (auto i = events.size(); i-- > head;)
    {
        auto& event = events[i];
        if (!event.isNoteOn)
            releasedLater[event.triggerNote & 0x7f] = true;
        else if (releasedLater[event.triggerNote & 0x7f])
            event.cancelled = true;
    }
}

// Only a flood of releases fills the queue, and then mostly with note-offs of the same notes. A
// run of the engine's note-offs of one note with no note-on of it between them acts as one note-off
// that lowers the count by each of them; a passed-on note-off repeated on one channel and key is
// sent once. Nothing a listener hears changes, except that repeated note-offs go out once.
void NoteQueue::mergeRepeatedNoteOffs() noexcept
{
    constexpr size_t none = ~(size_t) 0;
    std::array<size_t, 128> openRun;
    openRun.fill (none);
    std::array<std::uint64_t, 16 * 128 / 64> passedOn {}; // one bit per channel and key

    size_t kept = 0;
    for (size_t read = 0; read < events.size(); ++read)
    {
        const auto event = events[read];
        const auto note = (size_t) (event.note & 0x7f);

        if (event.status != 0)
        {
            const auto bit = (size_t) (event.status & 0x0f) * 128 + note;
            auto& word = passedOn[bit / 64];
            const auto mask = std::uint64_t (1) << (bit % 64);
            if ((word & mask) != 0)
                continue;
            word |= mask;
        }
        else if (event.isNoteOn)
        {
            openRun[note] = none;
        }
        else if (openRun[note] != none)
        {
            auto& run = events[openRun[note]];
            run.repeats = (juce::uint8) juce::jmin (255, run.repeats + event.repeats);
            continue;
        }
        else
        {
            openRun[note] = kept;
        }

        events[kept++] = event;
    }

    events.resize (kept); // shrinking never allocates
}

// The host's note-offs passed on as they came end the host's own notes, on any channel, which
// neither the engine's note-offs nor All Notes Off on the output channel end: dropped, they would
// leave the notes sounding.
void NoteQueue::keepOnlyPassedOnNoteOffs (juce::int64 dueBy) noexcept
{
    compact();
    events.erase (
        std::remove_if (events.begin(), events.end(), [] (const NoteEvent& e) { return e.status == 0 || e.cancelled; }),
        events.end());
    for (auto& event : events)
        event.dueSample = juce::jmin (event.dueSample, dueBy);
    unsortedCount = 0;
}

void NoteQueue::compact() noexcept
{
    if (head == 0)
        return;

    events.erase (events.begin(), events.begin() + (std::ptrdiff_t) head);
    head = 0;
}

void NoteQueue::sort() noexcept
{
    // The queue was sorted before this trigger; only its newest events are not. Sort those few
    // (insertion sort: stable, in place), then merge them in from the back with older events first
    // among equal times. The result is a stable sort of the whole queue, without std::stable_sort's
    // buffer and in one pass over the events that move.
    const auto end = events.size();
    const auto count = juce::jmin (unsortedCount, end - head, maxUnsorted);
    unsortedCount = 0;

    std::array<NoteEvent, maxUnsorted> batch;
    for (size_t k = 0; k < count; ++k)
    {
        auto event = events[end - count + k];
        auto hole = k;
        for (; hole > 0 && event < batch[hole - 1]; --hole)
            batch[hole] = batch[hole - 1];
        batch[hole] = event;
    }

    auto older = end - count;
    auto write = end;
    for (auto newer = count; newer > 0;)
    {
        if (older > head && batch[newer - 1] < events[older - 1])
            events[--write] = events[--older];
        else
            events[--write] = batch[--newer];
    }
}

void NoteQueue::writeDue (juce::int64 before, int& budget, std::array<juce::int8, 128>& counts, NoteSink& sink) noexcept
{
    size_t due = head;
    while (due < events.size() && events[due].dueSample < before)
        ++due;
    if (due == head)
        return;

    // Does everything due fit? Counted on a copy of the counts, as the events would change them.
    bool fits = (int) (due - head) * 2 <= budget;
    if (!fits)
    {
        auto trial = counts;
        int needed = 0;
        for (auto i = head; i < due && needed <= budget; ++i)
            needed += messagesAfterCounting (events[i], trial);
        fits = needed <= budget;
    }

    if (fits)
    {
        while (head < due)
        {
            const auto event = events[head++];
            if (!event.cancelled && messagesAfterCounting (event, counts) != 0)
                budget -= sink.emit (event);
        }
        if (head == events.size())
            compact();
        return;
    }

    // Too many for one block: note-offs first, so no release waits behind a flood of strikes, then
    // note-ons, each kind in queue order (a note-on then goes out no earlier than the note-offs
    // written before it); what does not fit stays due for the next block's first sample.
    cancelNoteOnsReleasedLater();
    for (const bool noteOns : { false, true })
    {
        auto kept = head;
        bool full = false;
        for (auto read = head; read < due; ++read)
        {
            const auto event = events[read];
            if (event.cancelled)
                continue;

            if (!full && event.isNoteOn == noteOns)
            {
                auto trial = counts;
                const auto size = messagesAfterCounting (event, trial);
                if (size <= budget)
                {
                    if (messagesAfterCounting (event, counts) != 0)
                        budget -= sink.emit (event);
                    continue;
                }
                full = true;
            }
            events[kept++] = event;
        }

        events.erase (events.begin() + (std::ptrdiff_t) kept, events.begin() + (std::ptrdiff_t) due);
        due = kept;
    }
    budget = 0; // the rest of this block's events wait behind them, in order
}
} // namespace vexlo
