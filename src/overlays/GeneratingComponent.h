#pragma once

#include "overlays/PopupComponent.h"

// The notice shown while a generate or modify request runs. It has no control and cannot be
// dismissed: its host removes it when the result has been handled.
//
// Threads: message thread only.
class GeneratingComponent final : public PopupComponent
{
public:
    static constexpr int popupWidth = 450;
    static constexpr int popupHeight = 210;

    GeneratingComponent();
    ~GeneratingComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    juce::Label label;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GeneratingComponent)
};
