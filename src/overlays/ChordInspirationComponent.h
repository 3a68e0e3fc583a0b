#pragma once

#include "overlays/ExamplePopup.h"

// Examples of modification requests, opened from the modify bar.
// Its title, examples and height are its own; the rest is ExamplePopup's.
//
// Threads: message thread only.
class ChordInspirationComponent final : public ExamplePopup
{
public:
    static constexpr int popupWidth = 500;
    static constexpr int popupHeight = 650;
    static constexpr int exampleCount = 8;

    ChordInspirationComponent();
    ~ChordInspirationComponent() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChordInspirationComponent)
};
