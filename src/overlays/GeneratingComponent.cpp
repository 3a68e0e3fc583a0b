/*
 * Shows the generating notice: one centred amber label inside a popup frame drawn within the clip,
 * with no button.
 */
#include "overlays/GeneratingComponent.h"

#include "look/CustomLookAndFeel.h"
#include "look/PopupFrame.h"

GeneratingComponent::GeneratingComponent()
{
    vexlo::configureNoticeLabel (*this, label, TRANS ("Generating new chords..."), 22.0f,
                                 CustomLookAndFeel::yellowColour);
}

GeneratingComponent::~GeneratingComponent() = default;

void GeneratingComponent::paint (juce::Graphics& g)
{
    vexlo::drawPopupFrameInsideClip (g, getLocalBounds(), vexlo::popupColours::generatingFill,
                                     vexlo::popupColours::generatingOutline, vexlo::generatingCorner);
}

void GeneratingComponent::resized()
{
    // (30, 20, 390, 170) at the popup's fixed size.
    label.setBounds (30, 20, juce::jmax (getWidth() - 60, 0), juce::jmax (getHeight() - 40, 0));
    // Centring keeps the text in the middle of whatever area the margins leave, and jmax keeps
    // that area from going negative.
    label.setJustificationType (juce::Justification::centred);
}
