#pragma once

#include <JuceHeader.h>

#include "core/ChordModel.h"
#include "core/RelaxedAtomic.h"
#include "core/StoredSettings.h"
#include "core/VexloBroadcaster.h"
#include "engine/BankHandOff.h"
#include "engine/NoteChangeQueue.h"
#include "engine/NoteQueue.h"
#include "engine/SpscQueue.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class State;

namespace vexlo
{
// The stored settings an engine starts from (the engine's lines of the list of stored settings,
// core/StoredSettings.h); the controls change the engine's own copies later. Made by itself, it
// holds zeros (the lowest velocity, no spread, no jitter, a random order); the plug-in's engine
// starts from `of (state)`. Only the low 32 bits of the direction index count.
struct EngineSettings
{
#define VEXLO_ENGINE_SETTING(member, kind, name, initial, absent) stored::kind::Value member {};
    VEXLO_ENGINE_SETTINGS (VEXLO_ENGINE_SETTING)
#undef VEXLO_ENGINE_SETTING

    static EngineSettings of (const State& state) noexcept;
};

// The counters a struck chord bumps, from the audio thread (relaxed atomics, never waiting): the
// message thread reports and saves them, and the dirty flag tells it to.
struct TriggerCounters
{
    std::atomic<juce::int32>& total;
    std::atomic<juce::int32>& sinceReport;
    std::atomic<bool>& dirty;

    static TriggerCounters of (State& state) noexcept;
};
} // namespace vexlo

// The order in which a chord's notes are struck. The stored direction index uses another order
// (0 random, 1 ascending, 2 descending, 3 alternate); see MidiManager::directionFromIndex.
enum class StrumDirection : juce::int32
{
    Ascending = 0,
    Descending = 1,
    Alternate = 2,
    Random = 3
};

// Either no key or one MIDI key, readable whole from any thread.
class AtomicOptionalNote final
{
public:
    std::optional<juce::uint8> load() const noexcept
    {
        const auto value = stored.load (std::memory_order_relaxed);
        if (value < 0)
            return std::nullopt;
        return (juce::uint8) value;
    }

    void store (juce::uint8 note) noexcept { stored.store ((juce::int16) note, std::memory_order_relaxed); }

private:
    std::atomic<juce::int16> stored { -1 };
};

// The chord trigger engine: turns trigger keys into strummed chords of the selected bank.
//
// Time is kept to the sample: the engine counts the samples of every block it has run, so each
// incoming message stands at an absolute sample (the block's start plus its offset; the on-screen
// keyboard's messages at the block's start), and each event it queues is due at an absolute sample
// computed once, as an integer, when it is queued. Note i of a chord struck at sample t is due at
// t + round (i x (spacing + jitter) ms x rate / 1000), rounded to the nearest sample, halves away
// from zero. An event goes out at its own offset in the block it falls in, so the output does not
// depend on how the host cuts time into blocks.
//
// Threads: the audio thread runs process, processBypassed and handleMessage, and never allocates,
// locks, waits or calls the system: its key and note changes go into a preallocated queue. The
// message thread runs setChordBank, onInputChange, the settings writers and every delivery of the
// two channels, which a timer drains from that queue. endAllNotes may come from any thread.
class MidiManager final
{
public:
    static constexpr juce::uint8 outputChannel = 1;
    static constexpr juce::uint8 noteOffVelocity = 100;
    static constexpr int maxNotesPerChord = 10;
    // See NoteQueue: no event is ever refused.
    static constexpr size_t maxPendingEvents = vexlo::NoteQueue::capacity;
    // A VST3 block carries at most this many events (the host drops the rest); the engine writes no
    // more per block and keeps the rest, note-offs first, for the next block.
    static constexpr int maxMessagesPerBlock = 2048;

    MidiManager (const vexlo::EngineSettings& initial, vexlo::TriggerCounters countersToBump);
    // Starts from the stored settings and bumps the stored counters.
    explicit MidiManager (State& state);
    ~MidiManager();

    //==============================================================================================
    // Message thread.

