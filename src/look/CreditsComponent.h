#pragma once

#include <JuceHeader.h>

#include "core/Subscription.h"
#include "look/CustomLookAndFeel.h"
#include "look/VexloLabel.h"

#include <functional>
#include <memory>

// The credits pill: the account's balance in a yellow outline. Its parent sizes it from
// label.textWidth (textWidth + 17 wide, 28 high); a balance change re-centres the label at once
// and calls onTextChanged, so that the parent sizes the pill again for the new text.
// Threads: message thread only; subscribed to VexloApp::creditsChanged for its whole life.
class CreditsComponent final : public juce::Component
{
public:
    CreditsComponent();
    ~CreditsComponent() override;

    // "250 Credits"; from 100001 on, "Unlimited Credits" (both words translated).
    static juce::String makeCreditsText (int credits);

    void paint (juce::Graphics& g) override;
    void resized() override;

    // Called after a balance change has set the label's text and textWidth; may be empty.
    std::function<void()> onTextChanged;

private:
    SharedLookAndFeel lookAndFeel;

public:
    VexloLabel label;

private:
    void showCredits (int credits);

    vexlo::Subscription creditsSubscription;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CreditsComponent)
};
