#pragma once

#include <JuceHeader.h>

#include <array>
#include <cstddef>
#include <vector>

// One queued output message. A plain value.
struct NoteEvent
{
    juce::uint8 note = 0;
    juce::uint8 triggerNote = 0; // the incoming key whose message queued the event
    bool isNoteOn = false;
    juce::uint8 channel = 1;
    juce::uint8 velocity = 0;
    juce::int64 dueSample = 0; // the sample it goes out at, counted from the engine's first block
    bool cancelled = false;    // a note-on whose key was released before it came due
    juce::uint8 status = 0;    // a note-off passed on as it came in (its status byte); 0 for the engine's own
    juce::uint8 repeats = 1;   // note-offs of one note merged into one while the queue was full

    bool operator<(const NoteEvent& other) const noexcept { return dueSample < other.dueSample; }
};

namespace vexlo
{
// Where the queue hands a due event that goes out: writes it and returns the number of messages
// written (a restrike writes two). Called after the event is counted in the sounding counts.
class NoteSink
{
public:
    virtual int emit (const NoteEvent& event) noexcept = 0;

protected:
    ~NoteSink() = default;
};

// The engine's queue of pending note events, kept in due order (stable: among equal due samples,
// queueing order), and the writing of what is due within a block's budget of messages.
//
// Threads: the audio thread only, every call. Storage is reserved once at construction; no call
// allocates, locks or waits afterwards. The queue never grows beyond `capacity`: a full queue drops
// its cancelled note-ons (and those whose key's release is queued behind them) and merges repeated
// note-offs of one note; what is left is at most 10 note-ons per held key, a run of note-offs per
// note around them and one passed-on note-off per channel and key (4736 events), so no event is
// ever refused.
class NoteQueue final
{
public:
    static constexpr size_t capacity = 8192;
    // Events queued between two calls of `sort` are at most this many (one chord's notes).
    static constexpr size_t maxUnsorted = 10;

    NoteQueue();

    // Appends an event; `sort` then puts what was appended since the last sort in its place.
    void push (const NoteEvent& event) noexcept;
    void sort() noexcept;
    // What was appended since the last sort is already in order behind the rest.
    void markSorted() noexcept { unsortedCount = 0; }

    size_t size() const noexcept { return events.size() - head; }
    bool isEmpty() const noexcept { return size() == 0; }

    // A chord's release: its notes not played yet never go out.
    void cancelNoteOnsOf (juce::uint8 triggerKey) noexcept;
    // Drops cancelled note-ons now rather than when they come due.
    void dropCancelled() noexcept;
    // A new rate: what is due after `from` keeps its place in time, scaled by `ratio` once.
    void rescale (juce::int64 from, double ratio) noexcept;
    // Empties the queue but for the host's note-offs passed on as they came, due by `dueBy` at the
    // latest, in queue order.
    void keepOnlyPassedOnNoteOffs (juce::int64 dueBy) noexcept;

    // Hands every event due before the absolute sample `before` to the sink, counting it in
    // `counts` (a note-off is swallowed while another chord still holds its note), within `budget`
    // messages. When all of it does not fit, note-offs go first, then note-ons, each in queue order;
    // the rest stays due and `budget` drops to 0.
    void writeDue (juce::int64 before, int& budget, std::array<juce::int8, 128>& counts, NoteSink& sink) noexcept;

private:
    bool makeRoom() noexcept;
    void cancelNoteOnsReleasedLater() noexcept;
    void mergeRepeatedNoteOffs() noexcept;
    void compact() noexcept;

    std::vector<NoteEvent> events; // capacity reserved once; [head, end) is the queue
    size_t head = 0;
    size_t unsortedCount = 0; // events queued since the last sort, at the end of the queue
};
} // namespace vexlo
