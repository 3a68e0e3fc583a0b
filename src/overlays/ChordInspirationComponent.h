#pragma once

#include "overlays/PopupComponent.h"

#include <array>

// Examples of modification requests, opened from the modify bar.
// The examples are read-only editors, so a text can be selected and copied but not changed.
//
// Threads: message thread only.
class ChordInspirationComponent final : public PopupComponent
{
public:
    static constexpr int popupWidth = 500;
    static constexpr int popupHeight = 650;
    static constexpr int exampleCount = 8;

    ChordInspirationComponent();
    ~ChordInspirationComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // Prepares one example editor and adds it to this popup's scrolled examples.
    void configureTextEditor (juce::TextEditor& editor, const juce::String& text, const juce::Font& font);

private:
    juce::Label title;
    juce::Viewport examplesView;
    juce::Component examplesContent; // holds the examples; scrolls in examplesView
    std::array<juce::TextEditor, exampleCount> examples;
    juce::TextButton gotItButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChordInspirationComponent)
};
