#include "ui/PluginEditor.h"

#include "engine/PluginProcessor.h"

DorvvexloAudioProcessorEditor::DorvvexloAudioProcessorEditor (DorvvexloAudioProcessor& processorToEdit)
    : juce::AudioProcessorEditor (processorToEdit)
{
    setResizable (false, false);
    setSize (windowWidth, windowHeight);
}

DorvvexloAudioProcessorEditor::~DorvvexloAudioProcessorEditor() = default;

void DorvvexloAudioProcessorEditor::paint (juce::Graphics& g) { g.fillAll (juce::Colours::black); }
