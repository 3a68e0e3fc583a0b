#include "engine/MidiManager.h"

#include "core/State.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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

vexlo::EngineSettings vexlo::EngineSettings::of (const State& state) noexcept
{
    EngineSettings settings;
#define VEXLO_ENGINE_SETTING_OF(member, kind, name, initial, absent) settings.member = state.member;
    VEXLO_ENGINE_SETTINGS (VEXLO_ENGINE_SETTING_OF)
#undef VEXLO_ENGINE_SETTING_OF
    return settings;
}

vexlo::TriggerCounters vexlo::TriggerCounters::of (State& state) noexcept
{
    return { state.chordTriggerCount, state.chordTriggerDeltaCount, state.dirty };
}

MidiManager::MidiManager (State& state)
    : MidiManager (vexlo::EngineSettings::of (state), vexlo::TriggerCounters::of (state))
{
}

MidiManager::MidiManager (const vexlo::EngineSettings& initial, vexlo::TriggerCounters countersToBump)
    : counters (countersToBump)
{
    velocityLevel.store (initial.velocityLevel);
    strumDelayMs.store (initial.strumDelayMs);
    velocityHumanize.store (initial.velocityHumanize);
    strumHumanize.store (initial.strumHumanize);

    // Only the low 32 bits of the stored index count.
    setDirectionIndex ((juce::int32) (juce::uint32) (juce::uint64) initial.strumDirection);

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

void MidiManager::setDirectionIndex (juce::int64 index) noexcept
{
    const auto direction = directionFromIndex (index);
    strumDirection.store (direction);
    if (direction == StrumDirection::Ascending)
        strumDescending.store (0);
    else if (direction == StrumDirection::Descending)
        strumDescending.store (1);
}

//==================================================================================================
// Message thread

void MidiManager::setChordBank (std::shared_ptr<vexlo::ChordBank> bank) { bankHandOff.publish (std::move (bank)); }

vexlo::Subscription MidiManager::onInputChange (std::function<void (uint8_t, bool)> handler)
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
    const auto taken = bankHandOff.take();
    if (taken.reset)
        resetForBankChange (taken.bank == nullptr);
    return taken.bank;
}

void MidiManager::resetForBankChange (bool toNoBank) noexcept
{
    keepOnlyPassedOnNoteOffs();

    // The controllers of allNotesOffRequested end them.
    endSoundingNotes (nullptr);

    // All Notes Off ends what every strike played: a key still held releases nothing more. Without
    // a bank the engine no longer sees the keys as triggers, so it forgets them.
    if (toNoBank)
        forgetHeldKeys();
    else
        for (auto& strike : strikes)
            strike.numNotes = 0;

    allNotesOffRequested = true;
}

void MidiManager::endSoundingNotes (juce::MidiBuffer* out) noexcept
{
    for (int note = 0; note < 128; ++note)
    {
        if (soundingCount[(size_t) note] <= 0)
            continue;

        soundingCount[(size_t) note] = 0;
        if (out != nullptr)
        {
            const juce::uint8 off[] { (juce::uint8) (0x80 | (outputChannel - 1)), (juce::uint8) note, noteOffVelocity };
            appendAtFirstSample (*out, off);
            --budget;
        }
        postOutputChange ((juce::uint8) note, false);
    }
}

void MidiManager::dropOnScreen (vexlo::UiMidiQueue& uiMidi, size_t count) noexcept
{
    takeOnScreen (uiMidi, count,
                  [this] (const vexlo::ShortMidiMessage& message)
                  {
                      if (message.size < 3)
                          return;
                      const auto type = message.bytes[0] & 0xf0;
                      const auto key = (size_t) (message.bytes[1] & 0x7f);
                      if (type == 0x90 && message.bytes[2] != 0)
                          onScreenPressDropped[key] = true;
                      else if (type == 0x80 || type == 0x90)
                          onScreenPressDropped[key] = false;
                  });
}

