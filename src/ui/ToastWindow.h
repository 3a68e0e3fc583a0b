#pragma once

#include <JuceHeader.h>

#include "look/CustomLookAndFeel.h"

#include <functional>

// The short yellow notice "Chords generated!" that the modify bar shows over the main view after
// a successful request. It closes itself when its timer runs out or when its cross is clicked.
// Threads: message thread only.
class ToastWindow final : public juce::Component, private juce::Timer
{
public:
    static constexpr int showMs = 3500;
    static constexpr int width = 300;
    static constexpr int height = 40;

    ToastWindow();
    ~ToastWindow() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // Shows the toast for showMs from now; a toast already showing starts its time anew.
    void startShowing() { startTimer (showMs); }
    bool isCounting() const { return isTimerRunning(); }

    // Set by the bar before each showing: takes the toast off the main view.
    std::function<void()> onClose;

    juce::DrawableButton& getCloseButton() { return closeButton; }
    juce::Label& getMessageLabel() { return messageLabel; }

    void timerCallback() override;

private:
    void close();

    SharedLookAndFeel lookAndFeelHolder;
    juce::DrawableButton closeButton;
    juce::Label messageLabel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ToastWindow)
};
