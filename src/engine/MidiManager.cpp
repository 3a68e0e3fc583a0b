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

// The engine writes its messages in time order, so each is appended in the buffer's own layout
// (sample, size, bytes). MidiBuffer::addEvent would search for its place from the start every time:
// a block of 2048 messages would cost their square. Within the buffer's reserved room this never
// allocates, as addEvent does not.
void appendAt (juce::MidiBuffer& out, int sample, const juce::uint8 (&message)[3]) noexcept
{
    const juce::int32 position = sample;
    constexpr juce::uint16 size = 3;
    juce::uint8 event[sizeof (position) + sizeof (size) + size];
    std::memcpy (event, &position, sizeof (position));
    std::memcpy (event + sizeof (position), &size, sizeof (size));
    std::memcpy (event + sizeof (position) + sizeof (size), message, size);
    out.data.addArray (static_cast<const juce::uint8*> (event), (int) sizeof (event));
}

void appendAtFirstSample (juce::MidiBuffer& out, const juce::uint8 (&message)[3]) noexcept
{
    appendAt (out, 0, message);
}

// Far beyond any real rate; keeps the conversions to samples within range for absurd ones.
constexpr double maxSampleRate = 1.0e9;

bool isUsableRate (double sampleRate) noexcept { return sampleRate > 0.0 && sampleRate <= maxSampleRate; }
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

juce::int64 MidiManager::samplesOfMs (juce::int64 ms, double sampleRate) noexcept
{
    if (!isUsableRate (sampleRate))
        return 0;
    return std::llround ((double) ms * sampleRate / 1000.0);
}

void MidiManager::seedRandom (juce::int64 seed) noexcept
{
    random.setSeed (seed);
    seededShuffle = true;
}

// Moves the clock to this block. A new rate converts what is still to come, so every queued event
// keeps its place in time (rounded once, to the nearest sample at the new rate).
void MidiManager::beginTiming (double sampleRate, int numSamples) noexcept
{
    blockStart += blockLength;
    blockLength = juce::jmax (0, numSamples);
    blockRate = isUsableRate (sampleRate) ? sampleRate : 0.0;
    budget = maxMessagesPerBlock;
    lastOffset = 0;

    if (blockRate > 0.0 && queueRate > 0.0 && blockRate != queueRate)
    {
        const auto ratio = blockRate / queueRate;
        for (auto i = pendingHead; i < pendingEvents.size(); ++i)
        {
            auto& due = pendingEvents[i].dueSample;
            if (due > blockStart)
                due = blockStart + std::llround ((double) (due - blockStart) * ratio);
        }
    }
    if (blockRate > 0.0)
        queueRate = blockRate;

    // Cancelled note-ons would only be dropped when they come due: drop them now, so the queue
    // the strikes sort into stays short.
    if (pendingHead < pendingEvents.size())
    {
        compactPending();
        pendingEvents.erase (std::remove_if (pendingEvents.begin(), pendingEvents.end(),
                                             [] (const NoteEvent& e) { return e.cancelled; }),
                             pendingEvents.end());
    }
}

// After a deactivation the host may have swallowed releases: end every note this plug-in left
// sounding, its own on channel 1 and the host's notes it passed through on their channel, and
// forget the held keys, as entering bypass does. Note-offs of the host's notes already queued stay.
void MidiManager::endNotesLeftByTheHost (juce::MidiBuffer& out) noexcept
{
    for (int note = 0; note < 128; ++note)
    {
        if (soundingCount[(size_t) note] > 0)
        {
            soundingCount[(size_t) note] = 0;
            const juce::uint8 off[] { (juce::uint8) (0x80 | (outputChannel - 1)), (juce::uint8) note, noteOffVelocity };
            appendAtFirstSample (out, off);
            --budget;
            postOutputChange ((juce::uint8) note, false);
        }
    }

    // The host's notes go through the queue, behind the releases of its notes already there, so
    // the block's bound on messages holds however many there are.
    keepOnlyPassedOnNoteOffs();
    for (size_t bit = 0; bit < passedThrough.size() * 64; ++bit)
    {
        if ((passedThrough[bit / 64] & (std::uint64_t (1) << (bit % 64))) == 0)
            continue;
        const auto key = (juce::uint8) (bit % 128);
        const auto status = (juce::uint8) (0x80 | (bit / 128));
        enqueue ({ key, key, false, (juce::uint8) (bit / 128 + 1), noteOffVelocity, blockStart, false, status });
    }
    passedThrough = {};
    unsortedCount = 0; // all due now, behind what was due before: in order already

    forgetHeldKeys();
}

