#include "look/FooterComponent.h"

#include "core/ServiceSettings.h"
#include "platform/Browser.h"

#include <cmath>

FooterComponent::FooterComponent()
{
    poweredByLabel.setText (juce::translate ("Powered by "), juce::dontSendNotification);
    poweredByLabel.setFont (font);
    poweredByLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    poweredByLabel.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (poweredByLabel);

    // The maker's name is a name, never translated.
    makerLink.setButtonText ("Dorv");
    makerLink.setColour (juce::HyperlinkButton::textColourId, juce::Colours::white);
    // Opened through the one browser road of the plug-in rather than the button's own URL, which
    // JUCE would hand to a shell command line.
    makerLink.setURL ({});
    makerLink.onClick = [] { vexlo::openInBrowser (juce::URL (vexlo::settings::webSiteUrl())); };
    addAndMakeVisible (makerLink);
}

FooterComponent::~FooterComponent() = default;

void FooterComponent::paint (juce::Graphics& g) { g.fillAll (juce::Colours::black); }

void FooterComponent::resized()
{
    const auto labelFont = poweredByLabel.getFont();
    const int a = (int) std::ceil (labelFont.getStringWidthFloat (poweredByLabel.getText()));
    const int b = (int) std::ceil (labelFont.getStringWidthFloat ("Dorv"));
    const int x0 = (getWidth() - (a + b)) / 2;

    poweredByLabel.setBounds (x0, 0, a, getHeight());
    // The link's box starts inside the label's, so the two words read as one line.
    makerLink.setBounds (x0 + a - 7, 3, b + 9, 24);
}
