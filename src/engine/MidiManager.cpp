#include "engine/MidiManager.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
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

// Every message the engine writes stands at the block's first sample, after everything already in
// the buffer, so it is appended in the buffer's own layout (sample, size, bytes). MidiBuffer::addEvent
// would search for its place from the start every time: a block of 2048 messages would cost their
// square. Within the buffer's reserved room this never allocates, as addEvent does not.
void appendAtFirstSample (juce::MidiBuffer& out, const juce::uint8 (&message)[3]) noexcept
{
    constexpr juce::int32 sample = 0;
    constexpr juce::uint16 size = 3;
    juce::uint8 event[sizeof (sample) + sizeof (size) + size];
    std::memcpy (event, &sample, sizeof (sample));
    std::memcpy (event + sizeof (sample), &size, sizeof (size));
    std::memcpy (event + sizeof (sample) + sizeof (size), message, size);
    out.data.addArray (static_cast<const juce::uint8*> (event), (int) sizeof (event));
}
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

struct MidiManager::DeliveryTimer final : juce::Timer
{
    explicit DeliveryTimer (MidiManager& e)
        : engine (&e)
    {
    }
    ~DeliveryTimer() override { stopTimer(); }

    void timerCallback() override
    {
        const juce::ScopedLock hold (lock);
        if (engine != nullptr)
            engine->deliverChanges();
    }

    // Any thread; waits for a delivery under way. Afterwards the engine is never reached again.
    void detach()
    {
        const juce::ScopedLock hold (lock);
        engine = nullptr;
    }

    juce::CriticalSection lock;
    MidiManager* engine;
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
    deliveryTimer = std::make_unique<DeliveryTimer> (*this);
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        deliveryTimer->startTimer (deliveryIntervalMs);
}

MidiManager::~MidiManager()
{
    deliveryTimer->detach();

    // On the message thread the timer goes now, so nothing of it is left once a host unloads the
    // library. On another thread a callback may be starting: the message thread deletes it then.
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    if (messageManager == nullptr || messageManager->isThisTheMessageThread())
        return;

    std::shared_ptr<DeliveryTimer> timer (deliveryTimer.release());
    juce::MessageManager::callAsync ([timer] { timer->stopTimer(); });
}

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
    const auto* bank = reinterpret_cast<const vexlo::ChordBank*> (word & ~resetRequestBit);

    if ((word & resetRequestBit) != 0)
        resetForBankChange (bank == nullptr);

    acknowledgedChange.store (change, std::memory_order_release);
    return bank;
}

void MidiManager::resetForBankChange (bool toNoBank) noexcept
{
    keepOnlyPassedOnNoteOffs();
    clock.reset();

    for (int note = 0; note < 128; ++note)
    {
        if (soundingCount[(size_t) note] > 0)
        {
            soundingCount[(size_t) note] = 0;
            postOutputChange ((juce::uint8) note, false);
        }
    }

    // All Notes Off ends what every strike played: a key still held releases nothing more. Without
    // a bank the engine no longer sees the keys as triggers, so it forgets them.
    if (toNoBank)
        forgetHeldKeys();
    else
        for (auto& strike : strikes)
            strike.numNotes = 0;

    allNotesOffRequested = true;
}

void MidiManager::forgetHeldKeys() noexcept
{
    for (int key = 0; key < 128; ++key)
    {
        strikes[(size_t) key] = {};
        if (triggerHeld[(size_t) key])
        {
            triggerHeld[(size_t) key] = false;
            postInputChange ((juce::uint8) key, false);
        }
    }
}

// While no bank is selected or the plug-in is bypassed the host's MIDI passes through untouched,
// but the keys it holds are still followed: a key pressed now struck no chord, so wherever its
// note-off comes, it passes on as it came and ends the note that went out; a key released now is
// free for its next strike.
void MidiManager::watchHostKeys (const juce::MidiBuffer& midi) noexcept
{
    for (const auto metadata : midi)
    {
        if (metadata.numBytes < 3)
            continue;

        const auto type = metadata.data[0] & 0xf0;
        const auto key = (size_t) (metadata.data[1] & 0x7f);

        if (type == 0x90 && metadata.data[2] != 0)
        {
            triggerHeld[key] = true;
            strikes[key] = {};
            const auto bit = (size_t) (metadata.data[0] & 0x0f) * 128 + key;
            passedThrough[bit / 64] |= std::uint64_t (1) << (bit % 64);
        }
        else if (type == 0x80 || type == 0x90)
        {
            takePassedThrough (metadata.data[0], (juce::uint8) key);
            strikes[key] = {};
            if (triggerHeld[key])
            {
                triggerHeld[key] = false;
                postInputChange ((juce::uint8) key, false);
            }
        }
    }
}

