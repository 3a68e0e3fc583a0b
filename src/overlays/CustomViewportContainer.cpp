/*
 * Paints a black rounded panel over the popup frame's area, outlined in dark grey while border is
 * set, and keeps the viewport inset on every side.
 */
#include "overlays/CustomViewportContainer.h"

#include "look/PopupFrame.h"

namespace vexlo
{
namespace
{
constexpr float corner = 12.0f;
constexpr int inset = 10;
} // namespace

CustomViewportContainer::CustomViewportContainer (bool withBorder)
    : viewport (juce::String())
    , border (withBorder)
{
    addAndMakeVisible (viewport);
}

CustomViewportContainer::~CustomViewportContainer() = default;

void CustomViewportContainer::paint (juce::Graphics& g)
{
    const auto area = popupFrameArea (getLocalBounds());
    juce::Path shape;
    shape.addRoundedRectangle (area, corner);

    {
        // The saved state drops the rounded clip again before the outline is drawn.
        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (shape);
        g.fillAll (juce::Colours::black);
    }

    if (border)
    {
        g.setColour (juce::Colours::darkgrey);
        g.drawRoundedRectangle (area, corner, 1.1f);
    }
}

void CustomViewportContainer::resized()
{
    // jmax stops a container under 20 px from giving a negative size: 15 px wide gives width 0,
    // not -5.
    viewport.setBounds (inset, inset, juce::jmax (getWidth() - 2 * inset, 0), juce::jmax (getHeight() - 2 * inset, 0));
}
} // namespace vexlo
