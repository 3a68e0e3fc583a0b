#include "overlays/ExamplePopup.h"

#include "look/CustomLookAndFeel.h"
#include "look/PopupFrame.h"

namespace
{
constexpr float titleFontHeight = 20.0f;
constexpr float exampleFontHeight = 19.0f;
constexpr int examplesScrollBarThickness = 8;
constexpr int examplesScrollBarRoom = 12; // the bar and a little air between it and the texts

// The height an example editor needs to show its whole text at the given width: the lines JUCE's
// editor wraps it to, with the editor's own indent and border.
int measureExampleHeight (juce::TextEditor& editor, int width)
{
    // The editor lays its text out for its width as soon as it has it; its text holder is then as
    // high as the wrapped lines and the top indent.
    editor.setSize (width, juce::jmax (editor.getHeight(), 1));
    return editor.getTextHeight() + editor.getBorder().getTopAndBottom();
}
} // namespace

ExamplePopup::ExamplePopup (const juce::String& titleText, const Example* examplesToShow, size_t count)
    : table (examplesToShow)
    , numExamples (count)
    , examples (std::make_unique<juce::TextEditor[]> (count))
{
    vexlo::configureNoticeLabel (*this, title, titleText, titleFontHeight, CustomLookAndFeel::yellowColour);
    title.setJustificationType (juce::Justification::centredLeft);

    examplesView.setViewedComponent (&examplesContent, false);
    examplesView.setScrollBarsShown (true, false);
    examplesView.setScrollBarThickness (examplesScrollBarThickness);
    examplesView.setLookAndFeel (&SharedResources::getCustomLookAndFeel());
    addAndMakeVisible (examplesView);

    for (size_t i = 0; i < numExamples; ++i)
        configureTextEditor (examples[i], juce::String::fromUTF8 (table[i].text), juce::Font (exampleFontHeight));

    vexlo::configurePopupButton (*this, gotItButton, TRANS ("Got it!"), "dismissButton", [this] { requestClose(); });
}

ExamplePopup::~ExamplePopup() = default;

void ExamplePopup::configureTextEditor (juce::TextEditor& editor, const juce::String& text, const juce::Font& font)
{
    // The look-and-feel comes first: the text takes its colour when it is inserted.
    editor.setLookAndFeel (&SharedResources::getCustomLookAndFeel());
    editor.setMultiLine (true, true);
    editor.setFont (font);
    editor.setReadOnly (true);
    editor.setCaretVisible (false);
    editor.setScrollbarsShown (false);
    editor.setText (text, false);
    editor.setVisible (true);
    examplesContent.addAndMakeVisible (editor);
}

void ExamplePopup::paint (juce::Graphics& g)
{
    vexlo::drawPopupFrame (g, getLocalBounds(), vexlo::popupColours::noticeFill, vexlo::popupColours::noticeOutline,
                           vexlo::noticeCorner);
}

void ExamplePopup::resized()
{
    constexpr int titleX = 30;
    constexpr int exampleX = titleX + 10;
    constexpr int exampleGap = 15;
    constexpr int buttonGap = 25;
    constexpr int buttonHeight = 38;

    const auto iw = getWidth() - 60;
    title.setBounds (titleX, 30, iw, juce::jlimit (0, 30, getHeight() - 60));

    const auto top = title.getBottom() + exampleGap;
    int room = 0;
    for (size_t i = 0; i < numExamples; ++i)
        room += (i > 0 ? exampleGap : 0) + table[i].height;

    int y = 0;
    for (size_t i = 0; i < numExamples; ++i)
    {
        const auto height = measureExampleHeight (examples[i], iw);
        examples[i].setBounds (0, y, iw, height);
        y = examples[i].getBottom() + exampleGap;
    }
    examplesContent.setSize (iw, juce::jmax (0, y - exampleGap));

    // The scroll bar stands right of the texts, inside the popup's margin.
    examplesView.setBounds (exampleX, top, iw + examplesScrollBarRoom, room);
    gotItButton.setBounds (titleX, top + room + buttonGap, iw, buttonHeight);
}
