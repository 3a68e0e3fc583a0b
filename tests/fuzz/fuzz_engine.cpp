// Fuzzes the chord trigger engine with random MIDI from the host and the on-screen keyboard, bank
// selections (none included) while keys are held, transposes while keys are held, floods beyond the
// queue bound, the host's bypass switched on and off, settings, and blocks of 1 to 4096 samples that
// change from block to block. Checks, block by block, that no sounding count goes negative and that
// a block with a bank carries at most 2048 messages, each one the engine may write. At the end the
// host releases every key it still holds and the queue drains; then, judged on the output bytes
// alone, every note that went on has gone off again.
//
// The same input also makes a timed performance (tests/support/EngineScript.h: keys at any sample,
// pass-through notes, on-screen keys, bank changes, bypass and deactivations at block starts, jitter
// with a fixed seed), played through two cuttings into blocks, one fixed size and one changing, of
// 1 to 8192 samples: both must give the same messages at the same samples, and the chords must be
// those the script's own times give (vexlo::testing::checkChordTimes): every note of every struck
// chord at its key's sample plus its strum delay unless its chord ended first, and each chord's
// note-offs at its release, bypass or deactivation, its All Notes Off at its bank change. The
// scripts keep well under 2048 messages a block, where what does not fit moves to the next block and
// cutting does matter; that bound is checked by the floods above, not here.
#include <JuceHeader.h>

#include "engine/MidiManager.h"
#include "support/EngineScript.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace
{
// Says which check failed, so that a crash found in a run far away can be read from its log.
[[noreturn]] void fail (const char* why)
{
    std::fprintf (stderr, "fuzz_engine: %s\n", why);
    std::abort();
}

// Chords on every key, their notes crowded into two octaves so that chords share notes; a few
// notes lie outside the MIDI range.
std::shared_ptr<vexlo::ChordBank> makeBank (int seed)
{
    auto bank = std::make_shared<vexlo::ChordBank>();
    for (int key = 1; key < 128; ++key)
    {
        vexlo::Chord chord;
        chord.numNotes = (juce::uint64) ((key + seed) % 11); // 0 to 10 notes
        for (int n = 0; n < (int) chord.numNotes; ++n)
            chord.notes[(size_t) n] =
                (juce::int8) (key % 29 == 0 && n == 0 ? -5 : 48 + (key * 5 + n * (3 + seed)) % 25);
        bank->addChord (chord, key);
    }
    bank->triggerMap[5] = 1000; // an entry beyond the chords: unmapped
    return bank;
}

class Reader
{
public:
    Reader (const uint8_t* d, size_t s)
        : data (d)
        , size (s)
    {
    }
    bool done() const { return position >= size; }
    uint8_t next() { return position < size ? data[position++] : 0; }

private:
    const uint8_t* data;
    size_t size;
    size_t position = 0;
};

using Key = std::pair<int, int>; // channel, key

struct Harness
{
    State state;
    MidiManager engine { state };
    vexlo::UiMidiQueue ui;
    juce::MidiBuffer midi, output;
    std::array<std::shared_ptr<vexlo::ChordBank>, 3> banks { makeBank (0), makeBank (1), makeBank (2) };
    std::shared_ptr<vexlo::ChordBank> selected;
    bool bypassed = false;
    std::set<Key> sounding; // what a synth listening to the output is playing
    // The keys the host and the on-screen keyboard each hold, followed apart: the engine takes the
    // on-screen messages of a block before the host's, so one merged record in the order the
    // messages were made would lose a key the host strikes in the block in which the on-screen
    // keyboard releases it, and the host still owes that key's release.
    std::set<Key> hostHeld, screenHeld;
    std::vector<std::vector<uint8_t>> pending;

    void select (std::shared_ptr<vexlo::ChordBank> bank)
    {
        selected = bank;
        engine.setChordBank (std::move (bank));
    }

    // Follows the keys a player holds, from the messages that reach the plug-in.
    static void follow (std::set<Key>& held, const uint8_t* bytes, int size)
    {
        if (size < 3)
            return;
        const Key key { bytes[0] & 0x0f, bytes[1] & 0x7f };
        if ((bytes[0] & 0xf0) == 0x90 && bytes[2] != 0)
            held.insert (key);
        else if ((bytes[0] & 0xf0) == 0x80 || (bytes[0] & 0xf0) == 0x90)
            held.erase (key);
    }

    // The engine's cost per message grows with its queue (up to 8192 events), so a run of tens of
    // thousands of messages takes seconds under the sanitizers and the run would end as a time-out
    // rather than a finding. A run therefore sends at most this many host messages: four blocks'
    // worth at the per-block output bound, enough to fill the queue many times over with ten-note
    // chords, but longer floods within one run are left untested here (the engine bench measures
    // blocks of up to 16384 messages). The final releases always go.
    static constexpr size_t maxHostMessages = 8192;
    size_t hostMessages = 0;

    void host (std::vector<uint8_t> message, bool always = false)
    {
        if (!always && hostMessages >= maxHostMessages)
            return;
        ++hostMessages;
        follow (hostHeld, message.data(), (int) message.size());
        pending.push_back (std::move (message));
    }

    void block (double rate, int samples)
    {
        // Appended in the buffer's own layout (sample, size, bytes): MidiBuffer::addEvent rescans the
        // buffer for every event, which would make a flood cost its square.
        midi.clear();
        for (const auto& message : pending)
        {
            const auto status = message[0];
            if (status < 0x80 || status >= 0xf0)
            {
                midi.addEvent (message.data(), (int) message.size(), 0);
                continue;
            }
            const auto length = (juce::uint16) juce::MidiMessage::getMessageLengthFromFirstByte (status);
            const juce::int32 sample = 0;
            midi.data.addArray (reinterpret_cast<const juce::uint8*> (&sample), (int) sizeof (sample));
            midi.data.addArray (reinterpret_cast<const juce::uint8*> (&length), (int) sizeof (length));
            midi.data.addArray (message.data(), (int) length);
        }
        pending.clear();

        const bool engineBlock = selected != nullptr && !bypassed;
        if (bypassed)
            engine.processBypassed (midi, ui, output, samples);
        else
            engine.process (midi, ui, output, rate, samples);

        for (int note = 0; note < 128; ++note)
            if (engine.getSoundingCount ((juce::uint8) note) < 0)
                fail ("a sounding count went negative");

        if (engineBlock && midi.getNumEvents() > MidiManager::maxMessagesPerBlock)
            fail ("a block carried more messages than a block may");

        for (const auto m : midi)
        {
            const auto status = m.data[0];
            const auto type = status & 0xf0;
            const auto data1 = m.numBytes > 1 ? m.data[1] : 0;
            const auto data2 = m.numBytes > 2 ? m.data[2] : 0;

            // With a bank the block is the engine's own: its notes on channel 1, its two controllers,
            // and note-offs of keys that struck nothing, passed on as they came.
            if (engineBlock && !(m.numBytes == 3 && (type == 0x80 || type == 0x90 || status == 0xb0)))
                fail ("a block with a bank carried a message the engine does not write");
            if (engineBlock && status == 0xb0 && !((data1 == 123 || data1 == 120) && data2 == 0))
                fail ("a block with a bank carried a controller other than All Notes Off and All Sound Off");
            if (engineBlock && type == 0x90 && data2 != 0 && status != 0x90)
                fail ("a block with a bank struck a note off channel 1");

            if (m.numBytes < 3)
                continue;
            if (type == 0x90 && data2 != 0)
                sounding.insert ({ status & 0x0f, data1 });
            else if (type == 0x80 || type == 0x90)
                sounding.erase ({ status & 0x0f, data1 });
            else if (status == 0xb0 && (data1 == 123 || data1 == 120) && data2 == 0)
                for (auto it = sounding.begin(); it != sounding.end();)
                    it = it->first == 0 ? sounding.erase (it) : std::next (it);
        }
    }
};
} // namespace

