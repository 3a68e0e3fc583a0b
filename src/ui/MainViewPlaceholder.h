#pragma once

#include <JuceHeader.h>

#include "core/VexloApp.h"
#include "engine/PluginProcessor.h"

#include <functional>

// Stands for the main view while it is built elsewhere: the selected bank's name, a way back to the
// prompt page and "Log out", so that the window's routes can be followed end to end. The window
// uses the real main view as soon as ui/MainComponent.h exists.
// Threads: message thread only.
class MainViewPlaceholder final : public juce::Component
{
public:
    explicit MainViewPlaceholder (DorvvexloAudioProcessor& processorToShow)
        : processor (processorToShow)
    {
        bankLabel.setFont (juce::Font (24.0f));
        bankLabel.setColour (juce::Label::textColourId, juce::Colour (0xFFA9C1FF));
        bankLabel.setJustificationType (juce::Justification::centred);
        addAndMakeVisible (bankLabel);

        newSessionButton.setButtonText ("Start new session");
        newSessionButton.onClick = [] { VexloApp::getInstance().routeChanged.sendAsync (Route::promptBuilder); };
        addAndMakeVisible (newSessionButton);

        logoutButton.setButtonText ("Log out");
        logoutButton.onClick = [this]
        {
            if (onLogout)
                onLogout();
        };
        addAndMakeVisible (logoutButton);

        bankSubscription = processor.chordBankChanged.subscribe ([this] (std::shared_ptr<vexlo::ChordBank>,
                                                                         unsigned long long) { showBank(); });
        showBank();
    }

    std::function<void()> onLogout;

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xFF1A1A1A)); }

    void resized() override
    {
        bankLabel.setBounds (20, 300, getWidth() - 40, 40);
        newSessionButton.setBounds (getWidth() / 2 - 160, 380, 150, 35);
        logoutButton.setBounds (getWidth() / 2 + 10, 380, 150, 35);
    }

private:
    void showBank()
    {
        bankLabel.setText (processor.currentBank != nullptr ? processor.currentBank->name : juce::String ("No chord bank"),
                           juce::dontSendNotification);
    }

    DorvvexloAudioProcessor& processor;
    juce::Label bankLabel;
    juce::TextButton newSessionButton, logoutButton;
    VexloBroadcaster<std::shared_ptr<vexlo::ChordBank>, unsigned long long>::Token bankSubscription;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainViewPlaceholder)
};
