#include "look/VexloTextButton.h"

#include <cmath>

void VexloTextButton::setButtonText (const juce::String& newText)
{
    juce::TextButton::setButtonText (newText);
    // The look-and-feel draws button texts in a font of height 19; layouts size buttons to it.
    textWidth = (int) std::ceil (juce::Font (19.0f).getStringWidthFloat (newText));
}
