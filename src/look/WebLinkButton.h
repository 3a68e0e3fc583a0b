#pragma once

#include <JuceHeader.h>

#include "platform/Browser.h"

// JUCE's hyperlink look, opening its address through vexlo::openInBrowser rather than JUCE's
// launcher, which puts the address inside a shell command line.
class WebLinkButton final : public juce::HyperlinkButton
{
public:
    using juce::HyperlinkButton::HyperlinkButton;
    // Both overloads, so neither reaches JUCE's launcher (Button calls the one with modifiers).
    void clicked() override { vexlo::openInBrowser (getURL()); }
    void clicked (const juce::ModifierKeys&) override { clicked(); }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WebLinkButton)
};
