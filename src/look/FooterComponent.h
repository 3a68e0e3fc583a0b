#pragma once

#include <JuceHeader.h>

// The bottom bar: "Powered by " and the maker's link, centred as a pair.
// Threads: message thread only.
class FooterComponent final : public juce::Component
{
public:
    FooterComponent();
    ~FooterComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::Label poweredByLabel;
    juce::HyperlinkButton makerLink;
    juce::Font font { 19.0f };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FooterComponent)
};
