/*
 * A clickable control that cycles through four strum-direction icons and reports each new index
 * through onChange. setIndex takes a stored direction and turns anything but 1 to 3 into 0.
 */
#include "ui/DirectionComponent.h"

#include "BinaryData.h"

DirectionComponent::DirectionComponent()
    : randomIcon (juce::Drawable::createFromImageData (BinaryData::icondirection1_svg, BinaryData::icondirection1_svgSize)),
      ascendingIcon (juce::Drawable::createFromImageData (BinaryData::icondirection2_svg, BinaryData::icondirection2_svgSize)),
      descendingIcon (juce::Drawable::createFromImageData (BinaryData::icondirection3_svg, BinaryData::icondirection3_svgSize)),
      alternateIcon (juce::Drawable::createFromImageData (BinaryData::icondirection4_svg, BinaryData::icondirection4_svgSize)),
      icons { randomIcon.get(), ascendingIcon.get(), descendingIcon.get(), alternateIcon.get() }
{
}

DirectionComponent::~DirectionComponent() = default;

size_t DirectionComponent::indexForStoredDirection (int storedDirection)
{
    // An out-of-range stored value, such as -1 or 7, shows the first icon.
    return storedDirection >= 1 && storedDirection <= 3 ? (size_t) storedDirection : 0;
}

void DirectionComponent::setIndex (int storedDirection)
{
    index = indexForStoredDirection (storedDirection);
    repaint();
}

void DirectionComponent::paint (juce::Graphics&) {}

void DirectionComponent::mouseUp (const juce::MouseEvent&)
{
    // Index 3 wraps to 0, so clicks cycle 0, 1, 2, 3, 0, and onChange receives the new index.
    index = (index + 1) % icons.size();
    if (onChange)
        onChange ((int) index);
    repaint();
}
