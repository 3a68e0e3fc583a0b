/*
 * Builds the credits popup: a title, a buy button that opens the plans page in the browser, two
 * yellow links to the survey form and the account page, and a Close button that asks the host to
 * close the popup. resized stacks the children from the top in a column 30 px inside each side,
 * each placed below the bottom of the one before, so the order of its setBounds calls matters.
 */
#include "overlays/NeedMoreCreditsComponent.h"

#include "core/ServiceSettings.h"
#include "look/CustomLookAndFeel.h"
#include "look/PopupFrame.h"
#include "look/TextFit.h"
#include "platform/Browser.h"

namespace
{
void configureLink (juce::Component& parent, juce::HyperlinkButton& link, const juce::String& text,
                    const juce::String& address)
{
    // JUCE's own hyperlink look (underlined, 0.7 of the height, centred); it opens the address itself.
    link.setButtonText (text);
    link.setURL (juce::URL (address));
    link.setColour (juce::HyperlinkButton::textColourId, CustomLookAndFeel::yellowColour);
    parent.addAndMakeVisible (link);
}
} // namespace

NeedMoreCreditsComponent::NeedMoreCreditsComponent()
{
    // Children are added top to bottom, as they stand in the popup.
    vexlo::configureNoticeLabel (*this, title, TRANS ("Need More Credits?"), 24.0f, CustomLookAndFeel::yellowColour);
    vexlo::configureNoticeLabel (*this, buyText, TRANS ("You can buy more credits on our website"), 19.0f,
                                 vexlo::popupColours::white);
    // The buy button opens its page through openInBrowser when clicked, unlike the links, which
    // carry their own address.
    vexlo::configurePopupButton (*this, buyButton, TRANS ("Buy credits"), "yesButton",
                                 []
                                 { vexlo::openInBrowser (juce::URL (vexlo::settings::webPageUrl ("/vexlo#plans"))); });
    vexlo::configureNoticeLabel (*this, earnText, TRANS ("Or you can earn credits for free"), 19.0f,
                                 vexlo::popupColours::white);
    configureLink (*this, surveyLink, TRANS ("Fill out this survey to earn 15 credits"),
                   vexlo::settings::surveyFormUrl());
    configureLink (*this, referralLink, TRANS ("Invite friends with your referral link to earn 10 credits each"),
                   vexlo::settings::webPageUrl ("/account-overview"));
    vexlo::configurePopupButton (*this, closeButton, TRANS ("Close"), "dismissButton", [this] { requestClose(); });
}

NeedMoreCreditsComponent::~NeedMoreCreditsComponent() = default;

void NeedMoreCreditsComponent::paint (juce::Graphics& g)
{
    vexlo::drawPopupFrame (g, getLocalBounds(), vexlo::popupColours::noticeFill, vexlo::popupColours::noticeOutline,
                           vexlo::noticeCorner);
}

void NeedMoreCreditsComponent::resized()
{
    // The inner width leaves 30 px on each side; a 500 px popup gives iw 440, and each button
    // takes half of it, 220 px, starting a quarter in at x = 140.
    const auto iw = getWidth() - 60;
    // The title is at most 30 px high and shrinks to 0 in a popup under 60 px high.
    const auto titleHeight = juce::jlimit (0, 30, getHeight() - 60);

    title.setBounds (30, 30, iw, titleHeight);
    buyText.setBounds (30, title.getBottom() + 15, iw, 20);
    buyButton.setBounds (30 + iw / 4, buyText.getBottom() + 15, iw / 2, 38);
    earnText.setBounds (30, buyButton.getBottom() + 25, iw, 20);
    surveyLink.setBounds (30, earnText.getBottom() + 15, iw, 25);
    referralLink.setBounds (30, surveyLink.getBottom() + 15, iw, 25);
    // Called after setBounds, so both links are fitted to their final width.
    vexlo::fitLinkToWidth (surveyLink);
    vexlo::fitLinkToWidth (referralLink);
    closeButton.setBounds (30 + iw / 4, referralLink.getBottom() + 25, iw / 2, 38);
}