// Same messages at the same samples for two cuttings; chord notes where their strum puts them.
void checkTiming (const uint8_t* data, size_t size)
{
    Reader in (data, size);
    auto fixedSize = 1 + ((in.next() << 8) | in.next()) % 8192;
    const auto script = vexlo::testing::makeScript ([&in] { return (int) in.next(); }, 48, 32);
    // At most 4096 fixed blocks a run: a script of a second in one-sample blocks would take a
    // second under the sanitizers. Cuttings finer than that are left to the table test
    // (EngineTiming), which plays whole scripts in blocks of one sample.
    fixedSize = std::max (fixedSize, (int) (script.length / 4096) + 1);

    Reader sizes (data, size);
    const auto changing = [&sizes]
    {
        const auto roll = sizes.next();
        return 1 + (roll < 16 ? ((sizes.next() << 8) | sizes.next()) % 8192 : (roll * 7 + sizes.next()) % 900);
    };

    const auto a = vexlo::testing::playScript (script, [fixedSize] { return fixedSize; });
    const auto b = vexlo::testing::playScript (script, changing);
    if (a.mostMessagesInABlock >= MidiManager::maxMessagesPerBlock - 2 ||
        b.mostMessagesInABlock >= MidiManager::maxMessagesPerBlock - 2)
        return;

    if (const auto difference = vexlo::testing::firstDifference (a.played, b.played))
    {
        std::fprintf (stderr, "fuzz_engine: blocks of %d against changing blocks: %s\n", fixedSize,
                      difference->c_str());
        fail ("two cuttings into blocks played differently");
    }
    if (const auto wrong = vexlo::testing::checkChordTimes (script, a))
    {
        std::fprintf (stderr, "fuzz_engine: %s\n", wrong->c_str());
        fail ("a chord note did not sound, or did not end, where its script puts it");
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    checkTiming (data, size);

    Harness h;
    Reader in (data, size);
    h.select (h.banks[0]);

    while (!in.done())
    {
        switch (in.next() % 10)
        {
            case 0: // a host message of the next block
            case 1:
                h.host ({ in.next(), (uint8_t) (in.next() & 0x7f), (uint8_t) (in.next() & 0x7f) });
                break;
            case 2: // an on-screen message (any bytes, any length up to 3)
            {
                const uint8_t bytes[] { in.next(), in.next(), in.next() };
                const int length = 1 + in.next() % 3;
                if (h.ui.addEvent (bytes, length))
                    Harness::follow (h.screenHeld, bytes, length);
                break;
            }
            case 3: // a block of 1 to 4096 samples
            {
                static constexpr double rates[] { 44100.0, 48000.0, 96000.0, 0.0, 8000.0, 22050.0 };
                const auto rate = rates[in.next() % 6];
                const auto samples = 1 + ((in.next() << 8) | in.next()) % 4096;
                h.block (rate, samples);
                break;
            }
            case 4: // a selection: one of three banks, the same one again, none, or a new object
            {
                const auto which = in.next() % 5;
                if (which < 3)
                    h.select (h.banks[which]);
                else if (which == 3)
                    h.select (nullptr);
                else
                    h.select (std::make_shared<vexlo::ChordBank> (*h.banks[0]));
                break;
            }
            case 5: // settings, including values only a hand-edited data.json could hold
            {
                auto& e = h.engine;
                const auto value = in.next();
                switch (in.next() % 6)
                {
                    case 0:
                        e.strumDelayMs.store ((juce::int32) (int8_t) value * 3);
                        break;
                    case 1:
                        e.strumHumanize.store (value / 100.0);
                        break;
                    case 2:
                        e.velocityLevel.store (value);
                        break;
                    case 3:
                        e.velocityHumanize.store (value);
                        break;
                    case 4:
                        e.strumDirection.store (MidiManager::directionFromIndex (value % 5));
                        break;
                    default:
                        e.strumDescending.store (value % 2);
                        break;
                }
                break;
            }
            case 6: // a transpose of any chord of any bank, held keys or not
            {
                auto& bank = *h.banks[in.next() % 3];
                bank.chords[(size_t) (in.next() % bank.chords.size())].transpose.store ((juce::int8) in.next());
                break;
            }
            case 7: // the host's bypass on or off
                h.bypassed = (in.next() & 1) != 0;
                break;
            case 8: // a flood: thousands of strikes and releases in one block, beyond the queue bound
            {
                const int pairs = 100 + in.next() * 4; // up to 1120: beyond 8192 queued events
                const auto seed = in.next();
                for (int i = 0; i < pairs; ++i)
                {
                    const auto key = (uint8_t) ((seed + i * 7) % 128);
                    h.host ({ (uint8_t) (0x90 | (i % 3)), key, 100 });
                    h.host ({ (uint8_t) (0x80 | (i % 3)), (uint8_t) ((key + seed) % 128), 0 });
                }
                break;
            }
            default: // a chord struck and released at once
                h.host ({ 0x90, (uint8_t) (in.next() & 0x7f), 100 });
                h.host ({ 0x80, (uint8_t) (in.next() & 0x7f), 0 });
                break;
        }
    }

    // Every key still down goes up, whether a bank is selected, none is or the plug-in is bypassed;
    // then the queue runs dry in 10 ms blocks.
    h.block (48000.0, 480);
    std::set<Key> held (h.hostHeld);
    held.insert (h.screenHeld.begin(), h.screenHeld.end());
    for (const auto& [channel, key] : held)
        h.host ({ (uint8_t) (0x80 | channel), (uint8_t) key, 0 }, true);
    h.block (48000.0, 480);
    for (int i = 0; i < 1000 && h.engine.getNumPendingEvents() > 0; ++i)
        h.block (48000.0, 480);

    if (h.engine.getNumPendingEvents() != 0)
        fail ("the queue never ran dry");
    for (const auto& [channel, note] : h.sounding)
        std::fprintf (stderr, "fuzz_engine: still sounding: channel %d, note %d\n", channel + 1, note);
    if (!h.sounding.empty())
        fail ("notes went on and never off");
    for (int note = 0; note < 128; ++note)
        if (h.engine.getSoundingCount ((juce::uint8) note) != 0)
            fail ("a sounding count stayed above zero with every key up");

    return 0;
}
