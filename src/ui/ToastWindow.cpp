/*
 * Builds the yellow toast: a cross button drawn by the shared look-and-feel and a centred black
 * message. The timer running out and a click on the cross both go through close(), which stops the
 * timer, runs onClose and then takes the toast out of its parent.
 */
#include "ui/ToastWindow.h"

#include "look/TextFit.h"

namespace
{
// The label's starting font height; resized hands it to fitLabelToWidth again on every layout.
constexpr float messageFontHeight = 19.0f;
}

ToastWindow::ToastWindow()
    : closeButton (TRANS ("Close"), juce::DrawableButton::ImageFitted)
{
    // The name given in the initializer would otherwise also show as the button's text; only the
    // drawn cross should appear.
    closeButton.setButtonText ({});
    closeButton.setLookAndFeel (&SharedResources::getCustomLookAndFeel());
    closeButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // The look-and-feel draws a black cross near the button's left end, without a border.
    closeButton.setComponentID ("closeButtonToast");
    closeButton.onClick = [this] { close(); };
    addAndMakeVisible (closeButton);

    messageLabel.setText (TRANS ("Chords generated!"), juce::dontSendNotification);
    messageLabel.setFont (juce::Font (messageFontHeight));
    messageLabel.setColour (juce::Label::textColourId, juce::Colours::black);
    addAndMakeVisible (messageLabel);
}

ToastWindow::~ToastWindow()
{
    // Stopped before the members go, so a late tick cannot run close() on a toast that is being
    // destroyed.
    stopTimer();
    closeButton.setLookAndFeel (nullptr);
}

void ToastWindow::paint (juce::Graphics& g)
{
    g.fillAll (CustomLookAndFeel::yellowColour);
    g.setColour (juce::Colours::black);
    g.drawRect (getLocalBounds(), 1);
}

void ToastWindow::resized()
{
    const auto W = getWidth();
    const auto H = getHeight();

    // The button reaches past the toast's right edge; its cross sits inside the toast.
    closeButton.setBounds (260, 3, 90, 34);
    // Centred 150 × 25 box: in a 300 × 40 toast it sits at (75, 7).
    messageLabel.setBounds ((W - 150) / 2, (H - 25) / 2, 150, 25);
    vexlo::fitLabelToWidth (messageLabel, messageFontHeight);
}

void ToastWindow::timerCallback() { close(); }

void ToastWindow::close()
{
    stopTimer();

    // onClose runs while the toast is still a child of its parent.
    if (onClose)
        onClose();

    if (auto* parent = getParentComponent())
        parent->removeChildComponent (this);
}
