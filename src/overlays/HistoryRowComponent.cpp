#include "overlays/HistoryRowComponent.h"

#include "BinaryData.h"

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

int HistoryRowComponent::measureResponse (const juce::String& text, int rowWidth)
{
    juce::AttributedString attributed (text);
    attributed.setFont (juce::Font (fontHeight));
    attributed.setJustification (juce::Justification::centred);

    // Measured at the width the label draws in, so that every line the text wraps to gets room.
    juce::TextLayout layout;
    layout.createLayout (attributed, (float) responseTextWidth (rowWidth), 10000000.0f);
    return (int) layout.getHeight() + 5;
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