void MidiManager::prepend (juce::MidiBuffer& midi, const juce::MidiBuffer& first) noexcept
{
    // Everything in `first` stands at sample 0, so in front of the host's events the buffer stays
    // in time order.
    if (!first.isEmpty())
        midi.data.insertArray (0, first.data.begin(), first.data.size());
}

double MidiManager::blockDurationMs (double sampleRate, int numSamples) noexcept
{
    if (!(sampleRate > 0.0) || numSamples <= 0)
        return 0.0;

    // Far beyond any real block; keeps the conversion defined for absurd rates.
    return juce::jmin (1000.0 / (sampleRate / numSamples), 1.0e6);
}

int MidiManager::BlockClock::advance (double sampleRate, int numSamples) noexcept
{
    const auto duration = blockDurationMs (sampleRate, numSamples);
    if (duration <= 0.0)
        return 0;
    if (duration >= 1.0e6)
    {
        reset();
        return roundHalfAwayFromZero (duration);
    }

    if (sampleRate != rate)
    {
        if (samples > 0)
            carriedMs += (double) samples * 1000.0 / rate - (double) agedMs;
        rate = sampleRate;
        samples = 0;
        agedMs = 0;
    }

    samples += numSamples;
    const auto total = std::llround (carriedMs + (double) samples * 1000.0 / rate);
    const auto ms = (int) (total - agedMs);
    agedMs = total;
    return ms;
}

void MidiManager::process (juce::MidiBuffer& midi, vexlo::UiMidiQueue& uiMidi, juce::MidiBuffer& outputMidi,
                           double sampleRate, int numSamples) noexcept
{
    bypassed = false;
    blockBank = beginBlock();
    outputMidi.clear();

    if (blockBank == nullptr)
    {
        // The first block without a bank ends the old bank's notes before the host's MIDI, and
        // releases of the host's own notes that the last bank's blocks had no room for follow.
        int budget = maxMessagesPerBlock;
        if (std::exchange (allNotesOffRequested, false))
        {
            writeAllNotesOff (outputMidi);
            budget -= 2;
        }
        writeDueEvents (outputMidi, budget);
        watchHostKeys (midi);
        prepend (midi, outputMidi);
        return;
    }

    if (getNumPendingEvents() > 0)
        ageEvents (clock.advance (sampleRate, numSamples));
    else
        clock.reset(); // an idle engine times the next strike from its own block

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

    int budget = maxMessagesPerBlock;
    if (allNotesOffRequested)
    {
        allNotesOffRequested = false;
        writeAllNotesOff (outputMidi);
        budget -= 2;
    }

    writeDueEvents (outputMidi, budget);

    // The host gets exactly the engine's output. Copied rather than swapped, so outputMidi keeps
    // its own preallocated storage instead of inheriting whatever capacity the host's buffer had;
    // copied whole, since adding events one by one rescans the buffer for each.
    midi.data.clearQuick();
    midi.data.addArray (outputMidi.data);
    blockBank = nullptr;
}

void MidiManager::processBypassed (juce::MidiBuffer& midi, vexlo::UiMidiQueue& uiMidi,
                                   juce::MidiBuffer& outputMidi) noexcept
{
    beginBlock();
    outputMidi.clear();

    // Only what is there now, as in process.
    for (auto available = uiMidi.size(); available > 0; --available)
    {
        vexlo::ShortMidiMessage message;
        if (!uiMidi.pop (message))
            break;
    }

    int budget = maxMessagesPerBlock;
    if (!bypassed)
    {
        bypassed = true;

        // A bank change not carried out yet has just cleared the counts: its controllers end those notes.
        if (allNotesOffRequested)
        {
            writeAllNotesOff (outputMidi);
            budget -= 2;
        }

        for (int note = 0; note < 128; ++note)
        {
            if (soundingCount[(size_t) note] > 0)
            {
                soundingCount[(size_t) note] = 0;
                const juce::uint8 off[] { (juce::uint8) (0x80 | (outputChannel - 1)), (juce::uint8) note,
                                          noteOffVelocity };
                appendAtFirstSample (outputMidi, off);
                --budget;
                postOutputChange ((juce::uint8) note, false);
            }
        }

        keepOnlyPassedOnNoteOffs();
        clock.reset();
        forgetHeldKeys();
    }

    // Releases of the host's own notes still queued go out before the host's MIDI, a block's worth
    // at a time.
    writeDueEvents (outputMidi, budget);

    // Nothing of the engine sounds while bypassed, so a bank change meanwhile has nothing to end.
    allNotesOffRequested = false;
    watchHostKeys (midi);
    prepend (midi, outputMidi);
}

