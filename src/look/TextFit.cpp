/*
 * Shrinks a font in half-pixel steps until every line of a text fits a width, and applies that to
 * labels and hyperlinks.
 */
#include "look/TextFit.h"

namespace vexlo
{
namespace
{
// The width of the longest line, ignoring trailing whitespace; 0 for an empty text.
float widestLine (const juce::Font& font, const juce::String& text)
{
    float widest = 0.0f;
    for (const auto& line : juce::StringArray::fromLines (text))
        widest = juce::jmax (widest, font.getStringWidthFloat (line.trimEnd()));
    return widest;
}
} // namespace

juce::Font fitFontToWidth (const juce::Font& font, const juce::String& text, float width)
{
    auto fitted = font;
    fitted.setHorizontalScale (1.0f);

    // The loop stops once the height is no longer above 12, so 12 itself is never measured. A
    // 15-px font tries 15, 14.5, … 12.5 and then falls through.
    for (auto height = font.getHeight(); height > smallestFittedFontHeight; height -= 0.5f)
    {
        fitted.setHeight (height);
        if (widestLine (fitted, text) <= width)
            return fitted;
    }

    // jmin keeps a font that already starts at 12 or below at its own height.
    fitted.setHeight (juce::jmin (font.getHeight(), smallestFittedFontHeight));
    return fitted;
}

void fitLabelToWidth (juce::Label& label, float fontHeight)
{
    // The room for text is the label's width less its left and right border.
    const auto width = (float) (label.getWidth() - label.getBorderSize().getLeftAndRight());
    label.setFont (fitFontToWidth (label.getFont().withHeight (fontHeight), label.getText(), width));
}

void fitLinkToWidth (juce::HyperlinkButton& link)
{
    // As JUCE's hyperlink draws it: underlined, 0.7 of the button's height, inside (1, 0, w - 2, h).
    const juce::Font drawn ((float) link.getHeight() * 0.7f, juce::Font::underlined);
    const auto fitted = fitFontToWidth (drawn, link.getButtonText(), (float) (link.getWidth() - 2));
    link.setFont (fitted, false, link.getJustificationType());
}
} // namespace vexlo
