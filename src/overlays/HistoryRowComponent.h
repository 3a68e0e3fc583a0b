#pragma once

#include <JuceHeader.h>

#include "overlays/ClickWatcher.h"

#include <functional>
#include <vector>

// One row of the session history: a name row (the bank's name in amber on grey) or a response row
// (the app icon and the service's answer in white on near-black, as tall as its lines need).
// A click on the text runs onClick; a click on the margins or the icon does nothing.
//
// Threads: message thread only.
class HistoryRowComponent final : public juce::Component
{
public:
    static constexpr int nameRowHeight = 40;
    static constexpr int responseExtraHeight = 25; // added to a response row's measured height
    static constexpr float fontHeight = 19.0f;
    static inline const juce::Colour nameBackground { 0xFF3F3F3F };
    static inline const juce::Colour responseColour { 0xFFFFFFFF };
    static inline const juce::Colour responseBackground { 0xFF1A1A1A };

    // rowWidth is the width the row gets in its list; a response row measures its text at the
    // width its label will have there.
    HistoryRowComponent (const juce::String& text, std::function<void()> onClick, bool isResponse, int rowWidth);
    ~HistoryRowComponent() override;

    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    // What a response row of this text and row width measures as rowHeight, without building one.
    static int measureResponse (const juce::String& text, int rowWidth);
    // The width the label of a response row draws its text in, for a row of that width.
    static int responseTextWidth (int rowWidth);

    // A label that draws a response row's text in the lines it was measured in, and only the
    // lines in view: a plain label fits its whole text into its area on every paint, which for an
    // answer of thousands of lines takes a good part of a second. Without lines it is a plain label.
    class TextLabel final : public juce::Label
    {
    public:
        void paint (juce::Graphics& g) override;

        // The byte offset in the text's UTF-8 of each line's start, and the text's length after the last.
        std::vector<size_t> lineStarts;
    };

    juce::Image icon;
    juce::ImageComponent iconComponent;
    TextLabel label;
    bool isResponse;
    juce::Colour background;
    std::function<void()> onClick;
    int rowHeight = nameRowHeight;

private:
    vexlo::ClickWatcher clickWatcher;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HistoryRowComponent)
};
