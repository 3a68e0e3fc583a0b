#include "overlays/HistoryRowComponent.h"

#include "BinaryData.h"

#include <vector>

namespace
{
constexpr int textInset = 10;
constexpr int iconRoom = 45; // the icon's column, left of a response row's text
const juce::Rectangle<int> iconBounds { 16, 9, 25, 25 };

// A label draws its text inside its border (a default label's is 5 px left and right).
const juce::BorderSize<int>& labelBorder()
{
    static const auto border = juce::Label().getBorderSize();
    return border;
}

int iconColumn (int rowWidth) { return juce::jmin (iconRoom, rowWidth - 2 * textInset); }
} // namespace

int HistoryRowComponent::responseTextWidth (int rowWidth)
{
    const int labelWidth = juce::jmax (0, rowWidth - 2 * textInset - iconColumn (rowWidth));
    return juce::jmax (0, labelWidth - labelBorder().getLeftAndRight());
}

namespace
{
juce::AttributedString responseText (const juce::String& text)
{
    juce::AttributedString attributed (text);
    attributed.setFont (juce::Font (HistoryRowComponent::fontHeight));
    attributed.setJustification (juce::Justification::centred);
    return attributed;
}

// Message thread only. The height juce::TextLayout gives a text that wraps to n lines of the row font. It depends on n
// alone, so each figure is taken once from a layout of n one-letter words, one to a line.
float layoutHeightOfLines (int n)
{
    static std::vector<float> heights;

    while ((int) heights.size() <= n)
    {
        const auto lines = (int) heights.size();
        juce::StringArray words;
        for (int i = 0; i < lines; ++i)
            words.add ("m");

        juce::TextLayout layout;
        layout.createLayout (responseText (words.joinIntoString (" ")), 1.0f, 1.0e7f);
        heights.push_back (layout.getHeight());
    }

    return heights[(size_t) n];
}

// How many lines juce::TextLayout wraps a text without line breaks to: the same tokens (runs of
// whitespace and of other characters), measured the same way, broken by the same rule, without
// building the glyphs, runs and lines a layout holds. Thousands of answers are measured when the
// history opens, and this is the part of the layout that decides the height.
int countWrappedLines (const juce::String& text, float maxWidth)
{
    const juce::Font font (HistoryRowComponent::fontHeight);
    int lines = 0;
    float x = 0.0f;
    auto p = text.getCharPointer();

    while (!p.isEmpty())
    {
        const auto start = p;
        const bool whitespace = juce::CharacterFunctions::isWhitespace (*p);
        while (!p.isEmpty() && juce::CharacterFunctions::isWhitespace (*p) == whitespace)
            ++p;

        const auto width = font.getStringWidthFloat (juce::String (start, p));

        if (lines == 0)
            lines = 1;
        else if (!whitespace && x + width > maxWidth)
        {
            ++lines;
            x = 0.0f;
        }

        x += width;
    }

    return lines;
}
} // namespace

int HistoryRowComponent::measureResponse (const juce::String& text, int rowWidth)
{
    // Measured at the width the label draws in, so that every line the text wraps to gets room.
    const auto maxWidth = (float) responseTextWidth (rowWidth);

    if (text.containsAnyOf ("\r\n"))
    {
        juce::TextLayout layout;
        layout.createLayout (responseText (text), maxWidth, 1.0e7f);
        return (int) layout.getHeight() + 5;
    }

    return (int) layoutHeightOfLines (countWrappedLines (text, maxWidth)) + 5;
}

HistoryRowComponent::HistoryRowComponent (const juce::String& text, std::function<void()> onClickToUse,
                                          bool isResponseRow, int rowWidth)
    : isResponse (isResponseRow)
    , onClick (std::move (onClickToUse))
{
    label.setFont (juce::Font (fontHeight));
    label.setText (text, juce::dontSendNotification);
    label.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    addAndMakeVisible (label);

    if (!isResponse)
    {
        label.setColour (juce::Label::textColourId, nameColour);
        background = nameBackground;
        rowHeight = nameRowHeight;
    }
    else
    {
        icon = juce::ImageCache::getFromMemory (BinaryData::iconvexlo_png, BinaryData::iconvexlo_pngSize);
        iconComponent.setImage (icon);
        addAndMakeVisible (iconComponent);

        label.setColour (juce::Label::textColourId, responseColour);
        background = responseBackground;
        rowHeight = measureResponse (text, rowWidth);
    }

    // A click on the label must reach mouseUp.
    addMouseListener (this, true);
}

HistoryRowComponent::~HistoryRowComponent() { removeMouseListener (this); }

void HistoryRowComponent::mouseUp (const juce::MouseEvent& e)
{
    if (e.eventComponent == &label && onClick)
        onClick();
}

void HistoryRowComponent::paint (juce::Graphics& g) { g.fillAll (background); }

void HistoryRowComponent::resized()
{
    const int W = getWidth();
    const int H = getHeight();

    if (!isResponse)
    {
        label.setBounds (textInset, 0, juce::jmax (0, W - 2 * textInset), juce::jmax (0, H));
        return;
    }

    const int a = iconColumn (W);
    iconComponent.setBounds (iconBounds);
    label.setBounds (juce::jmax (0, textInset + a), 0, juce::jmax (0, W - 2 * textInset - a), juce::jmax (0, H));
}
