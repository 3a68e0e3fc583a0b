#pragma once

#include "overlays/PopupComponent.h"

// Tells the user that a newer plug-in version exists and opens the download page. The version
// text is the one known when the popup is built. Closes only through the overlay's close button.
//
// Threads: message thread only.
class UpdateAvailableComponent final : public PopupComponent
{
public:
    static constexpr int popupWidth = 460;
    static constexpr int popupHeight = 220;

    UpdateAvailableComponent();
    ~UpdateAvailableComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    juce::Label title;
    juce::Label versionLabel;
    juce::Label changesLabel;
    juce::TextButton downloadButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdateAvailableComponent)
};
