#pragma once

#include <JuceHeader.h>

#include <functional>

// One listener for several buttons of a page: the callback tells them apart by the pointer.
// Threads: message thread only.
class ButtonHandler final : public juce::Button::Listener
{
public:
    explicit ButtonHandler (std::function<void (juce::Button*)> callbackToUse);
    ~ButtonHandler() override;

    void buttonClicked (juce::Button* button) override;
    void buttonStateChanged (juce::Button*) override;

    std::function<void (juce::Button*)> callback;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ButtonHandler)
};
