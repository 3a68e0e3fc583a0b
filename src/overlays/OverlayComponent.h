#pragma once

#include "overlays/PopupComponent.h"

#include <functional>
#include <memory>

class DorvvexloAudioProcessor;

// Covers its host's page with translucent black and shows one popup centred at its fixed size,
// with a close button of its own. Every request builds a new popup; a closed popup stays inside
// the overlay, off the screen, until the next request replaces it.
//
// A host shows a popup in four steps: showPopup, the overlay given the host's whole area, onClose
// set to take the overlay off the screen, the overlay added on top.
//
// Threads: message thread only.
class OverlayComponent final : public juce::Component
{
public:
    explicit OverlayComponent (DorvvexloAudioProcessor& processor);
    ~OverlayComponent() override;

    // Replaces whatever the overlay shows by a new popup of kind p; the overlay stays where it is.
    void showPopup (Popup p);

    void paint (juce::Graphics& g) override;
    void resized() override;

    // Set by the host: takes the overlay off the screen. Empty: close requests do nothing.
    std::function<void()> onClose;

    // The size the overlay gives each popup; 0 x 0 for values no control requests.
    static juce::Rectangle<int> popupSize (int popupValue);

private:
    void renderCloseButton();
    void requestClose();

    // Keeps the shared look-and-feel alive for the close button and the popup.
    SharedLookAndFeel lookAndFeelHolder;

    int currentPopup = 0;
    DorvvexloAudioProcessor& processor;
    std::unique_ptr<PopupComponent> popup;
    juce::DrawableButton closeButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OverlayComponent)
};
