/*
 * The modify strip turns a typed prompt into a request that reworks the processor's current bank,
 * started by Submit or by Return. It reports each submit through onValidation, true for an empty
 * prompt and false for a sent one. A successful result selects the newest bank only while this
 * strip still exists.
 */
#include "ui/ModifyInputContainer.h"

#include "engine/PluginProcessor.h"
#include "look/PopupFrame.h"

ModifyInputContainer::ModifyInputContainer (DorvvexloAudioProcessor& processorToUse,
                                            std::function<void (bool)> validation)
    : onValidation (std::move (validation))
    , processor (processorToUse)
    , submitHandler ([this] (juce::Button*) { modifyChords(); })
{
    promptEditor.setLookAndFeel (&SharedResources::getCustomLookAndFeel());
    promptEditor.setFont (juce::Font (19.0f));
    promptEditor.onReturnKey = [this] { modifyChords(); };
    promptEditor.setTextToShowWhenEmpty (
        TRANS ("E.g. \"Make these chords more complex\", \"Change the voicings\", \"Change the key to Cm\""),
        juce::Colour (0xFF808080));
    addAndMakeVisible (promptEditor);

    submitButton.setButtonText (TRANS ("Submit"));
    submitButton.setLookAndFeel (&SharedResources::getCustomLookAndFeel());
    submitButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    submitButton.setComponentID ("modifyButton");
    submitButton.addListener (&submitHandler);
    addAndMakeVisible (submitButton);
}

// The listener and both looks are detached here, before the members they point at are destroyed.
ModifyInputContainer::~ModifyInputContainer()
{
    submitButton.removeListener (&submitHandler);
    submitButton.setLookAndFeel (nullptr);
    promptEditor.setLookAndFeel (nullptr);
}

void ModifyInputContainer::paint (juce::Graphics& g)
{
    vexlo::drawPopupFrame (g, getLocalBounds(), juce::Colour (0xFF3F3F3F), juce::Colour (0xFF9F9F9F), 20.0f);
}

void ModifyInputContainer::resized()
{
    const auto W = getWidth();
    const auto H = getHeight();
    const auto tw = submitButton.textWidth;

    // The editor is 22 pixels high, centred a pixel above the middle, and at most 88% of the
    // width: at W = 600 it is min (580, 528) = 528 wide.
    promptEditor.setBounds (10, (H - 22) / 2 - 1, juce::jmin (W - 20, (int) std::floor (0.88 * W)), 22);
    // The button ends 7 pixels from the right edge: with textWidth 50 and W = 600 it spans 508 to
    // 593.
    submitButton.setBounds (W - tw - 42, (H - 22) / 2 - 3, tw + 35, 30);
}

void ModifyInputContainer::modifyChords()
{
    // The notice of the request under way stays until its outcome; the typed text waits for the next
    // submit. The client would refuse at once and the refusal would end that notice early.
    if (processor.app.isRequestRunning())
        return;

    const auto prompt = promptEditor.getText();

    // An empty prompt sends no request; onValidation (true) lets the owner show its message.
    if (prompt.isEmpty())
    {
        if (onValidation)
            onValidation (true);
        return;
    }

    // A non-empty prompt is reported with false before the request starts.
    if (onValidation)
        onValidation (false);

    // The window may close while the request runs; then its result selects nothing.
    juce::Component::SafePointer<ModifyInputContainer> self (this);
    processor.app.modifyChords (prompt, processor.currentBank,
                                [self] (bool succeeded)
                                {
                                    if (succeeded && self != nullptr)
                                        self->processor.selectLatestBank();
                                });

    // Clearing sends a change notification, so the editor's listeners see the empty text.
    promptEditor.setText ({}, juce::sendNotification);
}
