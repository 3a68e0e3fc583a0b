/*
 * Draws the popups' shared rounded frame and sets up their labels and buttons. popupFrameArea
 * gives the rounded rectangle that both frame painters fill and outline. drawPopupFrame restores
 * the clip before stroking, so the whole 1-px line shows. drawPopupFrameInsideClip leaves the clip
 * reduced, so the line is cut to its inner half.
 */
#include "look/PopupFrame.h"

#include "look/CustomLookAndFeel.h"

namespace vexlo
{
juce::Rectangle<float> popupFrameArea (juce::Rectangle<int> size)
{
    // Inset by half a pixel so a 1-px stroke centred on the edge covers whole pixels: a 100×40
    // component gives (0.5, 0.5, 99, 39). jmax keeps an empty component at 0 rather than -1.
    return { 0.5f, 0.5f, (float) juce::jmax (size.getWidth() - 1, 0), (float) juce::jmax (size.getHeight() - 1, 0) };
}

void drawPopupFrame (juce::Graphics& g, juce::Rectangle<int> size, juce::Colour fill, juce::Colour outline,
                     float corner)
{
    const auto area = popupFrameArea (size);
    juce::Path shape;
    shape.addRoundedRectangle (area, corner);

    {
        // The saved state restores the clip when this block ends, so the outline below is not cut
        // by the rounded shape.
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

    // Without a saved state the reduced clip outlasts this call and also clips the outline and
    // whatever the caller paints next.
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
} // namespace vexlo
