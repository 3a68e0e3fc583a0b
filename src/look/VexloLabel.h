#pragma once

#include <JuceHeader.h>

// A label that remembers the width of its text for layout. Whoever sets the text also sets
// textWidth, to ceil (width of the text in the label's font).
// Threads: message thread only.
class VexloLabel final : public juce::Label
{
public:
    using juce::Label::Label;

    int textWidth = 0;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VexloLabel)
};
