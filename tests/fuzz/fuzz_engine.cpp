// Fuzzes the chord trigger engine with random MIDI from the host and the on-screen keyboard, random
// bank selections, settings and block sizes. Checks, block by block, that no sounding count goes
// negative and that every output message is one the engine may write; and, once every key has been
// released and the queue has drained, that every note the engine switched on has been switched off
// or ended by All Notes Off.
//
// Transposition is left out on purpose: a chord transposed while its key is held releases the
// transposed notes and leaves the struck ones sounding until a bank change, as designed.
#include <JuceHeader.h>

#include "engine/MidiManager.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace
{
// More than a real host sends in one block, few enough that the queue bound is never reached.
constexpr int maxMessagesPerBlock = 64;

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

struct Harness
{
    State state;
    MidiManager engine { state };
    vexlo::UiMidiQueue ui;
    juce::MidiBuffer midi, output;
    std::array<std::shared_ptr<vexlo::ChordBank>, 3> banks { makeBank (0), makeBank (1), makeBank (2) };
    std::shared_ptr<vexlo::ChordBank> selected;
    std::array<bool, 128> sounding {}; // what a synth listening to the engine would be playing
    std::vector<std::vector<uint8_t>> pending;
    int uiSinceEngineBlock = 0; // on-screen messages wait for a block with a bank

    void select (std::shared_ptr<vexlo::ChordBank> bank)
    {
        selected = bank;
        engine.setChordBank (std::move (bank));
    }

    void block (double rate, int samples)
    {
        midi.clear();
        for (const auto& message : pending)
            midi.addEvent (message.data(), (int) message.size(), 0);
        pending.clear();

        const bool engineBlock = selected != nullptr;
        engine.process (midi, ui, output, rate, samples);

        for (int note = 0; note < 128; ++note)
            if (engine.getSoundingCount ((juce::uint8) note) < 0)
                std::abort();

        if (!engineBlock)
            return; // the host's own MIDI passed through

        uiSinceEngineBlock = 0;
        for (const auto m : midi)
        {
            if (m.numBytes != 3)
                std::abort();
            const auto status = m.data[0], data1 = m.data[1], data2 = m.data[2];
            if (status == 0xb0 && (data1 == 123 || data1 == 120) && data2 == 0)
                sounding.fill (false);
            else if (status == 0x90 && data1 < 128 && data2 >= 1 && data2 <= 127)
                sounding[data1] = true;
            else if (status == 0x80 && data1 < 128 && data2 <= 127)
                sounding[data1] = false;
            else
                std::abort();
        }
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    Harness h;
    Reader in (data, size);
    h.select (h.banks[0]);

    while (!in.done())
    {
        switch (in.next() % 8)
        {
            case 0: // a host message of the next block
            case 1:
                if ((int) h.pending.size() < maxMessagesPerBlock)
                    h.pending.push_back ({ in.next(), (uint8_t) (in.next() & 0x7f), (uint8_t) (in.next() & 0x7f) });
                break;
            case 2: // an on-screen message (any bytes, any length up to 3)
            {
                const uint8_t bytes[] { in.next(), in.next(), in.next() };
                if (h.uiSinceEngineBlock < maxMessagesPerBlock)
                    h.uiSinceEngineBlock += h.ui.addEvent (bytes, 1 + in.next() % 3) ? 1 : 0;
                break;
            }
            case 3: // a block
            {
                static constexpr double rates[] { 44100.0, 48000.0, 96000.0, 0.0, 8000.0 };
                h.block (rates[in.next() % 5], 16 * (in.next() % 64));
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
            default: // a chord struck and released at once
                h.pending.push_back ({ 0x90, (uint8_t) (in.next() & 0x7f), 100 });
                h.pending.push_back ({ 0x80, (uint8_t) (in.next() & 0x7f), 0 });
                if ((int) h.pending.size() > maxMessagesPerBlock)
                    h.pending.resize (maxMessagesPerBlock);
                break;
        }
    }

    // Release every held key under a bank, then let the queue drain in 10 ms blocks. Only held
    // keys: a note-off of a key that is not held still sends its chord's note-offs, which would
    // hide a note left sounding.
    h.block (48000.0, 480);
    if (h.selected == nullptr)
        h.select (h.banks[0]);
    h.block (48000.0, 480);
    for (int key = 0; key < 128; ++key)
    {
        if (h.engine.isTriggerHeld ((juce::uint8) key))
            h.pending.push_back ({ 0x80, (uint8_t) key, 0 });
        if ((int) h.pending.size() == maxMessagesPerBlock)
            h.block (48000.0, 480);
    }
    h.block (48000.0, 480);
    for (int i = 0; i < 1000 && h.engine.getNumPendingEvents() > 0; ++i)
        h.block (48000.0, 480);

    if (h.engine.getNumPendingEvents() != 0)
        std::abort();
    for (int note = 0; note < 128; ++note)
        if (h.sounding[(size_t) note] || h.engine.getSoundingCount ((juce::uint8) note) != 0)
            std::abort();

    return 0;
}