void MidiManager::dropStaleOnScreen (vexlo::UiMidiQueue& uiMidi) noexcept
{
    // Only this thread takes from the queue: the messages the last block found are still in front.
    const auto waiting = uiMidi.size();
    const auto stale = juce::jmin (onScreenSeenWithoutBank, waiting);
    dropOnScreen (uiMidi, stale);
    onScreenSeenWithoutBank = waiting - stale;
}

bool MidiManager::isReleaseOfDroppedKey (const vexlo::ShortMidiMessage& message) noexcept
{
    if (message.size < 3)
        return false;

    const auto type = message.bytes[0] & 0xf0;
    if (type != 0x80 && type != 0x90)
        return false;

    // A press that is taken makes the key's next release its own.
    auto& dropped = onScreenPressDropped[(size_t) (message.bytes[1] & 0x7f)];
    const bool isNoteOn = type == 0x90 && message.bytes[2] != 0;
    return std::exchange (dropped, false) && !isNoteOn;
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

void MidiManager::seedRandom (juce::int64 seed) noexcept { random.setSeed (seed); }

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
        queue.rescale (blockStart, blockRate / queueRate);
    if (blockRate > 0.0)
        queueRate = blockRate;

    // Cancelled note-ons would only be dropped when they come due: drop them now, so the queue
    // the strikes sort into stays short.
    queue.dropCancelled();
}

// A plain load first: the exchange, a locked instruction, only once there is a request.
bool MidiManager::takeEndAllNotesRequest() noexcept
{
    return endAllNotesRequested.load (std::memory_order_relaxed) &&
           endAllNotesRequested.exchange (false, std::memory_order_acquire);
}

// After a deactivation the host may have swallowed releases: end every note this plug-in left
// sounding, its own on channel 1 and the host's notes it passed through on their channel, and
// forget the held keys, as entering bypass does. Note-offs of the host's notes already queued stay.
void MidiManager::endNotesLeftByTheHost (juce::MidiBuffer& out) noexcept
{
    endSoundingNotes (&out);

    // The host's notes go through the queue, behind the releases of its notes already there, so
    // the block's bound on messages holds however many there are.
    keepOnlyPassedOnNoteOffs();
    for (size_t bit = 0; bit < passedThrough.size() * 64; ++bit)
    {
        if ((passedThrough[bit / 64] & (std::uint64_t (1) << (bit % 64))) == 0)
            continue;
        const auto key = (juce::uint8) (bit % 128);
        const auto status = (juce::uint8) (0x80 | (bit / 128));
        queue.push ({ key, key, false, (juce::uint8) (bit / 128 + 1), noteOffVelocity, blockStart, false, status });
    }
    passedThrough = {};
    queue.markSorted(); // all due now, behind what was due before: in order already

    forgetHeldKeys();
}

bool MidiManager::beginProcess (juce::MidiBuffer& midi, juce::MidiBuffer& outputMidi, double sampleRate,
                                int numSamples) noexcept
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
    if (takeEndAllNotesRequest())
        endNotesLeftByTheHost (outputMidi);
    writeDueEvents (outputMidi, blockStart);

    if (blockBank == nullptr)
    {
        // The host's MIDI passes through at its own samples, after what the engine wrote at 0.
        writeDueEvents (outputMidi, blockStart + blockLength);
        watchHostKeys (midi);
        prepend (midi, outputMidi);
        return false;
    }

    output = &outputMidi;
    return true;
}

