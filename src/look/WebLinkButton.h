#pragma once

#include <JuceHeader.h>

#include "platform/Browser.h"

// JUCE's hyperlink look, opening its address through vexlo::openInBrowser rather than JUCE's
// launcher, which puts the address inside a shell command line.
class WebLinkButton final : public juce::HyperlinkButton
{
public:
    using juce::HyperlinkButton::HyperlinkButton;
    using juce::HyperlinkButton::clicked;

    void clicked() override { vexlo::openInBrowser (getURL()); }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WebLinkButton)
};
