#include "look/PopupFrame.h"

#include "look/CustomLookAndFeel.h"

namespace vexlo
{
namespace
{
constexpr int examplesScrollBarThickness = 8;
constexpr int examplesScrollBarRoom = 12; // the bar and a little air between it and the texts
} // namespace

juce::Rectangle<float> popupFrameArea (juce::Rectangle<int> size)
{
    return { 0.5f, 0.5f, (float) juce::jmax (size.getWidth() - 1, 0), (float) juce::jmax (size.getHeight() - 1, 0) };
}

void drawPopupFrame (juce::Graphics& g, juce::Rectangle<int> size, juce::Colour fill, juce::Colour outline,
                     float corner)
{
    const auto area = popupFrameArea (size);
    juce::Path shape;
    shape.addRoundedRectangle (area, corner);

    {
        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (shape);
        g.fillAll (fill);
    }

    g.setColour (outline);
    g.drawRoundedRectangle (area, corner, 1.0f);
}

void drawPopupFrameInsideClip (juce::Graphics& g, juce::Rectangle<int> size, juce::Colour fill, juce::Colour outline,
                               float corner)
{
    const auto area = popupFrameArea (size);
    juce::Path shape;
    shape.addRoundedRectangle (area, corner);

    g.reduceClipRegion (shape);
    g.fillAll (fill);
    g.setColour (outline);
    g.drawRoundedRectangle (area, corner, 1.0f);
}

void configureNoticeLabel (juce::Component& parent, juce::Label& label, const juce::String& text, float fontHeight,
                           juce::Colour colour)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (juce::Font (fontHeight));
    label.setColour (juce::Label::textColourId, colour);
    label.setJustificationType (juce::Justification::centred);
    label.setEditable (false);
    parent.addAndMakeVisible (label);
}

void configurePopupButton (juce::Component& parent, juce::TextButton& button, const juce::String& text,
                           const juce::String& componentID, std::function<void()> onClick)
{
    button.setButtonText (text);
    button.setLookAndFeel (&SharedResources::getCustomLookAndFeel());
    button.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    button.setComponentID (componentID);
    button.onClick = std::move (onClick);
    parent.addAndMakeVisible (button);
}

void configureExampleEditor (juce::Component& parent, juce::TextEditor& editor, const juce::String& text,
                             const juce::Font& font)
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
    parent.addAndMakeVisible (editor);
}

int measureExampleHeight (juce::TextEditor& editor, int width)
{
    // The editor lays its text out for its width as soon as it has it; its text holder is then as
    // high as the wrapped lines and the top indent.
    editor.setSize (width, juce::jmax (editor.getHeight(), 1));
    return editor.getTextHeight() + editor.getBorder().getTopAndBottom();
}

void configureExamplesView (juce::Component& popup, juce::Viewport& examplesView, juce::Component& examplesContent)
{
    examplesView.setViewedComponent (&examplesContent, false);
    examplesView.setScrollBarsShown (true, false);
    examplesView.setScrollBarThickness (examplesScrollBarThickness);
    examplesView.setLookAndFeel (&SharedResources::getCustomLookAndFeel());
    popup.addAndMakeVisible (examplesView);
}

void layoutExamplePopup (juce::Component& popup, juce::Label& title, juce::Viewport& examplesView,
                         juce::Component& examplesContent, juce::TextEditor* examples, const ExamplePrompt* table,
                         size_t count, juce::TextButton& button)
{
    constexpr int titleX = 30;
    constexpr int exampleX = titleX + 10;
    constexpr int exampleGap = 15;
    constexpr int buttonGap = 25;
    constexpr int buttonHeight = 38;

    const auto iw = popup.getWidth() - 60;
    title.setBounds (titleX, 30, iw, juce::jlimit (0, 30, popup.getHeight() - 60));

    const auto top = title.getBottom() + exampleGap;
    int room = 0;
    for (size_t i = 0; i < count; ++i)
        room += (i > 0 ? exampleGap : 0) + table[i].height;

    int y = 0;
    for (size_t i = 0; i < count; ++i)
    {
        const auto height = measureExampleHeight (examples[i], iw);
        examples[i].setBounds (0, y, iw, height);
        y = examples[i].getBottom() + exampleGap;
    }
    examplesContent.setSize (iw, juce::jmax (0, y - exampleGap));

    // The scroll bar stands right of the texts, inside the popup's margin.
    examplesView.setBounds (exampleX, top, iw + examplesScrollBarRoom, room);
    button.setBounds (titleX, top + room + buttonGap, iw, buttonHeight);
}
} // namespace vexlo