void MidiManager::endProcess (juce::MidiBuffer& midi, juce::MidiBuffer& outputMidi) noexcept
{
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
    dropOnScreen (uiMidi, uiMidi.size());
    onScreenSeenWithoutBank = 0;

    if (!bypassed)
    {
        bypassed = true;

        // A bank change not carried out yet has just cleared the counts: its controllers end those notes.
        if (allNotesOffRequested)
        {
            writeAllNotesOff (outputMidi);
            budget -= 2;
        }

        endSoundingNotes (&outputMidi);
        keepOnlyPassedOnNoteOffs();
        forgetHeldKeys();
    }

    if (takeEndAllNotesRequest())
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
        queue.push ({ key, key, true, outputChannel, (juce::uint8) settings.velocityLevel, at, false });
        queue.sort();
        return;
    }

    counters.total.fetch_add (1, std::memory_order_relaxed);
    counters.sinceReport.fetch_add (1, std::memory_order_relaxed);
    counters.dirty.store (true, std::memory_order_relaxed);

    const auto numNotes = (int) juce::jmin<juce::uint64> (chord->numNotes, (juce::uint64) maxNotesPerChord);
    auto notes = chord->notes;
    const int transpose = chord->transpose.load();

    for (int i = 0; i < numNotes; ++i)
        strike.notes[(size_t) i] = clampNote (notes[(size_t) i] + transpose);
    strike.numNotes = (juce::uint8) numNotes;

    if (settings.direction == StrumDirection::Random)
    {
        // Fisher-Yates from the last place down: place i takes the note of a place from 0 to i,
        // drawn with nextInt (i + 1).
        for (int i = numNotes - 1; i > 0; --i)
            std::swap (notes[(size_t) i], notes[(size_t) random.nextInt (i + 1)]);
    }
    else
    {
        auto stored = strumDescending.load();
        const bool descending = stored != 0;
        if (descending)
            std::sort (notes.begin(), notes.begin() + numNotes, std::greater<>());
        else
            std::sort (notes.begin(), notes.begin() + numNotes);

        // A control that set the order meanwhile wins over the flip.
        if (settings.direction == StrumDirection::Alternate)
            strumDescending.compareExchange (stored, descending ? 0 : 1);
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
        queue.push (
            { note, key, true, outputChannel, velocity, at + samplesOfMs ((juce::int64) delay * i, blockRate), false });
    }

    queue.sort();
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
            queue.push ({ strike.notes[(size_t) i], key, false, outputChannel, noteOffVelocity, at, false });

        if (strike.chord)
            queue.cancelNoteOnsOf (key);

        if (takePassedThrough (message[0], key))
            queue.push (
                { key, key, false, (juce::uint8) ((message[0] & 0x0f) + 1), message[2], at, false, message[0] });
    }
    else
    {
        // The key struck no chord: it played its own note while no bank was selected or the plug-in
        // was bypassed, or never went down at all. Its note-off ends that note as it came.
        takePassedThrough (message[0], key);
        queue.push ({ key, key, false, (juce::uint8) ((message[0] & 0x0f) + 1), message[2], at, false, message[0] });
    }

    strike = {};
    queue.sort();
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

// Empties the queue but for the host's note-offs passed on as they came: they come due at the
// block's first sample.
void MidiManager::keepOnlyPassedOnNoteOffs() noexcept { queue.keepOnlyPassedOnNoteOffs (blockStart); }

// Posts each of the engine's own notes that goes out to the interface, then writes it.
struct MidiManager::OutputSink final : vexlo::NoteSink
{
    OutputSink (MidiManager& e, juce::MidiBuffer& o) noexcept
        : engine (e)
        , out (o)
    {
    }

    int emit (const NoteEvent& event) noexcept override
    {
        if (event.status == 0)
            engine.postOutputChange (event.note, event.isNoteOn);
        return engine.write (out, event);
    }

    MidiManager& engine;
    juce::MidiBuffer& out;
};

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
    OutputSink sink (*this, out);
    queue.writeDue (before, budget, soundingCount, sink);
}

void MidiManager::postInputChange (juce::uint8 key, bool down)
{
    changes.post (vexlo::NoteChangeKind::input, key, down);
}

void MidiManager::postOutputChange (juce::uint8 note, bool on)
{
    changes.post (vexlo::NoteChangeKind::output, note, on);
}
