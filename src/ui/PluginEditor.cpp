#include "ui/PluginEditor.h"

#include "engine/PluginProcessor.h"

DorvvexloAudioProcessorEditor::DorvvexloAudioProcessorEditor (DorvvexloAudioProcessor& processorToEdit)
    : juce::AudioProcessorEditor (processorToEdit)
{
    setLookAndFeel (&lookAndFeel.get());
    setResizable (false, false);
    setSize (windowWidth, windowHeight);
}

DorvvexloAudioProcessorEditor::~DorvvexloAudioProcessorEditor() { setLookAndFeel (nullptr); }

void DorvvexloAudioProcessorEditor::paint (juce::Graphics& g) { g.fillAll (juce::Colours::black); }