void MidiManager::process (juce::MidiBuffer& midi, vexlo::UiMidiQueue& uiMidi, juce::MidiBuffer& outputMidi,
                           double sampleRate, int numSamples) noexcept
{
    bypassed = false;
    blockBank = beginBlock();
    outputMidi.clear();
    beginTiming (sampleRate, numSamples);

    // The bank change's controllers, then the deactivation's note-offs, then the releases of the
    // host's own notes that earlier blocks had no room for: all at the block's first sample.
    if (std::exchange (allNotesOffRequested, false))
    {
        writeAllNotesOff (outputMidi);
        budget -= 2;
    }
    if (endAllNotesRequested.exchange (false, std::memory_order_acquire))
        endNotesLeftByTheHost (outputMidi);
    writeDueEvents (outputMidi, blockStart);

    if (blockBank == nullptr)
    {
        // The host's MIDI passes through at its own samples, after what the engine wrote at 0.
        writeDueEvents (outputMidi, blockStart + blockLength);
        watchHostKeys (midi);
        prepend (midi, outputMidi);
        return;
    }

    output = &outputMidi;

    // The on-screen keyboard's messages first, at the block's first sample, then the host's: neither
    // may hide the other, or a released key would leave its chord sounding. Take only what is there
    // now, so a busy producer cannot keep this loop going.
    for (auto available = uiMidi.size(); available > 0; --available)
    {
        vexlo::ShortMidiMessage message;
        if (!uiMidi.pop (message))
            break;
        handleMessage (message.bytes, message.size, 0);
    }

    for (const auto metadata : midi)
        handleMessage (metadata.data, metadata.numBytes, metadata.samplePosition);

    writeDueEvents (outputMidi, blockStart + blockLength);
    output = nullptr;

    // The host gets exactly the engine's output. Copied rather than swapped, so outputMidi keeps
    // its own preallocated storage instead of inheriting whatever capacity the host's buffer had;
    // copied whole, since adding events one by one rescans the buffer for each.
    midi.data.clearQuick();
    midi.data.addArray (outputMidi.data);
    blockBank = nullptr;
}

void MidiManager::processBypassed (juce::MidiBuffer& midi, vexlo::UiMidiQueue& uiMidi, juce::MidiBuffer& outputMidi,
                                   int numSamples) noexcept
{
    beginBlock();
    outputMidi.clear();
    beginTiming (blockRate > 0.0 ? blockRate : queueRate, numSamples);

    // Only what is there now, as in process.
    for (auto available = uiMidi.size(); available > 0; --available)
    {
        vexlo::ShortMidiMessage message;
        if (!uiMidi.pop (message))
            break;
    }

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
        forgetHeldKeys();
    }

    if (endAllNotesRequested.exchange (false, std::memory_order_acquire))
        endNotesLeftByTheHost (outputMidi);

    // Releases of the host's own notes still queued go out before the host's MIDI, a block's worth
    // at a time.
    writeDueEvents (outputMidi, blockStart + blockLength);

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

void MidiManager::handleMessage (const juce::uint8* data, int numBytes, int sampleOffset) noexcept
{
    if (data == nullptr || numBytes < 3)
        return;

    const auto type = data[0] & 0xf0;
    const bool isNoteOn = type == 0x90 && data[2] != 0;
    if (!isNoteOn && type != 0x80 && type != 0x90)
        return;

    // A host may place a message outside its block: it counts at the block's nearest sample.
    const auto at = blockStart + juce::jlimit (0, juce::jmax (0, blockLength - 1), sampleOffset);

    // What falls before this message goes out first, so a release ends only what is still to come.
    if (output != nullptr)
        writeDueEvents (*output, at);

    const auto key = (juce::uint8) (data[1] & 0x7f);
    if (isNoteOn)
        noteOn (key, at);
    else
        noteOff (key, data, at);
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

void MidiManager::noteOn (juce::uint8 key, juce::int64 at) noexcept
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
        enqueue ({ key, key, true, outputChannel, (juce::uint8) settings.velocityLevel, at, false });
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
            const auto seed = seededShuffle ? (juce::uint32) random.nextInt() : (juce::uint32) micros;
            std::minstd_rand generator ((std::minstd_rand::result_type) seed);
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
        // Each note's sample is computed once, from whole milliseconds, so no rounding builds up.
        enqueue (
            { note, key, true, outputChannel, velocity, at + samplesOfMs ((juce::int64) delay * i, blockRate), false });
    }

    sortPending();
}

