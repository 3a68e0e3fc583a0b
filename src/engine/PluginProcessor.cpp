#include "engine/PluginProcessor.h"

#include "ui/PluginEditor.h"

DorvvexloAudioProcessor::DorvvexloAudioProcessor()
    : juce::AudioProcessor (BusesProperties())
{
}

DorvvexloAudioProcessor::~DorvvexloAudioProcessor() = default;

const juce::String DorvvexloAudioProcessor::getName() const { return "DorvVexlo"; }

void DorvvexloAudioProcessor::prepareToPlay (double, int) {}

void DorvvexloAudioProcessor::releaseResources() {}

void DorvvexloAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    buffer.clear();
}

double DorvvexloAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool DorvvexloAudioProcessor::acceptsMidi() const { return true; }
bool DorvvexloAudioProcessor::producesMidi() const { return true; }
bool DorvvexloAudioProcessor::isMidiEffect() const { return true; }

juce::AudioProcessorEditor* DorvvexloAudioProcessor::createEditor()
{
    return new DorvvexloAudioProcessorEditor (*this);
}
bool DorvvexloAudioProcessor::hasEditor() const { return true; }

int DorvvexloAudioProcessor::getNumPrograms() { return 1; }
int DorvvexloAudioProcessor::getCurrentProgram() { return 0; }
void DorvvexloAudioProcessor::setCurrentProgram (int) {}
const juce::String DorvvexloAudioProcessor::getProgramName (int) { return {}; }
void DorvvexloAudioProcessor::changeProgramName (int, const juce::String&) {}

void DorvvexloAudioProcessor::getStateInformation (juce::MemoryBlock&) {}
void DorvvexloAudioProcessor::setStateInformation (const void*, int) {}

bool DorvvexloAudioProcessor::isBusesLayoutSupported (const BusesLayout&) const { return true; }

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new DorvvexloAudioProcessor(); }
