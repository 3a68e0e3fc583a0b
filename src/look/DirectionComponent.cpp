/*
 * Draws and drives the four-state direction toggle. The constructor loads four SVG icons from
 * embedded data and lists them as random, ascending, descending and alternate, so a state number
 * indexes straight into icons. setIndex brings a stored value into range and repaints, and paint
 * draws a rounded dark box, a coloured outline and the current icon. Each mouse release steps to
 * the next state, reports it through onChange, then repaints.
 */
#include "look/DirectionComponent.h"

#include "BinaryData.h"
#include "look/CustomLookAndFeel.h"

DirectionComponent::DirectionComponent()
    : randomIcon (
          juce::Drawable::createFromImageData (BinaryData::icondirection1_svg, BinaryData::icondirection1_svgSize))
    , ascendingIcon (
          juce::Drawable::createFromImageData (BinaryData::icondirection2_svg, BinaryData::icondirection2_svgSize))
    , descendingIcon (
          juce::Drawable::createFromImageData (BinaryData::icondirection3_svg, BinaryData::icondirection3_svgSize))
    , alternateIcon (
          juce::Drawable::createFromImageData (BinaryData::icondirection4_svg, BinaryData::icondirection4_svgSize))
    , icons { randomIcon.get(), ascendingIcon.get(), descendingIcon.get(), alternateIcon.get() }
{
}

DirectionComponent::~DirectionComponent() = default;

size_t DirectionComponent::indexForStoredDirection (int storedDirection)
{
    // Values 1 to 3 map to themselves, and anything else maps to 0: for example, 7 or -1 gives 0.
    return storedDirection >= 1 && storedDirection <= 3 ? (size_t) storedDirection : 0;
}

void DirectionComponent::setIndex (int storedDirection)
{
    index = indexForStoredDirection (storedDirection);
    repaint();
}

void DirectionComponent::paint (juce::Graphics& g)
{
    // The path starts at 0.5 so a 1 px stroke lands on whole pixels; a width of 40 gives a 39 px
    // wide path.
    const auto wp = (float) juce::jmax (getWidth() - 1, 0);
    const auto hp = (float) juce::jmax (getHeight() - 1, 0);

    juce::Path shape;
    shape.addRoundedRectangle (0.5f, 0.5f, wp, hp, 4.0f);

    {
        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (shape);
        g.fillAll (juce::Colour (0xFF1A1A1A));
    }

    // An index written from outside the range shows as random, as the engine plays it.
    const auto shown = index < icons.size() ? index : 0;

    // Random (0) is the resting state: grey; every chosen order lights the outline.
    g.setColour (shown == 0 ? CustomLookAndFeel::greyTextColour : CustomLookAndFeel::yellowColour);
    g.strokePath (shape, juce::PathStrokeType (1.0f));

    // createFromImageData returns null for data it cannot parse, so a missing icon leaves only the
    // box and outline.
    if (icons[shown] != nullptr)
        icons[shown]->drawWithin (g, { 6.5f, 6.5f, juce::jmax (wp - 12.0f, 0.0f), juce::jmax (hp - 12.0f, 0.0f) },
                                  juce::RectanglePlacement::centred, 1.0f);
}

void DirectionComponent::mouseUp (const juce::MouseEvent&)
{
    // A value written from outside the range steps as random did.
    index = (index < icons.size() ? index + 1 : 1) % icons.size();
    // index is already updated when onChange runs; from 3 the step gives (3 + 1) % 4 = 0, back to
    // random.
    if (onChange)
        onChange ((int) index);
    repaint();
}
