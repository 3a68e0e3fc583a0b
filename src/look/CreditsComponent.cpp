/*
 * Shows the account's credit balance as centred text inside a yellow rounded outline. When
 * VexloApp's creditsChanged reports a new balance, it rewrites the label's text and measured
 * width, re-centres the label, and then asks its parent through onTextChanged to resize the pill.
 */
#include "look/CreditsComponent.h"

#include "core/VexloApp.h"

#include <cmath>

namespace
{
constexpr float fontHeight = 19.0f;
// Above this balance the account is treated as unlimited.
constexpr int unlimitedAbove = 100000;
} // namespace

CreditsComponent::CreditsComponent()
{
    label.setFont (juce::Font (fontHeight));
    label.setColour (juce::Label::textColourId, CustomLookAndFeel::yellowColour);
    label.setLookAndFeel (&lookAndFeel.get());

    // Shows the stored balance at once, before any change is reported.
    showCredits (VexloApp::getInstance().state.credits);

    creditsSubscription = VexloApp::getInstance().creditsChanged.on (
        [this] (int credits)
        {
            showCredits (credits);
            resized();
            if (onTextChanged)
                onTextChanged();
        });

    label.setVisible (true);
    addAndMakeVisible (label);
}

CreditsComponent::~CreditsComponent()
{
    creditsSubscription.reset();
    label.setLookAndFeel (nullptr);
}

juce::String CreditsComponent::makeCreditsText (int credits)
{
    const auto amount = credits > unlimitedAbove ? juce::translate ("Unlimited") : juce::String (credits);
    return amount + " " + juce::translate ("Credits");
}

void CreditsComponent::showCredits (int credits)
{
    label.setText (makeCreditsText (credits), juce::dontSendNotification);
    // Measured with the label's own font and rounded up. Both resized and the parent size the
    // label from this width.
    label.textWidth = (int) std::ceil (label.getFont().getStringWidthFloat (label.getText()));
}

void CreditsComponent::paint (juce::Graphics& g)
{
    // Using one pixel less and a half-pixel offset keeps the 1-pixel outline inside the bounds.
    // jmax prevents negative sizes on an empty component.
    const auto w = (float) juce::jmax (getWidth() - 1, 0);
    const auto h = (float) juce::jmax (getHeight() - 1, 0);
    g.setColour (CustomLookAndFeel::yellowColour);
    g.drawRoundedRectangle (0.5f, 0.5f, w, h, 14.0f, 1.0f);
}

void CreditsComponent::resized()
{
    const int width = label.textWidth + 10;
    const int height = (int) label.getFont().getHeight();
    // Adds five spare pixels on each side. The vertical centre uses fontHeight 19, so a 28-high
    // pill puts the label at y 4.
    label.setBounds ((getWidth() - width) / 2, (getHeight() - (int) fontHeight) / 2, width, height);
}
