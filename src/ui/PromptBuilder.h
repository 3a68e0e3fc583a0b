#pragma once

#include <JuceHeader.h>

#include "look/ButtonHandler.h"
#include "look/CreditsComponent.h"
#include "look/CustomLookAndFeel.h"
#include "look/FooterComponent.h"
#include "look/VexloDrawableButton.h"
#include "overlays/OverlayComponent.h"

#include <functional>
#include <memory>

class DorvvexloAudioProcessor;

// The page that asks the chord service for a new chord bank: a prompt, "Generate" (or Return),
// example prompts and, when there is a history to go back to, "Close".
// Threads: message thread only; the request's completion comes back there.
class PromptBuilder final : public juce::Component
{
public:
    explicit PromptBuilder (DorvvexloAudioProcessor& processor);
    ~PromptBuilder() override;

    // Sends the prompt: switches the window to the main view and starts the request. Does nothing
    // while a chord request runs.
    void generateChords();
    // Shows a popup over the whole page.
    void showOverlay (Popup popup);

    void paint (juce::Graphics& g) override;
    void resized() override;
    // Keys never reach the page's controls under one of its overlays.
    void focusOfChildComponentChanged (FocusChangeType cause) override;

private:
    SharedLookAndFeel lookAndFeel;

    DorvvexloAudioProcessor& processor;
    std::unique_ptr<juce::Drawable> logo;
    CreditsComponent credits;
    juce::Label versionLabel;
    juce::Label titleLabel;
    juce::Label exampleLabel;
    juce::Label errorLabel;
    juce::TextEditor promptEditor;
    juce::TextButton inspirationButton;
    juce::TextButton generateButton;
    FooterComponent footer;

public:
    // Set by the window before the page is shown: posts the main view.
    std::function<void()> onClose;

private:
    OverlayComponent overlay;
    VexloDrawableButton closeButton { {}, juce::DrawableButton::ImageFitted };

public:
    ButtonHandler handleButton;

private:
    ButtonHandler generateHandler;

    friend struct PromptBuilderTestAccess;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PromptBuilder)
};
