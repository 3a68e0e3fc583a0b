/*
 * A pale blue bar with a line of black text and a button whose click uses sendAsync to post a
 * route change to the prompt builder on the app's routeChanged signal.
 */
#include "look/StartSessionComponent.h"

#include "core/VexloApp.h"

StartSessionComponent::StartSessionComponent()
{
    label.setText (juce::translate ("Have a different idea? Start a new session instead."), juce::dontSendNotification);
    label.setFont (juce::Font (19.0f));
    label.setColour (juce::Label::textColourId, juce::Colours::black);
    addAndMakeVisible (label);

    button.setButtonText (juce::translate ("Start new session"));
    button.setComponentID ("startSession");
    // The button keeps a pointer to this component's own look-and-feel, so the destructor clears
    // it.
    button.setLookAndFeel (&lookAndFeel.get());
    button.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    button.onClick = [] { VexloApp::getInstance().routeChanged.sendAsync (Route::promptBuilder); };
    addAndMakeVisible (button);
}

StartSessionComponent::~StartSessionComponent() { button.setLookAndFeel (nullptr); }

void StartSessionComponent::paint (juce::Graphics& g) { g.fillAll (juce::Colour (0xFFA9C1FF)); }

void StartSessionComponent::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    // The label spans the width less 10 px on each side and is at most 40 px tall: a 300×60 bar
    // gives (10, 0, 280, 40).
    label.setBounds (10, 0, juce::jmax (w - 20, 0), juce::jlimit (0, 40, h));
    // The button keeps 17 px of the bar's right edge free whatever its text.
    button.setBounds (w - button.textWidth - 62, 5, button.textWidth + 45, 30);
}