    // Hands the engine a new bank (null for none). A different object after a bank resets the engine
    // in the audio thread's next block; the same object, or a first bank, resets nothing.
    void setChordBank (std::shared_ptr<vexlo::ChordBank> bank);

    vexlo::Subscription onInputChange (std::function<void (uint8_t, bool)> handler);

    // Delivers the key and note changes the audio thread has posted since the last delivery, in
    // posting order, to inputChanged and outputChanged. A timer calls it every deliveryIntervalMs
    // while the engine lives; calling it sooner is harmless.
    void deliverChanges();
    static constexpr int deliveryIntervalMs = 15;

    // The host stopped processing (releaseResources) or prepares again: it may have swallowed the
    // releases of the keys held meanwhile. The next block, bypassed or not, begins with a note-off
    // for every note still sounding (the engine's on channel 1, the host's notes that passed through
    // on theirs) and forgets the held keys. Any thread; never waits.
    void endAllNotes() noexcept { endAllNotesRequested.store (true, std::memory_order_release); }

    // Makes the engine's randomness repeat for a seed. Only while no block runs; without it every
    // instance draws differently. One generator (juce::Random) serves the whole engine, drawn in
    // this order for each chord struck: the random order first (see noteOn), then for each note in
    // turn its timing jitter and its velocity jitter, each only when its setting is not 0.
    void seedRandom (juce::int64 seed) noexcept;

    // The engine's mode for a stored direction index (any value but 1, 2 and 3 is random).
    static StrumDirection directionFromIndex (juce::int64 index) noexcept;

    // The direction control's one way into the engine: sets the mode for a stored index, and for
    // ascending and descending the order the alternate mode starts from. Message thread.
    void setDirectionIndex (juce::int64 index) noexcept;

    //==============================================================================================
    // Shared with the message thread: atomic values, written whole.

    AtomicOptionalNote lastTriggerNote; // written by the audio thread, never cleared

    // Delivered on the message thread, never from the audio thread (see deliverChanges).
    VexloBroadcaster<unsigned char, bool> inputChanged;  // trigger key down / up
    VexloBroadcaster<unsigned char, bool> outputChanged; // output note on / off

    // Settings, written by the controls; out-of-range values are clamped when read.
    vexlo::RelaxedAtomic<juce::int32> strumDelayMs { 0 };
    vexlo::RelaxedAtomic<double> strumHumanize { 0.0 };
    vexlo::RelaxedAtomic<StrumDirection> strumDirection { StrumDirection::Random };
    // Also flipped by the audio thread in the alternate mode, with a compare-exchange, so a value
    // the message thread writes meanwhile is never lost.
    vexlo::RelaxedAtomic<juce::int32> strumDescending { 0 };
    vexlo::RelaxedAtomic<juce::uint8> velocityLevel { 80 };
    vexlo::RelaxedAtomic<juce::uint8> velocityHumanize { 0 };

    //==============================================================================================
    // Audio thread.

    // One block: carries out a pending bank-change reset, then, when a bank is selected, replaces
    // `midi` by the engine's output for this block (built in `outputMidi`). Without a bank `midi`
    // is left as it is, and `uiMidi`'s messages wait one block and are then dropped (see below).
    void process (juce::MidiBuffer& midi, vexlo::UiMidiQueue& uiMidi, juce::MidiBuffer& outputMidi, double sampleRate,
                  int numSamples) noexcept
    {
        process (midi, uiMidi, outputMidi, sampleRate, numSamples,
                 [this] (const juce::MidiMessageMetadata& message) noexcept
                 { handleMessage (message.data, message.numBytes, message.samplePosition); });
    }

