// The cost reference for the console host's benchmark: the least a JUCE MIDI effect can do to play
// what the chord engine plays there. Each note-on of key k strikes k, k + 4, k + 7 and k + 11, 20 ms
// apart, at their own samples; the key's note-off ends all four and drops what was still to come.
// No bank, no settings, no interface, no state: the same messages through the same wrapper, so the
// benchmark's ratio is the price of the engine itself.
#include <JuceHeader.h>

#include "support/MinimalEffectBase.h"

#include <array>

namespace
{
class MinimalMidiEffect final : public vexlo::testing::MinimalEffectBase
{
public:
    const juce::String getName() const override { return "VexloMinimalMidiEffect"; }
    void prepareToPlay (double sampleRate, int) override { spacing = juce::roundToInt (sampleRate * 0.02); }

    void processBlock (juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi) override
    {
        audio.clear();
        const auto length = audio.getNumSamples();
        output.clear();

        int nextInput = 0;
        const auto writeDueBefore = [&] (juce::int64 end)
        {
            for (auto& note : pending)
                if (note.key >= 0 && note.due < end)
                {
                    output.addEvent (juce::MidiMessage::noteOn (1, note.note, (juce::uint8) 90),
                                     (int) juce::jmax<juce::int64> (0, note.due - now));
                    note.key = -1;
                }
        };

        for (const auto metadata : midi)
        {
            const auto at = now + metadata.samplePosition;
            writeDueBefore (at);
            const auto message = metadata.getMessage();
            const auto key = message.getNoteNumber();
            if (message.isNoteOn())
            {
                for (int i = 0; i < 4; ++i)
                    pending[(size_t) (key % 8) * 4 + (size_t) i] = { key, key + offsets[(size_t) i], at + i * spacing };
            }
            else if (message.isNoteOff())
            {
                for (int i = 0; i < 4; ++i)
                {
                    output.addEvent (juce::MidiMessage::noteOff (1, key + offsets[(size_t) i], (juce::uint8) 100),
                                     metadata.samplePosition);
                    auto& note = pending[(size_t) (key % 8) * 4 + (size_t) i];
                    if (note.key == key)
                        note.key = -1;
                }
            }
        }
        writeDueBefore (now + length);

        midi.swapWith (output);
        now += length;
    }

private:
    struct Note
    {
        int key = -1;
        int note = 0;
        juce::int64 due = 0;
    };

    static constexpr std::array<int, 4> offsets { 0, 4, 7, 11 };
    std::array<Note, 32> pending {};
    juce::MidiBuffer output;
    juce::int64 now = 0;
    int spacing = 960;
};
} // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new MinimalMidiEffect(); }
