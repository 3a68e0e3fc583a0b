/*
 * A clickable row with a hover state. Two mouse listeners watch the row and its label. One turns
 * the text and the bottom line to the look-and-feel's yellow on enter and back to white and grey
 * on exit. The other forwards mouse-ups to mouseUp, which runs onClick only for a release on the
 * label.
 */
#include "overlays/ChordLibraryRow.h"

#include "look/CustomLookAndFeel.h"

namespace vexlo
{
ChordLibraryRow::ChordLibraryRow (const juce::String& text, std::function<void()> onClickToUse)
    : onClick (std::move (onClickToUse))
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (juce::Font (19.0f));
    label.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    addAndMakeVisible (label);

    mouseWatcher.onEnter = [this]
    {
        hovered = true;
        label.setColour (juce::Label::textColourId, CustomLookAndFeel::yellowColour);
        repaint();
    };
    mouseWatcher.onExit = [this]
    {
        hovered = false;
        label.setColour (juce::Label::textColourId, juce::Colours::white);
        repaint();
    };
    // true: the watcher also gets the label's events, and the label covers the whole row.
    addMouseListener (&mouseWatcher, true);

    // The label fills the row, so its mouse-up must reach the row.
    clickWatcher.onUp = [this] (const juce::MouseEvent& e) { mouseUp (e); };
    addMouseListener (&clickWatcher, true);
}

ChordLibraryRow::~ChordLibraryRow()
{
    // Both listeners are members, so they are unregistered before they are destroyed.
    removeMouseListener (&mouseWatcher);
    removeMouseListener (&clickWatcher);
}

void ChordLibraryRow::mouseUp (const juce::MouseEvent& e)
{
    // The row's own mouse-ups reach this method both directly and through clickWatcher. Only
    // events whose component is the label run onClick, which keeps one release from firing twice.
    if (e.eventComponent == &label && onClick)
        onClick();
}

void ChordLibraryRow::paint (juce::Graphics& g)
{
    // The bottom 1-px line follows the hover state.
    g.setColour (hovered ? CustomLookAndFeel::yellowColour : lineColour);
    g.fillRect (0, getHeight() - 1, getWidth(), 1);
}

void ChordLibraryRow::resized() { label.setBounds (getLocalBounds()); }
} // namespace vexlo
