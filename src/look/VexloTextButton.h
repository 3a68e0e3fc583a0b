#pragma once

#include <JuceHeader.h>

// A text button that measures its text when it is set through this class, for layouts that size
// the button to its text.
// Threads: message thread only.
class VexloTextButton final : public juce::TextButton
{
public:
    using juce::TextButton::TextButton;

    // As juce::Button::setButtonText (repaints only when the text changes), then textWidth =
    // ceil (width of the text in a font of height 19), measured again even for the same text.
    // Not virtual: a call through juce::Button& does not measure.
    void setButtonText (const juce::String& newText);

    int textWidth = 0;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VexloTextButton)
};
