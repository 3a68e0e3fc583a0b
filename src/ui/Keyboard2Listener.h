#pragma once

#include <JuceHeader.h>

class DorvvexloAudioProcessor;

// Hands the input keyboard's key presses to the engine as trigger notes (channel 1, velocity
// 102), through the processor's on-screen MIDI queue, which the audio thread empties.
// Threads: message thread (the keyboard's mouse and computer-key handling); never waits.
class Keyboard2Listener final : public juce::MidiKeyboardState::Listener
{
public:
    static constexpr juce::uint8 noteOnVelocity = 102;

    explicit Keyboard2Listener (DorvvexloAudioProcessor& processor);
    ~Keyboard2Listener() override = default;

    void handleNoteOn (juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float velocity) override;
    void handleNoteOff (juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float velocity) override;

private:
    DorvvexloAudioProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Keyboard2Listener)
};