void MidiManager::noteOff (juce::uint8 key, const juce::uint8* message, juce::int64 at) noexcept
{
    triggerHeld[key] = false;
    postInputChange (key, false);

    auto& strike = strikes[key];
    if (strike.struck)
    {
        // Exactly what the strike played, whatever the chord or its transpose has become since.
        for (int i = 0; i < strike.numNotes; ++i)
            enqueue ({ strike.notes[(size_t) i], key, false, outputChannel, noteOffVelocity, at, false });

        if (strike.chord)
        {
            for (auto it = pendingEvents.begin() + (std::ptrdiff_t) pendingHead; it != pendingEvents.end(); ++it)
                if (it->isNoteOn && it->triggerNote == key)
                    it->cancelled = true;
        }

        if (takePassedThrough (message[0], key))
            enqueue ({ key, key, false, (juce::uint8) ((message[0] & 0x0f) + 1), message[2], at, false, message[0] });
    }
    else
    {
        // The key struck no chord: it played its own note while no bank was selected or the plug-in
        // was bypassed, or never went down at all. Its note-off ends that note as it came.
        takePassedThrough (message[0], key);
        enqueue ({ key, key, false, (juce::uint8) ((message[0] & 0x0f) + 1), message[2], at, false, message[0] });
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
// channel end: dropped, they would leave the notes sounding. They come due at the block's first
// sample, in queue order.
void MidiManager::keepOnlyPassedOnNoteOffs() noexcept
{
    compactPending();
    pendingEvents.erase (std::remove_if (pendingEvents.begin(), pendingEvents.end(),
                                         [] (const NoteEvent& e) { return e.status == 0 || e.cancelled; }),
                         pendingEvents.end());
    for (auto& event : pendingEvents)
        event.dueSample = juce::jmin (event.dueSample, blockStart);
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

// Writes a handed-out event at its own offset in the block, or at the block's first sample when it
// is overdue; never before what was already written. Returns the number of messages written.
int MidiManager::write (juce::MidiBuffer& out, const NoteEvent& event) noexcept
{
    const auto own = juce::jlimit<juce::int64> (0, juce::jmax (0, blockLength - 1), event.dueSample - blockStart);
    lastOffset = juce::jmax (lastOffset, (int) own);
    const auto at = lastOffset;
    const auto velocity = (juce::uint8) juce::jmin (127, (int) event.velocity);

    if (event.status != 0)
    {
        const juce::uint8 passedOn[] { event.status, event.note, velocity };
        appendAt (out, at, passedOn);
        return 1;
    }

    const auto channelBits = (juce::uint8) ((event.channel - 1) & 0x0f);
    if (event.isNoteOn)
    {
        // The count already includes this event: above 1 means the note was sounding before.
        int written = 1;
        if (soundingCount[event.note] > 1)
        {
            const juce::uint8 off[] { (juce::uint8) (0x80 | channelBits), event.note, velocity };
            appendAt (out, at, off);
            ++written;
        }
        const juce::uint8 on[] { (juce::uint8) (0x90 | channelBits), event.note, velocity };
        appendAt (out, at, on);
        return written;
    }

    const juce::uint8 off[] { (juce::uint8) (0x80 | channelBits), event.note, velocity };
    appendAt (out, at, off);
    return 1;
}

// Writes every queued event due before the absolute sample `before`, within the block's budget.
void MidiManager::writeDueEvents (juce::MidiBuffer& out, juce::int64 before) noexcept
{
    size_t due = pendingHead;
    while (due < pendingEvents.size() && pendingEvents[due].dueSample < before)
        ++due;
    if (due == pendingHead)
        return;

    // Does everything due fit? Counted on a copy of the counts, as the events would change them.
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
        while (pendingHead < due)
        {
            const auto event = pendingEvents[pendingHead++];
            if (!event.cancelled && handOut (event))
                budget -= write (out, event);
        }
        if (pendingHead == pendingEvents.size())
            compactPending();
        return;
    }

    // Too many for one block: note-offs first, so no release waits behind a flood of strikes, then
    // note-ons, each kind in queue order (a note-on then goes out no earlier than the note-offs
    // written before it); what does not fit stays due for the next block's first sample.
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
                    if (handOut (event))
                        budget -= write (out, event);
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
    budget = 0; // the rest of this block's events wait behind them, in order
}

void MidiManager::postInputChange (juce::uint8 key, bool down)
{
    changes.post (vexlo::NoteChangeKind::input, key, down);
}

void MidiManager::postOutputChange (juce::uint8 note, bool on)
{
    changes.post (vexlo::NoteChangeKind::output, note, on);
}