    // The same, handing each incoming message to `handle` (which passes it on to handleMessage): the
    // on-screen keyboard's messages first, at the block's first sample, then the host's. Neither may
    // hide the other, or a released key would leave its chord sounding. Only the on-screen messages
    // there when the block begins are taken, so a busy producer cannot keep the block going.
    //
    // Without a bank the on-screen messages wait one block, so a key clicked just as a bank is
    // being selected still strikes; what waited longer is dropped, as the host's MIDI of a block is
    // gone once the block is: keys clicked while no bank is selected do not strike together as a
    // burst of stale chords once one is. The release of a key whose press was dropped is dropped
    // too, so it sends no note-off of its own and releases nothing the host struck on that key.
    template <typename Handle>
    void process (juce::MidiBuffer& midi, vexlo::UiMidiQueue& uiMidi, juce::MidiBuffer& outputMidi, double sampleRate,
                  int numSamples, Handle&& handle) noexcept
    {
        if (!beginProcess (midi, outputMidi, sampleRate, numSamples))
        {
            dropStaleOnScreen (uiMidi);
            return;
        }

        onScreenSeenWithoutBank = 0;
        takeOnScreen (uiMidi, uiMidi.size(),
                      [this, &handle] (const vexlo::ShortMidiMessage& message)
                      {
                          if (!isReleaseOfDroppedKey (message))
                              handle (juce::MidiMessageMetadata (message.bytes, message.size, 0));
                      });

        for (const auto metadata : midi)
            handle (metadata);

        endProcess (midi, outputMidi);
    }

    // A block while the host bypasses the plug-in: its MIDI passes through. Entering bypass ends
    // every note the engine sounds (note-offs first in the block) and forgets the held keys and the
    // queue, so the first block after it starts clean. On-screen messages are dropped meanwhile,
    // and so is the later on-screen release of a key pressed then.
    void processBypassed (juce::MidiBuffer& midi, vexlo::UiMidiQueue& uiMidi, juce::MidiBuffer& outputMidi,
                          int numSamples) noexcept;

    // One incoming message (note-on and note-off; anything else is ignored) at this offset in the
    // block. Only during process, in time order: what comes due before it is written first.
    void handleMessage (const juce::uint8* data, int numBytes, int sampleOffset = 0) noexcept;

    // Samples of a delay in milliseconds at this rate, rounded to the nearest; 0 without a rate.
    static juce::int64 samplesOfMs (juce::int64 ms, double sampleRate) noexcept;

    juce::int8 getSoundingCount (juce::uint8 note) const noexcept { return soundingCount[note & 0x7f]; }
    bool isTriggerHeld (juce::uint8 key) const noexcept { return triggerHeld[key & 0x7f]; }
    size_t getNumPendingEvents() const noexcept { return queue.size(); }

private:
    struct ChordSettings;
    struct OutputSink;

    // What one accepted strike queued, after transpose and limiting, in the chord's stored order:
    // its release ends exactly these notes.
    struct Strike
    {
        std::array<juce::uint8, maxNotesPerChord> notes {};
        juce::uint8 numNotes = 0;
        bool struck = false; // false: the key struck nothing, so its note-off passes on as it came
        bool chord = false;  // a chord, whose notes not yet played the release cancels
    };

    // Pops up to `count` on-screen messages, the oldest first, handing each to `take`.
    template <typename Take>
    static void takeOnScreen (vexlo::UiMidiQueue& uiMidi, size_t count, Take&& take) noexcept
    {
        for (; count > 0; --count)
        {
            vexlo::ShortMidiMessage message;
            if (!uiMidi.pop (message))
                break;
            take (std::as_const (message));
        }
    }
    // Drops up to `count` on-screen messages, remembering the keys whose press it dropped.
    void dropOnScreen (vexlo::UiMidiQueue& uiMidi, size_t count) noexcept;
    // A block without a bank: drops the on-screen messages the previous block already found.
    void dropStaleOnScreen (vexlo::UiMidiQueue& uiMidi) noexcept;
    // True for the on-screen release of a key whose press was dropped: it is dropped as well.
    // Forgets the dropped press on the key's next press or release.
    bool isReleaseOfDroppedKey (const vexlo::ShortMidiMessage& message) noexcept;

