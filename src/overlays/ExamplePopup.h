#pragma once

#include "overlays/PopupComponent.h"

#include <cstddef>
#include <memory>

// What the two example popups share, given their title and table: the title; below it the
// examples, one under the other, each as high as its text needs, in a viewport that scrolls when
// they need more room than the fixed layout gives them; then "Got it!", where the fixed layout puts
// it. The examples are read-only editors, so a text can be selected and copied but not changed.
//
// Threads: message thread only.
class ExamplePopup : public PopupComponent
{
public:
    // One example: its text (UTF-8, shown as written in every interface language), and the height
    // the popup's fixed layout gives it. Those heights add up to the room the examples have between
    // the title and the button; each example itself takes the height its text needs.
    struct Example
    {
        const char* text;
        int height;
    };

    ~ExamplePopup() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // Prepares one example editor and adds it to this popup's scrolled examples.
    void configureTextEditor (juce::TextEditor& editor, const juce::String& text, const juce::Font& font);

protected:
    // The title as shown (the caller translates it or not); the table outlives the popup.
    template <size_t count>
    ExamplePopup (const juce::String& titleText, const Example (&examplesToShow)[count])
        : ExamplePopup (titleText, examplesToShow, count)
    {
    }

private:
    ExamplePopup (const juce::String& titleText, const Example* examplesToShow, size_t count);

    const Example* const table;
    const size_t numExamples;

    juce::Label title;
    juce::Viewport examplesView;
    juce::Component examplesContent; // holds the examples; scrolls in examplesView
    std::unique_ptr<juce::TextEditor[]> examples;
    juce::TextButton gotItButton;

    JUCE_DECLARE_NON_COPYABLE (ExamplePopup)
};