void MidiManager::writeAllNotesOff (juce::MidiBuffer& out) noexcept
{
    const juce::uint8 status = (juce::uint8) (0xb0 | (outputChannel - 1));
    const juce::uint8 allNotesOff[] { status, 123, 0 };
    const juce::uint8 allSoundOff[] { status, 120, 0 };
    appendAtFirstSample (out, allNotesOff);
    appendAtFirstSample (out, allSoundOff);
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
        noteOff (key, data);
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

    auto& strike = strikes[key];
    strike = {};
    strike.struck = true;
    strike.chord = chord != nullptr;

    if (chord == nullptr)
    {
        strike.notes[0] = key;
        strike.numNotes = 1;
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

    for (int i = 0; i < numNotes; ++i)
        strike.notes[(size_t) i] = clampNote (notes[(size_t) i] + transpose);
    strike.numNotes = (juce::uint8) numNotes;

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

void MidiManager::noteOff (juce::uint8 key, const juce::uint8* message) noexcept
{
    triggerHeld[key] = false;
    postInputChange (key, false);

    auto& strike = strikes[key];
    if (strike.struck)
    {
        // Exactly what the strike played, whatever the chord or its transpose has become since.
        for (int i = 0; i < strike.numNotes; ++i)
            enqueue ({ strike.notes[(size_t) i], key, false, outputChannel, noteOffVelocity, 0, false });

        if (strike.chord)
        {
            for (auto it = pendingEvents.begin() + (std::ptrdiff_t) pendingHead; it != pendingEvents.end(); ++it)
                if (it->isNoteOn && it->triggerNote == key)
                    it->cancelled = true;
        }

        if (takePassedThrough (message[0], key))
            enqueue ({ key, key, false, (juce::uint8) ((message[0] & 0x0f) + 1), message[2], 0, false, message[0] });
    }
    else
    {
        // The key struck no chord: it played its own note while no bank was selected or the plug-in
        // was bypassed, or never went down at all. Its note-off ends that note as it came.
        takePassedThrough (message[0], key);
        enqueue ({ key, key, false, (juce::uint8) ((message[0] & 0x0f) + 1), message[2], 0, false, message[0] });
    }

    strike = {};
    sortPending();
}

// Whether the host's note-on of this channel and key passed through unanswered; forgets it.
bool MidiManager::takePassedThrough (juce::uint8 status, juce::uint8 key) noexcept
{
    const auto bit = (size_t) (status & 0x0f) * 128 + (key & 0x7f);
    auto& word = passedThrough[bit / 64];
    const auto mask = std::uint64_t (1) << (bit % 64);
    const bool was = (word & mask) != 0;
    word &= ~mask;
    return was;
}

void MidiManager::enqueue (const NoteEvent& event) noexcept
{
    if (pendingEvents.size() == maxPendingEvents && !makeRoom())
    {
        jassertfalse; // cannot happen: see maxPendingEvents
        return;
    }

    pendingEvents.push_back (event); // within the reserved capacity: never allocates
    ++unsortedCount;
}

bool MidiManager::makeRoom() noexcept
{
    // Fold in what this trigger has queued so far, so the queue is in order for the merge.
    sortPending();
    compactPending();

    cancelNoteOnsReleasedLater();

    // Cancelled note-ons would only be dropped when they come due: drop them now instead.
    pendingEvents.erase (
        std::remove_if (pendingEvents.begin(), pendingEvents.end(), [] (const NoteEvent& e) { return e.cancelled; }),
        pendingEvents.end());

    if (pendingEvents.size() == maxPendingEvents)
        mergeRepeatedNoteOffs();

    return pendingEvents.size() < maxPendingEvents;
}

// A note-on whose key's release is already queued behind it would only blip: cancel it, as a
// chord's release does (a key that maps no chord does not cancel its own note otherwise). After
// this, no note-on stands before a release of its own key, so note-offs may go ahead of note-ons.
void MidiManager::cancelNoteOnsReleasedLater() noexcept
{
    std::array<bool, 128> releasedLater {};
    for (auto i = pendingEvents.size(); i-- > pendingHead;)
    {
        auto& event = pendingEvents[i];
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
void MidiManager::mergeRepeatedNoteOffs() noexcept
{
    constexpr size_t none = ~(size_t) 0;
    std::array<size_t, 128> openRun;
    openRun.fill (none);
    std::array<std::uint64_t, 16 * 128 / 64> passedOn {}; // one bit per channel and key

    size_t kept = 0;
    for (size_t read = 0; read < pendingEvents.size(); ++read)
    {
        const auto event = pendingEvents[read];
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
            auto& run = pendingEvents[openRun[note]];
            run.repeats = (juce::uint8) juce::jmin (255, run.repeats + event.repeats);
            continue;
        }
        else
        {
            openRun[note] = kept;
        }

        pendingEvents[kept++] = event;
    }

    pendingEvents.resize (kept); // shrinking never allocates
}

// Empties the queue but for the host's note-offs passed on as they came. Those end the host's own
// notes, on any channel, which neither the engine's note-offs nor All Notes Off on the output
// channel end: dropped, they would leave the notes sounding. They come due at once, in queue order.
void MidiManager::keepOnlyPassedOnNoteOffs() noexcept
{
    compactPending();
    pendingEvents.erase (std::remove_if (pendingEvents.begin(), pendingEvents.end(),
                                         [] (const NoteEvent& e) { return e.status == 0 || e.cancelled; }),
                         pendingEvents.end());
    for (auto& event : pendingEvents)
        event.timeMs = juce::jmin (event.timeMs, 0);
    unsortedCount = 0;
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

        if (!event.cancelled && handOut (event))
            return event;
    }

    return std::nullopt;
}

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
} // namespace

// Counts a due event as handed out; false when it is swallowed.
bool MidiManager::handOut (const NoteEvent& event) noexcept
{
    if (messagesAfterCounting (event, soundingCount) == 0)
        return false;

    if (event.status == 0)
        postOutputChange (event.note, event.isNoteOn);
    return true;
}

void MidiManager::write (juce::MidiBuffer& out, const NoteEvent& event) const noexcept
{
    const auto velocity = (juce::uint8) juce::jmin (127, (int) event.velocity);

    if (event.status != 0)
    {
        const juce::uint8 passedOn[] { event.status, event.note, velocity };
        appendAtFirstSample (out, passedOn);
        return;
    }

    const auto channelBits = (juce::uint8) ((event.channel - 1) & 0x0f);
    if (event.isNoteOn)
    {
        // The count already includes this event: above 1 means the note was sounding before.
        if (soundingCount[event.note] > 1)
        {
            const juce::uint8 off[] { (juce::uint8) (0x80 | channelBits), event.note, velocity };
            appendAtFirstSample (out, off);
        }
        const juce::uint8 on[] { (juce::uint8) (0x90 | channelBits), event.note, velocity };
        appendAtFirstSample (out, on);
    }
    else
    {
        const juce::uint8 off[] { (juce::uint8) (0x80 | channelBits), event.note, velocity };
        appendAtFirstSample (out, off);
    }
}

void MidiManager::writeDueEvents (juce::MidiBuffer& out, int budget) noexcept
{
    // Does everything due fit? Counted on a copy of the counts, as the events would change them.
    size_t due = pendingHead;
    while (due < pendingEvents.size() && pendingEvents[due].timeMs < dueThresholdMs)
        ++due;

    bool fits = (int) (due - pendingHead) * 2 <= budget;
    if (!fits)
    {
        auto counts = soundingCount;
        int needed = 0;
        for (auto i = pendingHead; i < due && needed <= budget; ++i)
            needed += messagesAfterCounting (pendingEvents[i], counts);
        fits = needed <= budget;
    }

    if (fits)
    {
        while (const auto event = next())
            write (out, *event);
        return;
    }

    // Too many for one block: note-offs first, so no release waits behind a flood of strikes, then
    // note-ons, each kind in queue order; what does not fit stays due for the next block.
    cancelNoteOnsReleasedLater();
    for (const bool noteOns : { false, true })
    {
        auto kept = pendingHead;
        bool full = false;
        for (auto read = pendingHead; read < due; ++read)
        {
            const auto event = pendingEvents[read];
            if (event.cancelled)
                continue;

            if (!full && event.isNoteOn == noteOns)
            {
                auto counts = soundingCount;
                const auto size = messagesAfterCounting (event, counts);
                if (size <= budget)
                {
                    budget -= size;
                    if (handOut (event))
                        write (out, event);
                    continue;
                }
                full = true;
            }
            pendingEvents[kept++] = event;
        }

        pendingEvents.erase (pendingEvents.begin() + (std::ptrdiff_t) kept,
                             pendingEvents.begin() + (std::ptrdiff_t) due);
        due = kept;
    }
}

void MidiManager::postInputChange (juce::uint8 key, bool down)
{
    changes.post (vexlo::NoteChangeKind::input, key, down);
}

void MidiManager::postOutputChange (juce::uint8 note, bool on)
{
    changes.post (vexlo::NoteChangeKind::output, note, on);
}