    const vexlo::ChordBank* beginBlock() noexcept;
    // The block up to its incoming messages; false when it is over already (no bank: `midi` passed
    // through).
    bool beginProcess (juce::MidiBuffer& midi, juce::MidiBuffer& outputMidi, double sampleRate,
                       int numSamples) noexcept;
    void endProcess (juce::MidiBuffer& midi, juce::MidiBuffer& outputMidi) noexcept;
    void resetForBankChange (bool toNoBank) noexcept;
    // Forgets every note the engine sounds, telling the interface; with `out`, also writes a
    // note-off for each at the block's first sample.
    void endSoundingNotes (juce::MidiBuffer* out) noexcept;
    void forgetHeldKeys() noexcept;
    void watchHostKeys (const juce::MidiBuffer& midi) noexcept;
    static void prepend (juce::MidiBuffer& midi, const juce::MidiBuffer& first) noexcept;
    static void writeAllNotesOff (juce::MidiBuffer& out) noexcept;
    const vexlo::Chord* findChord (juce::uint8 key) const noexcept;
    void noteOn (juce::uint8 key, juce::int64 at) noexcept;
    void noteOff (juce::uint8 key, const juce::uint8* message, juce::int64 at) noexcept;
    void keepOnlyPassedOnNoteOffs() noexcept;
    void beginTiming (double sampleRate, int numSamples) noexcept;
    bool takeEndAllNotesRequest() noexcept;
    void endNotesLeftByTheHost (juce::MidiBuffer& out) noexcept;
    int write (juce::MidiBuffer& out, const NoteEvent& event) noexcept;
    void writeDueEvents (juce::MidiBuffer& out, juce::int64 before) noexcept;
    void postInputChange (juce::uint8 key, bool down);
    void postOutputChange (juce::uint8 note, bool on);

    vexlo::TriggerCounters counters;

    // Audio thread only.
    std::array<bool, 128> triggerHeld {};
    std::array<juce::int8, 128> soundingCount {};
    std::array<Strike, 128> strikes {};
    // The host's note-ons passed through while no bank was selected or the plug-in was bypassed, one
    // bit per channel and key: the engine follows keys without their channel, so a note-off of such a
    // note may also release a chord struck on another channel, and must still end the note itself.
    std::array<std::uint64_t, 16 * 128 / 64> passedThrough {};
    bool takePassedThrough (juce::uint8 status, juce::uint8 key) noexcept;
    vexlo::NoteQueue queue;
    static_assert (vexlo::NoteQueue::maxUnsorted >= (size_t) maxNotesPerChord, "a chord's notes are sorted in at once");
    bool allNotesOffRequested = false;
    bool bypassed = false;
    // On-screen messages at the front of the queue that a block without a bank has already seen.
    size_t onScreenSeenWithoutBank = 0;
    // On-screen keys whose press was dropped (without a bank, or while bypassed) and not yet
    // released: the release never reached a strike, so it must not end a note of its own.
    std::array<bool, 128> onScreenPressDropped {};
    juce::Random random; // every random draw of the engine

    // The block being run: its first sample, counted over every block so far; its length; the
    // rate its delays are converted at; what it may still write; where it last wrote.
    juce::int64 blockStart = 0;
    int blockLength = 0;
    double blockRate = 0.0;
    double queueRate = 0.0; // the rate the queued due samples were computed at
    int budget = 0;
    int lastOffset = 0;
    juce::MidiBuffer* output = nullptr; // the block's output, while process runs

    std::atomic<bool> endAllNotesRequested { false };
    const vexlo::ChordBank* blockBank = nullptr; // the bank serving the current block

    vexlo::BankHandOff bankHandOff;

    // Key and note changes: posted by the audio thread, drained by a timer on the message thread.
    // Some hosts build and destroy an instance on another thread, where a timer's callback may be
    // under way while the engine goes: the timer reaches the engine only under its own lock, is cut
    // off from it first thing in the destructor, and is deleted later by the message thread.
    struct DeliveryTimer;
    vexlo::NoteChangeQueue changes;
    std::unique_ptr<DeliveryTimer> deliveryTimer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiManager)
};
