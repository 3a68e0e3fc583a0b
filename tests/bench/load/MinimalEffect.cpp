// The smallest JUCE MIDI effect: MIDI passes through, no editor. The load benchmark's baseline,
// built with the same JUCE modules, flags and build type as the plug-in.
#include <JuceHeader.h>

namespace
{
class MinimalEffect final : public juce::AudioProcessor
{
public:
    MinimalEffect()
        : juce::AudioProcessor (BusesProperties())
    {
    }

    const juce::String getName() const override { return "MinimalMidiEffect"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override { buffer.clear(); }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    bool isMidiEffect() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};
} // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new MinimalEffect(); }
