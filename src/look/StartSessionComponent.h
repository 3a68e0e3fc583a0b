#pragma once

#include <JuceHeader.h>

#include "look/CustomLookAndFeel.h"
#include "look/VexloTextButton.h"

// The bar that leads back to the prompt page: a line of text and a "Start new session" button.
// Threads: message thread only.
class StartSessionComponent final : public juce::Component
{
public:
    StartSessionComponent();
    ~StartSessionComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    SharedLookAndFeel lookAndFeel;

public:
    juce::Label label;
    VexloTextButton button;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StartSessionComponent)
};
