#pragma once

#include <JuceHeader.h>

namespace vexlo
{
// A black rounded panel holding a viewport inset by 10 px on every side, outlined in dark grey
// while border is set. The user sets the viewport's viewed component and scroll bars, and may
// switch border at any time (repaint afterwards).
//
// Threads: message thread only.
class CustomViewportContainer final : public juce::Component
{
public:
    explicit CustomViewportContainer (bool border);
    ~CustomViewportContainer() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::Viewport viewport;
    bool border;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomViewportContainer)
};
} // namespace vexlo
