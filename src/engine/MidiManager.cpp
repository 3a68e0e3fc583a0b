#include "engine/MidiManager.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>

namespace
{
// The ranges of the engine controls. Only a hand-edited data.json can hold other values; the
// engine plays them as the nearest value a control could have set.
constexpr juce::int32 maxStrumDelayMs = 150;
constexpr int minVelocityLevel = 1;
constexpr int maxVelocityLevel = 127;
constexpr int maxVelocityHumanize = 70;

juce::uint8 clampNote (int note) noexcept { return (juce::uint8) juce::jlimit (0, 127, note); }

int roundHalfAwayFromZero (double value) noexcept { return (int) std::lround (value); }
} // namespace

// The settings as one chord reads them, clamped to the controls' ranges.
struct MidiManager::ChordSettings
{
    juce::int32 strumDelayMs;
    double strumHumanize;
    StrumDirection direction;
    int velocityLevel;
    int velocityHumanize;

    explicit ChordSettings (const MidiManager& engine) noexcept
        : strumDelayMs (juce::jlimit (0, maxStrumDelayMs, engine.strumDelayMs.load()))
        , strumHumanize (engine.strumHumanize.load())
        , direction (engine.strumDirection.load())
        , velocityLevel (juce::jlimit (minVelocityLevel, maxVelocityLevel, (int) engine.velocityLevel.load()))
        , velocityHumanize (juce::jmin (maxVelocityHumanize, (int) engine.velocityHumanize.load()))
    {
        // NaN fails both comparisons and so ends up as 0 as well.
        strumHumanize = strumHumanize > 0.0 ? juce::jmin (strumHumanize, 1.0) : 0.0;
    }
};

MidiManager::MidiManager (State& stateToCount)
    : state (stateToCount)
{
    pendingEvents.reserve (maxPendingEvents);

    velocityLevel.store (state.velocityLevel);
    strumDelayMs.store (state.strumDelayMs);
    velocityHumanize.store (state.velocityHumanize);
    strumHumanize.store (state.strumHumanize);

    const auto storedIndex = (juce::int32) (juce::uint32) (juce::uint64) state.strumDirection;
    strumDirection.store (directionFromIndex (storedIndex));
    strumDescending.store (storedIndex == 2 ? 1 : 0);

    // Without a message manager (a fuzzer, a benchmark) nothing could deliver; deliverChanges
    // may still be called by hand.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        deliveryTimer.startTimer (deliveryIntervalMs);
}

MidiManager::~MidiManager() = default;

StrumDirection MidiManager::directionFromIndex (juce::int64 index) noexcept
{
    switch (index)
    {
        case 1:
            return StrumDirection::Ascending;
        case 2:
            return StrumDirection::Descending;
        case 3:
            return StrumDirection::Alternate;
        default:
            return StrumDirection::Random;
    }
}

//==================================================================================================
// Message thread

void MidiManager::setChordBank (std::shared_ptr<vexlo::ChordBank> bank)
{
    if (bank == chordBank)
        return;

    const bool reset = chordBank != nullptr;
    const auto address = reinterpret_cast<std::uintptr_t> (bank.get());
    jassert ((address & resetRequestBit) == 0);

    // Keep a reset that the audio thread has not carried out yet: a change to no bank and then to
    // another bank must still end the notes of the first.
    auto expected = publishedBank.load (std::memory_order_relaxed);
    while (!publishedBank.compare_exchange_weak (expected,
                                                 address | (expected & resetRequestBit) | (reset ? resetRequestBit : 0),
                                                 std::memory_order_release, std::memory_order_relaxed))
    {
    }

    ++changeCount;
    if (chordBank != nullptr)
        retiredBanks.emplace_back (changeCount, std::move (chordBank));
    chordBank = std::move (bank);
    publishedChange.store (changeCount, std::memory_order_release);

    releaseRetiredBanks();
}

void MidiManager::releaseRetiredBanks()
{
    // A bank retired by change c is unused once the audio thread has begun a block after seeing c.
    const auto seen = acknowledgedChange.load (std::memory_order_acquire);
    retiredBanks.erase (std::remove_if (retiredBanks.begin(), retiredBanks.end(),
                                        [seen] (const auto& retired) { return retired.first <= seen; }),
                        retiredBanks.end());
}

