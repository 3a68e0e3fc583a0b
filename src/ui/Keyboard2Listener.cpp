#include "ui/Keyboard2Listener.h"

#include "engine/PluginProcessor.h"

Keyboard2Listener::Keyboard2Listener (DorvvexloAudioProcessor& processorToUse)
    : processor (processorToUse)
{
}

// Channel and velocity are fixed whatever the key state reports: the engine plays every
// on-screen key the same way.
void Keyboard2Listener::handleNoteOn (juce::MidiKeyboardState*, int, int midiNoteNumber, float)
{
    const juce::uint8 message[] { 0x90, (juce::uint8) (midiNoteNumber & 0x7f), noteOnVelocity };
    processor.uiMidi.addEvent (message, 3);
}

void Keyboard2Listener::handleNoteOff (juce::MidiKeyboardState*, int, int midiNoteNumber, float)
{
    const juce::uint8 message[] { 0x80, (juce::uint8) (midiNoteNumber & 0x7f), 0 };
    processor.uiMidi.addEvent (message, 3);
}
