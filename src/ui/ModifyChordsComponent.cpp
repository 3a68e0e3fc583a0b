/*
 * The bar that takes a modify prompt: a caption, an input container that reports an empty prompt,
 * and history and inspiration buttons whose clicks all go through one handler. It follows the
 * app's generating and request-error events. While a request runs, a popup is shown in its own
 * overlay; when it ends with no error recorded, a toast is shown instead. The overlay and toast
 * are placed through the getHostBounds, addToHost and removeFromHost callbacks, each checked
 * before use.
 */
#include "ui/ModifyChordsComponent.h"

#include "core/VexloApp.h"
#include "engine/PluginProcessor.h"
#include "look/PopupFrame.h"

#include <cmath>

namespace
{
constexpr float fontHeight = 19.0f;

// Rounded up, so a box sized from this width is never a fraction of a pixel too narrow for its
// text.
int textWidth (const juce::String& text)
{
    return (int) std::ceil (juce::Font (fontHeight).getStringWidthFloat (text));
}
} // namespace

ModifyChordsComponent::ModifyChordsComponent (DorvvexloAudioProcessor& processor)
    : handleButton ([this] (juce::Button* button) { buttonClicked (button); })
    , inputContainer (processor, [this] (bool emptyPrompt) { showValidation (emptyPrompt); })
    , overlay (processor)
{
    auto& app = processor.app;
    // Both subscriptions are members, and the destructor resets them before anything else.
    generatingSubscription = app.generatingChanged.on ([this] (bool generating) { handleGenerating (generating); });
    errorSubscription = app.requestError.on ([this] (std::tuple<bool, juce::String> error)
                                             { handleError (std::get<0> (error), std::get<1> (error)); });

    modifyLabel.setFont (juce::Font (fontHeight));
    modifyLabel.setText (TRANS ("Modify chords:"), juce::dontSendNotification);
    modifyLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    addAndMakeVisible (modifyLabel);

    errorLabel.setFont (juce::Font (fontHeight));
    errorLabel.setColour (juce::Label::textColourId, CustomLookAndFeel::errorColour);
    addAndMakeVisible (errorLabel);
    // Hidden until showValidation or handleError asks for it.
    errorLabel.setVisible (false);

    historyButton.setLookAndFeel (&SharedResources::getCustomLookAndFeel());
    historyButton.setButtonText (TRANS ("View history"));
    historyButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    historyButton.addListener (&handleButton);
    historyButton.setComponentID ("viewHistoryButton");
    addAndMakeVisible (historyButton);

    addAndMakeVisible (inputContainer);

    inspirationButton.setButtonText (TRANS ("Need inspiration?"));
    inspirationButton.setLookAndFeel (&SharedResources::getCustomLookAndFeel());
    inspirationButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    inspirationButton.addListener (&handleButton);
    inspirationButton.setComponentID ("examplePromptsButton");
    // Its 14 px box is shorter than its font: descenders reach below it, into the bar's margin.
    inspirationButton.setPaintingIsUnclipped (true);
    addAndMakeVisible (inspirationButton);
}

ModifyChordsComponent::~ModifyChordsComponent()
{
    // First, so no request that ends from now on reaches a bar being taken apart.
    generatingSubscription.reset();
    errorSubscription.reset();

    // Cleared so that a toast or overlay closing later cannot call back into this bar.
    toast.onClose = nullptr;
    overlay.onClose = nullptr;
    historyButton.removeListener (&handleButton);
    inspirationButton.removeListener (&handleButton);
    historyButton.setLookAndFeel (nullptr);
    inspirationButton.setLookAndFeel (nullptr);
}

void ModifyChordsComponent::paint (juce::Graphics& g)
{
    vexlo::drawPopupFrameInsideClip (g, getLocalBounds(), juce::Colour (0xFF1A1A1A), juce::Colour (0xFF4B4B4B), 10.0f);
}

void ModifyChordsComponent::resized()
{
    const auto W = getWidth();
    const auto H = getHeight();
    // The input row's height is capped at 50 px. For H = 120, strip is 50, the input container is
    // 43 px high and the inspiration button sits at y = 92 with height min(30, 30) - 13 = 17. For
    // H = 80, strip is 40.
    const auto strip = juce::jmin (H - 40, 50);
    const auto ew = textWidth (errorLabel.getText());
    const auto tw = historyButton.textWidth;
    const auto tx = textWidth (inspirationButton.getButtonText());

    modifyLabel.setBounds (16, 10, (W - 40) / 2, 20);
    // Centred on the bar with a width measured from the current text, so resized must follow every
    // change of the error text.
    errorLabel.setBounds (W / 2 - ew / 2, 6, ew, 25);
    historyButton.setBounds (W - tw - 30, 10, tw + 10, 20);
    inputContainer.setBounds (20, 37, W - 40, strip - 7);
    inspirationButton.setBounds (20, 20 + strip + 22, tx + 9, juce::jmin (H - 40 - strip, 30) - 13);
}

void ModifyChordsComponent::showOverlay (Popup popup)
{
    overlay.showPopup (popup);
    // The host's bounds are read on each show, so the overlay covers the host's current area.
    if (getHostBounds)
        overlay.setBounds (getHostBounds());
    // Set again on every show; removing the overlay is left to the host callback.
    overlay.onClose = [this]
    {
        if (removeFromHost)
            removeFromHost (overlay);
    };
    if (addToHost)
        addToHost (overlay);
}

void ModifyChordsComponent::showValidation (bool emptyPrompt)
{
    // The text is always set; only the visibility follows emptyPrompt.
    errorLabel.setText (TRANS ("No modify prompt was provided"), juce::dontSendNotification);
    errorLabel.setVisible (emptyPrompt);
    repaint();
    resized();
}

void ModifyChordsComponent::handleGenerating (bool generating)
{
    if (generating)
    {
        showOverlay (Popup::generating);
        return;
    }

    if (removeFromHost)
        removeFromHost (overlay);

    // An error recorded by handleError suppresses the success toast until handleError is called
    // with shown false.
    if (hasError)
        return;

    // With no host bounds, the toast is placed against an empty rectangle at the origin, so its x
    // is -ToastWindow::width / 2.
    const auto host = getHostBounds ? getHostBounds() : juce::Rectangle<int>();
    toast.setBounds (host.getX() + (host.getWidth() - ToastWindow::width) / 2, host.getY() + 10, ToastWindow::width,
                     ToastWindow::height);
    toast.onClose = [this]
    {
        if (removeFromHost)
            removeFromHost (toast);
    };
    if (addToHost)
        addToHost (toast);
    toast.setVisible (true);
    toast.startShowing();
}

void ModifyChordsComponent::handleError (bool shown, const juce::String& message)
{
    hasError = shown;
    // The controller sends its messages in English; they are shown in the interface language.
    errorLabel.setText (shown ? juce::translate (message) : juce::String(), juce::dontSendNotification);
    errorLabel.setVisible (shown);
    repaint();
    resized();
}

void ModifyChordsComponent::buttonClicked (juce::Button* button)
{
    if (button == &inspirationButton)
        showOverlay (Popup::chordInspiration);
    else if (button == &historyButton)
        showOverlay (Popup::viewHistory);
}
