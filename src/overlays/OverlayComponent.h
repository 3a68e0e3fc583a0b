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
// While it covers a page the overlay holds the keyboard focus, so that no key reaches the controls
// beneath (a field under the generating notice would take typing and Return), and when it goes it
// gives the focus back to where it was. It never takes the focus from another window.
//
// Threads: message thread only.
class OverlayComponent final : public juce::Component, private juce::FocusChangeListener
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

    // For a host's focusOfChildComponentChanged: focus that lands on the host's own controls while an
    // overlay covers them (a window brought back to the front returns it to where it last was) moves
    // to the overlay on top, which gives it back there when it goes.
    static void keepFocusAbove (juce::Component& host);

    void parentHierarchyChanged() override;
    void focusOfChildComponentChanged (FocusChangeType cause) override;

private:
    void renderCloseButton();
    void requestClose();
    void takeFocus (juce::Component* from);
    void giveFocusBack (juce::Component* formerHost);
    // Backs keepFocusAbove up for the ways into the page that its host never hears of (a window
    // brought to the front sets the focus without telling the component that had it).
    void globalFocusChanged (juce::Component* focused) override;
    bool isTopOverlayOf (const juce::Component& host) const;

    // Keeps the shared look-and-feel alive for the close button and the popup.
    SharedLookAndFeel lookAndFeelHolder;

    int currentPopup = 0;
    DorvvexloAudioProcessor& processor;
    std::unique_ptr<PopupComponent> popup;
    juce::DrawableButton closeButton;

    // Where the focus was when the overlay took it; the host it is on; whether taking it off that
    // host took the focus with it.
    juce::Component::SafePointer<juce::Component> focusBefore;
    juce::Component::SafePointer<juce::Component> host;
    bool lostFocusWithHost = false;
    bool listeningForFocus = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OverlayComponent)
};
