#pragma once

#include "look/WebLinkButton.h"
#include "overlays/PopupComponent.h"

// Shown when the chord service refuses a request for lack of credits (or an unverified account):
// the plans page, a survey form and the referral page, each opened in the browser.
//
// Threads: message thread only.
class NeedMoreCreditsComponent final : public PopupComponent
{
public:
    static constexpr int popupWidth = 475;
    static constexpr int popupHeight = 385;

    NeedMoreCreditsComponent();
    ~NeedMoreCreditsComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    juce::Label title;
    juce::Label buyText;
    juce::Label earnText;
    WebLinkButton surveyLink;
    WebLinkButton referralLink;
    juce::TextButton closeButton;
    juce::TextButton buyButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NeedMoreCreditsComponent)
};
