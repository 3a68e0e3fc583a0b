#pragma once

#include <JuceHeader.h>

// A drawable button (the pages build it with an empty name and the ImageFitted style) that
// measures its text when it is set through this class. The look comes from CustomLookAndFeel.
// Threads: message thread only.
class VexloDrawableButton final : public juce::DrawableButton
{
public:
    using juce::DrawableButton::DrawableButton;

    // As juce::Button::setButtonText, then textWidth = ceil (width of the text in the font of a
    // default-built juce::Label, height 15). Not virtual: a call through juce::Button& does not
    // measure.
    void setButtonText (const juce::String& newText);

    int textWidth = 0;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VexloDrawableButton)
};
