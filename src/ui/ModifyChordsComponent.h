#pragma once

#include <JuceHeader.h>

#include "core/Subscription.h"
#include "look/ButtonHandler.h"
#include "look/CustomLookAndFeel.h"
#include "look/VexloTextButton.h"
#include "overlays/OverlayComponent.h"
#include "ui/ModifyInputContainer.h"
#include "ui/ToastWindow.h"

#include <functional>
#include <memory>

class DorvvexloAudioProcessor;

// The modify bar of the main view: the modify prompt, and the report of every chord request
// whichever page started it (the generating notice while it runs, its failure message, or the
// toast "Chords generated!"). Its notice, popups and toast cover the whole main view, which hosts
// them through the three callbacks below; set them before the bar is shown.
// Threads: message thread only.
class ModifyChordsComponent final : public juce::Component
{
public:
    explicit ModifyChordsComponent (DorvvexloAudioProcessor& processor);
    ~ModifyChordsComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // Shows one of the bar's popups over the whole main view.
    void showOverlay (Popup popup);

    std::function<juce::Rectangle<int>()> getHostBounds;   // the main view's local bounds
    std::function<void (juce::Component&)> addToHost;      // make visible, add on top
    std::function<void (juce::Component&)> removeFromHost; // take it off the main view

    bool hasError = false;      // the last flag received on the controller's request-error channel
    ButtonHandler handleButton; // listener of the history and inspiration buttons

    juce::Label& getErrorLabel() { return errorLabel; }
    ModifyInputContainer& getInputContainer() { return inputContainer; }
    OverlayComponent& getOverlay() { return overlay; }
    ToastWindow& getToast() { return toast; }

private:
    void showValidation (bool emptyPrompt);
    void handleGenerating (bool generating);
    void handleError (bool shown, const juce::String& message);
    void buttonClicked (juce::Button* button);

    SharedLookAndFeel lookAndFeelHolder;
    juce::Label modifyLabel;
    VexloTextButton historyButton;
    juce::TextButton inspirationButton;
    ModifyInputContainer inputContainer;
    juce::Label errorLabel;
    OverlayComponent overlay;
    ToastWindow toast;
    vexlo::Subscription generatingSubscription, errorSubscription;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModifyChordsComponent)
};
