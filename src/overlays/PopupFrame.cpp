/*
 * Holds drawing and setup helpers shared by the popups. They draw a rounded frame, set up centred
 * notice labels, popup buttons and read-only example editors, and stack an example popup's title,
 * examples and button in one column. The helpers keep no state between calls; each one acts only
 * on the components and Graphics it is given.
 */
#include "overlays/PopupFrame.h"

#include "ui/CustomLookAndFeel.h"

namespace vexlo
{
// Pulls the edges in by half a pixel so a 1-pixel outline falls on pixel centres inside the
// component. For example, 460 × 220 gives (0.5, 0.5, 459, 219), which spans 0.5 to 459.5. jmax
// keeps a zero-sized component at 0 instead of -1.
juce::Rectangle<float> popupFrameArea (juce::Rectangle<int> size)
{
    return { 0.5f, 0.5f, (float) juce::jmax (size.getWidth() - 1, 0), (float) juce::jmax (size.getHeight() - 1, 0) };
}

// The fill is clipped to the rounded shape inside a saved state, so the corners outside it stay
// unpainted. The outline is drawn after the clip is restored, so the outer half of its stroke is
// not cut off.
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

// Like drawPopupFrame, but the clip stays reduced to the rounded shape. Anything the caller paints
// afterwards with this Graphics stays inside the frame, and the outline is drawn under that clip
// too.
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

// The label is centred, cannot be edited, and is set with dontSendNotification, so setting the
// text wakes no listener.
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

// The callback is moved into the button. The component ID is whatever the caller passes, and the
// shared look-and-feel is attached before the button is shown.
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

// Word wrap is on, and there is no caret and no scroll bar, so the height the layout gives decides
// how much text shows. setText is passed false so no change message is sent.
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

// The title sits at (30, 30) with the popup width less 60. Each example is indented 10 more, at
// its table height, with 15 between rows. The button goes 25 below the last example. examples must
// hold count editors. For nine examples of 340 in all, y starts at 75 and ends at 75 + 340 + 9 ×
// 15 = 550, so the button spans 560 to 598.
void layoutExamplePopup (juce::Component& popup, juce::Label& title, juce::TextEditor* examples,
                         const ExamplePrompt* table, size_t count, juce::TextButton& button)
{
    constexpr int titleX = 30;
    constexpr int exampleX = titleX + 10;
    constexpr int exampleGap = 15;
    constexpr int buttonGap = 25;
    constexpr int buttonHeight = 38;

    const auto iw = popup.getWidth() - 60;
    // The title is 30 high unless the popup is under 90 high; a 70-high popup gives 10.
    title.setBounds (titleX, 30, iw, juce::jlimit (0, 30, popup.getHeight() - 60));

    auto y = title.getBottom() + exampleGap;
    for (size_t i = 0; i < count; ++i)
    {
        examples[i].setBounds (exampleX, y, iw, table[i].height);
        y = examples[i].getBottom() + exampleGap;
    }

    // Subtracting exampleGap undoes the gap added after the last example. With no examples, the
    // button sits 25 below the title.
    button.setBounds (titleX, y - exampleGap + buttonGap, iw, buttonHeight);
}
} // namespace vexlo