std::shared_ptr<int> MidiManager::onInputChange (std::function<void (uint8_t, bool)> handler)
{
    return inputChanged.subscribe (std::move (handler));
}

void MidiManager::deliverChanges()
{
    changes.drain (
        [this] (vexlo::NoteChangeKind kind, juce::uint8 note, bool on)
        {
            if (kind == vexlo::NoteChangeKind::input)
                inputChanged.send (note, on);
            else
                outputChanged.send (note, on);
        });
}

//==================================================================================================
// Audio thread

const vexlo::ChordBank* MidiManager::beginBlock() noexcept
{
    // Read the change number first: the bank taken next is then at least as new as that change,
    // so acknowledging it never lets the message thread free the bank this block uses.
    const auto change = publishedChange.load (std::memory_order_acquire);
    const auto word = publishedBank.fetch_and (~resetRequestBit, std::memory_order_acq_rel);

    if ((word & resetRequestBit) != 0)
        resetForBankChange();

    acknowledgedChange.store (change, std::memory_order_release);
    return reinterpret_cast<const vexlo::ChordBank*> (word & ~resetRequestBit);
}

void MidiManager::resetForBankChange() noexcept
{
    pendingEvents.clear();
    unsortedCount = 0;
    pendingHead = 0;

    for (int note = 0; note < 128; ++note)
    {
        if (soundingCount[(size_t) note] > 0)
        {
            soundingCount[(size_t) note] = 0;
            postOutputChange ((juce::uint8) note, false);
        }
    }

    allNotesOffRequested = true;
}

int MidiManager::blockLengthMs (double sampleRate, int numSamples) noexcept
{
    if (!(sampleRate > 0.0) || numSamples <= 0)
        return 0;

    // Far beyond any real block; keeps the conversion defined for absurd rates.
    const auto ms = juce::jmin (1000.0 / (sampleRate / numSamples), 1.0e6);
    return roundHalfAwayFromZero (ms);
}

void MidiManager::process (juce::MidiBuffer& midi, vexlo::UiMidiQueue& uiMidi, juce::MidiBuffer& outputMidi,
                           double sampleRate, int numSamples) noexcept
{
    blockBank = beginBlock();
    if (blockBank == nullptr)
        return;

    outputMidi.clear();

    if (getNumPendingEvents() > 0)
        ageEvents (blockLengthMs (sampleRate, numSamples));

    // The on-screen keyboard's messages first, then the host's: neither may hide the other,
    // or a released key would leave its chord sounding. Take only what is there now, so a busy
    // producer cannot keep this loop going.
    for (auto available = uiMidi.size(); available > 0; --available)
    {
        vexlo::ShortMidiMessage message;
        if (!uiMidi.pop (message))
            break;
        handleMessage (message.bytes, message.size);
    }

    for (const auto metadata : midi)
        handleMessage (metadata.data, metadata.numBytes);

    if (allNotesOffRequested)
    {
        allNotesOffRequested = false;
        const juce::uint8 status = (juce::uint8) (0xb0 | (outputChannel - 1));
        const juce::uint8 allNotesOff[] { status, 123, 0 };
        const juce::uint8 allSoundOff[] { status, 120, 0 };
        outputMidi.addEvent (allNotesOff, 3, 0);
        outputMidi.addEvent (allSoundOff, 3, 0);
    }

    while (const auto event = next())
    {
        const auto channelBits = (juce::uint8) ((event->channel - 1) & 0x0f);
        const auto velocity = (juce::uint8) juce::jmin (127, (int) event->velocity);

        if (event->isNoteOn)
        {
            // The count already includes this event: above 1 means the note was sounding before.
            if (soundingCount[event->note] > 1)
            {
                const juce::uint8 off[] { (juce::uint8) (0x80 | channelBits), event->note, velocity };
                outputMidi.addEvent (off, 3, 0);
            }
            const juce::uint8 on[] { (juce::uint8) (0x90 | channelBits), event->note, velocity };
            outputMidi.addEvent (on, 3, 0);
        }
        else
        {
            const juce::uint8 off[] { (juce::uint8) (0x80 | channelBits), event->note, velocity };
            outputMidi.addEvent (off, 3, 0);
        }
    }

    // The host gets exactly the engine's output. Copied rather than swapped, so outputMidi keeps
    // its own preallocated storage instead of inheriting whatever capacity the host's buffer had;
    // copied whole, since adding events one by one rescans the buffer for each.
    midi.data.clearQuick();
    midi.data.addArray (outputMidi.data);
    blockBank = nullptr;
}

