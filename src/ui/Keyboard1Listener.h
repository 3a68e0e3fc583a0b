#pragma once

#include <JuceHeader.h>

// Listens to the output keyboard's key state and ignores it: that keyboard only shows what the
// engine sends.
// Threads: message thread only.
class Keyboard1Listener final : public juce::MidiKeyboardState::Listener
{
public:
    Keyboard1Listener() = default;
    ~Keyboard1Listener() override = default;

    void handleNoteOn (juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float velocity) override;
    void handleNoteOff (juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float velocity) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Keyboard1Listener)
};
