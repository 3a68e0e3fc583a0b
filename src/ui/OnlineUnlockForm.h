#pragma once

#include <JuceHeader.h>

#include "look/CustomLookAndFeel.h"

#include <memory>

// The account login page: e-mail or user name, password, "Login", and links to the web site.
// The window reaches the two fields, the button and the error label: it starts the login from
// them and writes the outcome.
// Threads: message thread only.
class OnlineUnlockForm final : public juce::Component
{
public:
    static constexpr int formWidth = 525;
    static constexpr int formHeight = 671;

    OnlineUnlockForm();
    ~OnlineUnlockForm() override;

    void paint (juce::Graphics& g) override;
    // Given any size, the form first takes its own fixed size centred in it, then lays out.
    void resized() override;

private:
    SharedLookAndFeel lookAndFeel;

    std::unique_ptr<juce::Drawable> logo;
    juce::Image waveImage;
    juce::ImageComponent waveImageComponent;
    juce::Label versionLabel;
    juce::Label poweredByLabel;
    juce::HyperlinkButton makerLink;
    juce::Label helloLabel;
    juce::Label welcomeLabel;
    juce::Label emailLabel;
    juce::Label passwordLabel;

public:
    juce::TextEditor emailEditor;
    juce::TextEditor passwordEditor;
    juce::Label errorLabel;

private:
    juce::HyperlinkButton forgotPasswordLink;

public:
    juce::TextButton loginButton;

private:
    juce::HyperlinkButton createAccountLink;

    friend struct OnlineUnlockFormTestAccess;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OnlineUnlockForm)
};
