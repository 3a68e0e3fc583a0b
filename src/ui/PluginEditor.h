#pragma once

#include <JuceHeader.h>

#include "ui/CustomLookAndFeel.h"

class DorvvexloAudioProcessor;

// The plug-in window: a fixed 830 x 733 pixels.
class DorvvexloAudioProcessorEditor final : public juce::AudioProcessorEditor
{
public:
    static constexpr int windowWidth = 830;
    static constexpr int windowHeight = 733;

    explicit DorvvexloAudioProcessorEditor (DorvvexloAudioProcessor& processorToEdit);
    ~DorvvexloAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;

private:
    // Declared first so it outlives every child: the last window to close releases the look.
    SharedLookAndFeel lookAndFeel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DorvvexloAudioProcessorEditor)
};
