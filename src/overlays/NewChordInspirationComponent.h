#pragma once

#include "overlays/PopupComponent.h"

#include <array>

// Example prompts for a new chord bank, opened from the prompt page.
// The examples are read-only editors, so a text can be selected and copied but not changed.
//
// Threads: message thread only.
class NewChordInspirationComponent final : public PopupComponent
{
public:
    static constexpr int popupWidth = 500;
    static constexpr int popupHeight = 620;
    static constexpr int exampleCount = 9;

    NewChordInspirationComponent();
    ~NewChordInspirationComponent() override;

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

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NewChordInspirationComponent)
};
