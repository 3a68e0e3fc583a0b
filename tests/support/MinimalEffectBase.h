#pragma once

#include <JuceHeader.h>

namespace vexlo::testing
{
// What every minimal JUCE MIDI effect of the benchmarks answers the host: MIDI in and out, no audio
// buses, no editor, one program, no state. A benchmark's reference says only what it plays.
class MinimalEffectBase : public juce::AudioProcessor
{
public:
    MinimalEffectBase()
        : juce::AudioProcessor (BusesProperties())
    {
    }

    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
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
    bool isBusesLayoutSupported (const BusesLayout&) const override { return true; }
};
} // namespace vexlo::testing
