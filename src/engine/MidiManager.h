#pragma once

#include <JuceHeader.h>

#include "core/ChordModel.h"
#include "core/RelaxedAtomic.h"
#include "core/State.h"
#include "core/VexloBroadcaster.h"
#include "engine/NoteChangeQueue.h"
#include "engine/SpscQueue.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// One queued output message. A plain value.
struct NoteEvent
{
    juce::uint8 note = 0;
    juce::uint8 triggerNote = 0; // the incoming key whose message queued the event
    bool isNoteOn = false;
    juce::uint8 channel = 1;
    juce::uint8 velocity = 0;
    juce::int32 timeMs = 0; // remaining delay; lowered by every block, may become negative
    bool cancelled = false; // a note-on whose key was released before it came due

    bool operator<(const NoteEvent& other) const noexcept { return timeMs < other.timeMs; }
};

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
// Threads: the audio thread runs process, handleMessage and next, and never allocates, locks, waits
// or calls the system: its key and note changes go into a preallocated queue. The message thread
// runs setChordBank, onInputChange, the settings writers and every delivery of the two channels,
// which a timer drains from that queue.
class MidiManager final
{
public:
    static constexpr int dueThresholdMs = 3;
    static constexpr juce::uint8 outputChannel = 1;
    static constexpr juce::uint8 noteOffVelocity = 100;
    static constexpr int maxNotesPerChord = 10;
    // The queue never grows beyond this; a trigger that finds it full (after cancelled events are
    // purged) drops its new events. Every held key with a ten-note chord fits many times over.
    static constexpr size_t maxPendingEvents = 4096;

    explicit MidiManager (State& stateToCount);
    ~MidiManager();

    //==============================================================================================
    // Message thread.

    // Hands the engine a new bank (null for none). A different object after a bank resets the engine
    // in the audio thread's next block; the same object, or a first bank, resets nothing.
    void setChordBank (std::shared_ptr<vexlo::ChordBank> bank);

    std::shared_ptr<int> onInputChange (std::function<void (uint8_t, bool)> handler);

    // Delivers the key and note changes the audio thread has posted since the last delivery, in
    // posting order, to inputChanged and outputChanged. A timer calls it every deliveryIntervalMs
    // while the engine lives; calling it sooner is harmless.
    void deliverChanges();
    static constexpr int deliveryIntervalMs = 15;

    // The engine's mode for a stored direction index (any value but 1, 2 and 3 is random).
    static StrumDirection directionFromIndex (juce::int64 index) noexcept;

    // The bank being played. Message thread only; change it through setChordBank.
    std::shared_ptr<vexlo::ChordBank> chordBank;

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
    vexlo::RelaxedAtomic<juce::int32> strumDescending { 0 }; // also toggled by the audio thread
    vexlo::RelaxedAtomic<juce::uint8> velocityLevel { 80 };
    vexlo::RelaxedAtomic<juce::uint8> velocityHumanize { 0 };

    //==============================================================================================
    // Audio thread.

    // One block: carries out a pending bank-change reset, then, when a bank is selected, replaces
    // `midi` by the engine's output for this block (built in `outputMidi`). Without a bank `midi`
    // is left as it is and `uiMidi` keeps its messages.
    void process (juce::MidiBuffer& midi, vexlo::UiMidiQueue& uiMidi, juce::MidiBuffer& outputMidi, double sampleRate,
                  int numSamples) noexcept;

    // One incoming message (note-on and note-off; anything else is ignored). Only during process.
    void handleMessage (const juce::uint8* data, int numBytes) noexcept;

    // The next due event, or none.
    std::optional<NoteEvent> next() noexcept;

    // Whole milliseconds of one block, rounded half away from zero; 0 without a sample rate.
    static int blockLengthMs (double sampleRate, int numSamples) noexcept;

    juce::int8 getSoundingCount (juce::uint8 note) const noexcept { return soundingCount[note & 0x7f]; }
    bool isTriggerHeld (juce::uint8 key) const noexcept { return triggerHeld[key & 0x7f]; }
    size_t getNumPendingEvents() const noexcept { return pendingEvents.size() - pendingHead; }

private:
    struct ChordSettings;

    const vexlo::ChordBank* beginBlock() noexcept;
    void resetForBankChange() noexcept;
    const vexlo::Chord* findChord (juce::uint8 key) const noexcept;
    void noteOn (juce::uint8 key) noexcept;
    void noteOff (juce::uint8 key) noexcept;
    void enqueue (const NoteEvent& event) noexcept;
    void sortPending() noexcept;
    void compactPending() noexcept;
    void ageEvents (int ms) noexcept;
    void postInputChange (juce::uint8 key, bool down);
    void postOutputChange (juce::uint8 note, bool on);
    void releaseRetiredBanks();

    State& state;

    // Audio thread only.
    std::array<bool, 128> triggerHeld {};
    std::array<juce::int8, 128> soundingCount {};
    std::vector<NoteEvent> pendingEvents; // capacity reserved once; [pendingHead, end) is the queue
    size_t pendingHead = 0;
    size_t unsortedCount = 0; // events queued since the last sort, at the end of the queue
    bool allNotesOffRequested = false;
    juce::Random random;
    const vexlo::ChordBank* blockBank = nullptr; // the bank serving the current block

    // The bank hand-off. The published word is the bank's address with the low bit set while a
    // reset is requested, so the audio thread takes bank and request in one atomic step.
    static constexpr std::uintptr_t resetRequestBit = 1;
    std::atomic<std::uintptr_t> publishedBank { 0 };
    std::atomic<juce::uint64> publishedChange { 0 };    // number of the last setChordBank that changed the bank
    std::atomic<juce::uint64> acknowledgedChange { 0 }; // the change the audio thread had seen at its last block

    // Message thread: banks the audio thread may still be using, each with the change that retired it.
    std::vector<std::pair<juce::uint64, std::shared_ptr<vexlo::ChordBank>>> retiredBanks;
    juce::uint64 changeCount = 0;

    // Key and note changes: posted by the audio thread, drained by the message thread's timer.
    // The timer is the last member, so it stops before anything it delivers to is destroyed.
    struct DeliveryTimer final : juce::Timer
    {
        explicit DeliveryTimer (MidiManager& e) : engine (e) {}
        void timerCallback() override { engine.deliverChanges(); }
        MidiManager& engine;
    };
    vexlo::NoteChangeQueue changes;
    DeliveryTimer deliveryTimer { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiManager)
};
