// The smallest JUCE MIDI effect: MIDI passes through, no editor. The load benchmark's baseline,
// built with the same JUCE modules, flags and build type as the plug-in.
#include <JuceHeader.h>

#include "support/MinimalEffectBase.h"

namespace
{
class MinimalEffect final : public vexlo::testing::MinimalEffectBase
{
public:
    const juce::String getName() const override { return "MinimalMidiEffect"; }
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override { buffer.clear(); }
};
} // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new MinimalEffect(); }
