#include "overlays/ImageButton.h"

namespace vexlo
{
ImageButton::ImageButton (const juce::String& name, juce::DrawableButton::ButtonStyle buttonStyle, const void* data,
                          size_t size)
    : juce::DrawableButton (name, buttonStyle)
{
    if (data != nullptr && size > 0)
    {
        juce::MemoryInputStream stream (data, size, false);
        drawable = juce::Drawable::createFromImageDataStream (stream);
    }

    fitImage();
}

ImageButton::~ImageButton() = default;

// The hover outline is the button's own: the base button's hover state is left alone.
void ImageButton::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void ImageButton::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void ImageButton::resized()
{
    juce::DrawableButton::resized();
    fitImage();
}

// Covers the whole button, proportions kept and centred; paint's clip cuts what overhangs.
void ImageButton::fitImage()
{
    if (drawable != nullptr)
        drawable->setTransformToFit (getLocalBounds().toFloat(), juce::RectanglePlacement::fillDestination);
}

void ImageButton::paint (juce::Graphics& g)
{
    const bool active = getProperties().getWithDefault ("active", false);
    const auto area = getLocalBounds().toFloat();

    juce::Path rounded;
    rounded.addRoundedRectangle (area, cornerRadius);

    if (drawable != nullptr)
    {
        g.reduceClipRegion (rounded);
        drawable->draw (g, 1.0f);
    }

    // Still inside the rounded clip, so over an image only the inner half of the line shows.
    if (active || hovered)
    {
        g.setColour (outlineColour);
        g.drawRoundedRectangle (area, cornerRadius, outlineThickness);
    }
}
} // namespace vexlo
