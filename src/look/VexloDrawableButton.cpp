#include "look/VexloDrawableButton.h"

#include <cmath>

void VexloDrawableButton::setButtonText (const juce::String& newText)
{
    juce::DrawableButton::setButtonText (newText);
    // Measured in a default label's font (height 15), not in the font the look-and-feel draws
    // with: the pages' layouts were made against this measure.
    textWidth = (int) std::ceil (juce::Label().getFont().getStringWidthFloat (newText));
}
