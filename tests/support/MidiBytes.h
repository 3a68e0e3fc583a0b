// Small helpers the engine tests share: MIDI messages as bytes and as the text the tests compare.
#pragma once

#include <JuceHeader.h>

#include "core/ChordModel.h"
#include "core/State.h"
#include "engine/MidiManager.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vexlo::testing
{
using Bytes = std::vector<juce::uint8>;
using Block = std::vector<std::string>; // one block's output, one "90 3C 50" per message

inline std::string hex (const juce::uint8* data, int size)
{
    juce::StringArray parts;
    for (int i = 0; i < size; ++i)
        parts.add (juce::String::toHexString ((int) data[i]).paddedLeft ('0', 2).toUpperCase());
    return parts.joinIntoString (" ").toStdString();
}

inline std::string msg (int status, int data1, int data2)
{
    const juce::uint8 bytes[] { (juce::uint8) status, (juce::uint8) data1, (juce::uint8) data2 };
    return hex (bytes, 3);
}

inline Bytes noteOn (int key, int velocity = 100, int channel = 1)
{
    return { (juce::uint8) (0x90 + channel - 1), (juce::uint8) key, (juce::uint8) velocity };
}

inline Bytes noteOff (int key, int velocity = 0, int channel = 1)
{
    return { (juce::uint8) (0x80 + channel - 1), (juce::uint8) key, (juce::uint8) velocity };
}

// What the engine writes: channel 1, note-offs with velocity 100 unless it restrikes a note.
inline std::string on (int note, int velocity = 80) { return msg (0x90, note, velocity); }
inline std::string off (int note, int velocity = 100) { return msg (0x80, note, velocity); }
inline const std::string allNotesOff = "B0 7B 00";
inline const std::string allSoundOff = "B0 78 00";

// Settings whose output is known note for note: level 80, no strum, no jitter, ascending order.
inline void useExactSettings (State& state)
{
    state.velocityLevel = 80;
    state.strumDelayMs = 0;
    state.strumHumanize = 0.0;
    state.velocityHumanize = 0;
    state.strumDirection = 1; // ascending
}

// All at the block's first sample, in the order given: the engine takes them as one instant (a
// release then cancels the notes of a strike just before it), as a host sends a chord of keys.
inline void fill (juce::MidiBuffer& buffer, const std::vector<Bytes>& messages)
{
    buffer.clear();
    for (const auto& message : messages)
        buffer.addEvent (message.data(), (int) message.size(), 0);
}

// One block of `samples` samples through a processor with the host's messages in; what came out.
inline juce::MidiBuffer runBlock (juce::AudioProcessor& processor, const std::vector<Bytes>& messages,
                                  int samples = 441)
{
    juce::AudioBuffer<float> audio (0, samples);
    juce::MidiBuffer midi;
    fill (midi, messages);
    processor.processBlock (audio, midi);
    return midi;
}

inline Block blockOf (const juce::MidiBuffer& buffer)
{
    Block result;
    for (const auto metadata : buffer)
        result.push_back (hex (metadata.data, metadata.numBytes));
    return result;
}

// An engine played one host message a block (64 samples at 48 kHz); each call gives what came out.
class EngineSteps
{
public:
    explicit EngineSteps (MidiManager& engineToPlay)
        : engine (engineToPlay)
    {
        host.ensureSize (4096);
        output.ensureSize (4096);
    }

    Block operator() (const Bytes& message)
    {
        fill (host, { message });
        engine.process (host, ui, output, 48000.0, 64);
        return blockOf (host);
    }

private:
    MidiManager& engine;
    juce::MidiBuffer host, output;
    vexlo::UiMidiQueue ui;
};

inline vexlo::Chord chordOf (const std::vector<int>& notes)
{
    vexlo::Chord chord;
    chord.numNotes = notes.size();
    for (size_t i = 0; i < notes.size() && i < chord.notes.size(); ++i)
        chord.notes[i] = (juce::int8) notes[i];
    return chord;
}

// A bank with each chord on the key given beside it.
inline std::shared_ptr<vexlo::ChordBank> bankOf (const std::vector<std::pair<int, std::vector<int>>>& chords)
{
    auto bank = std::make_shared<vexlo::ChordBank>();
    for (const auto& [key, notes] : chords)
        bank->addChord (chordOf (notes), key);
    return bank;
}
} // namespace vexlo::testing