void MidiManager::handleMessage (const juce::uint8* data, int numBytes) noexcept
{
    if (data == nullptr || numBytes < 3)
        return;

    const auto type = data[0] & 0xf0;
    const auto key = (juce::uint8) (data[1] & 0x7f);

    if (type == 0x90 && data[2] != 0)
        noteOn (key);
    else if (type == 0x80 || type == 0x90)
        noteOff (key);
}

const vexlo::Chord* MidiManager::findChord (juce::uint8 key) const noexcept
{
    if (blockBank == nullptr)
        return nullptr;

    const auto index = blockBank->triggerMap[key];
    if (index < 0 || (size_t) index >= blockBank->chords.size())
        return nullptr;
    return &blockBank->chords[(size_t) index];
}

void MidiManager::noteOn (juce::uint8 key) noexcept
{
    if (triggerHeld[key])
        return;

    triggerHeld[key] = true;
    lastTriggerNote.store (key);
    postInputChange (key, true);

    const ChordSettings settings (*this);
    const auto* chord = findChord (key);

    if (chord == nullptr)
    {
        enqueue ({ key, key, true, outputChannel, (juce::uint8) settings.velocityLevel, 0, false });
        sortPending();
        return;
    }

    state.chordTriggerCount.fetch_add (1, std::memory_order_relaxed);
    state.chordTriggerDeltaCount.fetch_add (1, std::memory_order_relaxed);
    state.dirty.store (true, std::memory_order_relaxed);

    const auto numNotes = (int) juce::jmin<juce::uint64> (chord->numNotes, (juce::uint64) maxNotesPerChord);
    auto notes = chord->notes;
    const int transpose = chord->transpose.load();

    if (settings.direction == StrumDirection::Random)
    {
        if (numNotes >= 2)
        {
            const auto micros = std::chrono::duration_cast<std::chrono::microseconds> (
                                    std::chrono::system_clock::now().time_since_epoch())
                                    .count();
            std::minstd_rand generator ((std::minstd_rand::result_type) (juce::uint32) micros);
            std::shuffle (notes.begin(), notes.begin() + numNotes, generator);
        }
    }
    else
    {
        const bool descending = strumDescending.load() != 0;
        if (descending)
            std::sort (notes.begin(), notes.begin() + numNotes, std::greater<>());
        else
            std::sort (notes.begin(), notes.begin() + numNotes);

        if (settings.direction == StrumDirection::Alternate)
            strumDescending.store (descending ? 0 : 1);
    }

    for (int i = 0; i < numNotes; ++i)
    {
        int delay = settings.strumDelayMs;
        if (settings.strumHumanize > 0.0)
        {
            const auto h = roundHalfAwayFromZero (settings.strumHumanize * settings.strumDelayMs);
            if (h != 0)
                delay += random.nextInt (juce::Range<int> (-h, h));
        }

        int jitter = 0;
        if (settings.velocityHumanize != 0)
            jitter = random.nextInt (juce::Range<int> (-settings.velocityHumanize, settings.velocityHumanize));

        const auto velocity = (juce::uint8) juce::jlimit (1, 127, settings.velocityLevel + jitter);
        const auto note = clampNote (notes[(size_t) i] + transpose);
        enqueue ({ note, key, true, outputChannel, velocity, delay * i, false });
    }

    sortPending();
}

