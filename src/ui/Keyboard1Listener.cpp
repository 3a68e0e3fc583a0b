/*
 * Both handlers ignore every note change of the output keyboard.
 */
#include "ui/Keyboard1Listener.h"

void Keyboard1Listener::handleNoteOn (juce::MidiKeyboardState*, int, int, float) {}

void Keyboard1Listener::handleNoteOff (juce::MidiKeyboardState*, int, int, float) {}
