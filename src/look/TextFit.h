#pragma once

#include <JuceHeader.h>

// Fitting a translated text into a box of fixed size: the font keeps its height when the text fits,
// and otherwise gets the largest smaller height at which it does, never below a readable 12 px. The
// text is never squeezed sideways, cut or ended with dots.
//
// Threads: message thread only.
namespace vexlo
{
constexpr float smallestFittedFontHeight = 12.0f;

// The font at the largest height, from its own down to 12 in steps of 0.5, at which every line of
// the text (lines split at line breaks) is at most `width` wide; 12 when no height fits.
juce::Font fitFontToWidth (const juce::Font& font, const juce::String& text, float width);

// A label of fixed size: its font, starting from `fontHeight`, fitted to the width the label's
// border leaves its text. Call after the label has its bounds and its text.
void fitLabelToWidth (juce::Label& label, float fontHeight);

// A hyperlink of fixed size: JUCE draws it at 0.7 of its height; that font, underlined, fitted to
// the width it draws its text in (its bounds less a pixel at each side). Call after setBounds.
void fitLinkToWidth (juce::HyperlinkButton& link);
} // namespace vexlo