void MidiManager::noteOff (juce::uint8 key) noexcept
{
    triggerHeld[key] = false;
    postInputChange (key, false);

    if (const auto* chord = findChord (key))
    {
        const auto numNotes = (int) juce::jmin<juce::uint64> (chord->numNotes, (juce::uint64) maxNotesPerChord);
        const int transpose = chord->transpose.load();

        for (int i = 0; i < numNotes; ++i)
            enqueue ({ clampNote (chord->notes[(size_t) i] + transpose), key, false, outputChannel, noteOffVelocity, 0,
                       false });

        for (auto it = pendingEvents.begin() + (std::ptrdiff_t) pendingHead; it != pendingEvents.end(); ++it)
            if (it->isNoteOn && it->triggerNote == key)
                it->cancelled = true;
    }
    else
    {
        enqueue ({ key, key, false, outputChannel, noteOffVelocity, 0, false });
    }

    sortPending();
}

void MidiManager::enqueue (const NoteEvent& event) noexcept
{
    if (pendingEvents.size() == maxPendingEvents)
    {
        compactPending();

        // Cancelled note-ons would only be dropped when they come due: drop them now instead.
        pendingEvents.erase (std::remove_if (pendingEvents.begin(), pendingEvents.end(),
                                             [] (const NoteEvent& e) { return e.cancelled; }),
                             pendingEvents.end());

        if (pendingEvents.size() == maxPendingEvents)
            return;
    }

    pendingEvents.push_back (event); // within the reserved capacity: never allocates
    ++unsortedCount;
}

void MidiManager::compactPending() noexcept
{
    if (pendingHead == 0)
        return;

    pendingEvents.erase (pendingEvents.begin(), pendingEvents.begin() + (std::ptrdiff_t) pendingHead);
    pendingHead = 0;
}

void MidiManager::sortPending() noexcept
{
    // The queue was sorted before this trigger; only its newest events are not. Sort those few
    // (insertion sort: stable, in place), then merge them in from the back with older events first
    // among equal times. The result is a stable sort of the whole queue, without std::stable_sort's
    // buffer and in one pass over the events that move.
    const auto end = pendingEvents.size();
    const auto count = juce::jmin (unsortedCount, end - pendingHead, (size_t) maxNotesPerChord);
    unsortedCount = 0;

    std::array<NoteEvent, maxNotesPerChord> batch;
    for (size_t k = 0; k < count; ++k)
    {
        auto event = pendingEvents[end - count + k];
        auto hole = k;
        for (; hole > 0 && event < batch[hole - 1]; --hole)
            batch[hole] = batch[hole - 1];
        batch[hole] = event;
    }

    auto older = end - count;
    auto write = end;
    for (auto newer = count; newer > 0;)
    {
        if (older > pendingHead && batch[newer - 1] < pendingEvents[older - 1])
            pendingEvents[--write] = pendingEvents[--older];
        else
            pendingEvents[--write] = batch[--newer];
    }
}

void MidiManager::ageEvents (int ms) noexcept
{
    compactPending();

    // The same pass drops cancelled note-ons, which would otherwise only be dropped when due.
    auto kept = pendingEvents.begin();
    for (const auto& event : pendingEvents)
    {
        if (event.cancelled)
            continue;
        *kept = event;
        kept->timeMs -= ms;
        ++kept;
    }
    pendingEvents.erase (kept, pendingEvents.end());
}

std::optional<NoteEvent> MidiManager::next() noexcept
{
    while (pendingHead < pendingEvents.size() && pendingEvents[pendingHead].timeMs < dueThresholdMs)
    {
        const auto event = pendingEvents[pendingHead++];
        if (pendingHead == pendingEvents.size())
            compactPending();

        if (event.cancelled)
            continue;

        auto& count = soundingCount[event.note & 0x7f];
        if (event.isNoteOn)
        {
            // A signed 8-bit count: it stays at 127 rather than wrapping to negative.
            if (count < 127)
                ++count;
        }
        else
        {
            const int remaining = count - 1;
            count = (juce::int8) juce::jmax (remaining, 0);
            if (remaining > 0)
                continue; // another chord still holds the note
        }

        postOutputChange (event.note, event.isNoteOn);
        return event;
    }

    return std::nullopt;
}

void MidiManager::postInputChange (juce::uint8 key, bool down)
{
    changes.post (vexlo::NoteChangeKind::input, key, down);
}

void MidiManager::postOutputChange (juce::uint8 note, bool on)
{
    changes.post (vexlo::NoteChangeKind::output, note, on);
}
