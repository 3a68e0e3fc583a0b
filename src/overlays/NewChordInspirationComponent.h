#pragma once

#include "overlays/ExamplePopup.h"

// Example prompts for a new chord bank, opened from the prompt page.
// Its title, examples and height are its own; the rest is ExamplePopup's.
//
// Threads: message thread only.
class NewChordInspirationComponent final : public ExamplePopup
{
public:
    static constexpr int popupWidth = 500;
    static constexpr int popupHeight = 620;
    static constexpr int exampleCount = 9;

    NewChordInspirationComponent();
    ~NewChordInspirationComponent() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NewChordInspirationComponent)
};
