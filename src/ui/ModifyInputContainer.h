#pragma once

#include <JuceHeader.h>

#include "look/ButtonHandler.h"
#include "look/CustomLookAndFeel.h"
#include "look/VexloTextButton.h"

#include <functional>

class DorvvexloAudioProcessor;

// The rounded strip of the modify bar: the one-line modify prompt and its Submit button.
// Threads: message thread only; the request's result comes back there.
class ModifyInputContainer final : public juce::Component
{
public:
    // onValidation: called with true when a submit finds the prompt empty, false otherwise.
    ModifyInputContainer (DorvvexloAudioProcessor& processor, std::function<void (bool)> onValidation);
    ~ModifyInputContainer() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // Sends the prompt to change the processor's current bank; Submit and Return call it. Does
    // nothing while a chord request runs.
    void modifyChords();

    std::function<void (bool)> onValidation;

    juce::TextEditor& getPromptEditor() { return promptEditor; }
    VexloTextButton& getSubmitButton() { return submitButton; }

private:
    SharedLookAndFeel lookAndFeelHolder;
    DorvvexloAudioProcessor& processor;
    juce::TextEditor promptEditor;
    VexloTextButton submitButton;
    ButtonHandler submitHandler;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModifyInputContainer)
};
