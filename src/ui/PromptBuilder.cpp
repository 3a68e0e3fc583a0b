/*
 * The new-bank page turns a free-text prompt into a generation through VexloApp, leaving the page
 * before the request is sent and selecting the newest bank when it succeeds, if the page still
 * exists. Its inspiration popup covers the page as a child overlay that removes itself on close.
 * The header row is laid out from measured text widths: the Close button on the right, the credits
 * pill just to its left.
 */
#include "ui/PromptBuilder.h"

#include "core/Version.h"
#include "core/VexloApp.h"
#include "engine/PluginProcessor.h"
#include "look/CustomLookAndFeel.h"
#include "look/TextFit.h"

#include <cmath>

namespace
{
constexpr float bodyFontHeight = 19.0f;
} // namespace

PromptBuilder::PromptBuilder (DorvvexloAudioProcessor& processorToUse)
    : processor (processorToUse)
    , overlay (processorToUse)
    , handleButton (
          [this] (juce::Button* button)
          {
              // Only the inspiration button is registered with this handler; any other button
              // reaching it does nothing.
              if (button == &inspirationButton)
                  showOverlay (Popup::newChordInspiration);
          })
    , generateHandler ([this] (juce::Button*) { generateChords(); })
{
    closeButton.setButtonText (juce::translate ("Close"));
    closeButton.setLookAndFeel (&lookAndFeel.get());
    closeButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    closeButton.setComponentID ("closeButton");
    closeButton.onClick = [this]
    {
        if (onClose)
            onClose();
    };
    // The state is read once here; the Close button's presence does not change with later history.
    const auto& state = VexloApp::getInstance().state;
    // Decided once: a user without any bank yet has nowhere to go back to.
    if (!state.chordBankHistory.empty())
        addAndMakeVisible (closeButton);

    logo = juce::Drawable::createFromImageData (BinaryData::vexlologo_svg, (size_t) BinaryData::vexlologo_svgSize);
    if (logo != nullptr)
    {
        logo->setTransformToFit ({ 27.0f, 15.0f, 102.0f, 34.0f }, juce::RectanglePlacement::centred);
        addAndMakeVisible (*logo);
    }

    versionLabel.setFont (juce::Font (17.0f));
    versionLabel.setText ("V" + juce::String (vexlo::pluginVersion), juce::dontSendNotification);
    addAndMakeVisible (versionLabel);
    addAndMakeVisible (credits);
    // The window never resizes, so a new balance would otherwise keep the pill at its old width.
    credits.onTextChanged = [this] { resized(); };

    titleLabel.setText (juce::translate ("Generate new chord bank"), juce::dontSendNotification);
    titleLabel.setFont (juce::Font (24.0f));
    titleLabel.setColour (juce::Label::textColourId, CustomLookAndFeel::blueColour);
    // Its font is taller than its box: descenders reach below the box, uncut.
    titleLabel.setPaintingIsUnclipped (true);
    addAndMakeVisible (titleLabel);

    exampleLabel.setText (juce::translate ("Example: \"Give me neo-soul chords in the style of the Halverines.\", "
                                           "\"Jazz chords in the style of Lyle Kasden.\",\n\"Pop chord progressions "
                                           "in the key of C major\""),
                          juce::dontSendNotification);
    exampleLabel.setFont (juce::Font (bodyFontHeight));
    exampleLabel.setColour (juce::Label::textColourId, CustomLookAndFeel::fieldOutlineColour);
    // It lies over the bottom of the prompt field: clicks there go to the field.
    exampleLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (exampleLabel);

    promptEditor.setMultiLine (true, true);
    // Return sends the prompt instead of breaking the line.
    promptEditor.setReturnKeyStartsNewLine (false);
    // Return runs the same guarded submit as the Generate button.
    promptEditor.onReturnKey = [this] { generateChords(); };
    promptEditor.setLookAndFeel (&lookAndFeel.get());
    promptEditor.setFont (juce::Font (bodyFontHeight));
    promptEditor.setScrollbarsShown (false);
    promptEditor.setCaretVisible (true);
    promptEditor.setTooltip ("Type chords here");
    promptEditor.setComponentID ("userPrompt");
    promptEditor.setBorder (juce::BorderSize<int> (10));
    addAndMakeVisible (promptEditor);

    inspirationButton.setButtonText (juce::translate ("Need inspiration?"));
    inspirationButton.setLookAndFeel (&lookAndFeel.get());
    inspirationButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    inspirationButton.addListener (&handleButton);
    inspirationButton.setComponentID ("examplePromptsButton");
    addAndMakeVisible (inspirationButton);

    addAndMakeVisible (errorLabel);
    errorLabel.setFont (juce::Font (bodyFontHeight));
    errorLabel.setColour (juce::Label::textColourId, CustomLookAndFeel::errorColour);
    errorLabel.setVisible (false);

    generateButton.setButtonText (juce::translate ("Generate"));
    generateButton.setLookAndFeel (&lookAndFeel.get());
    generateButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    generateButton.addListener (&generateHandler);
    addAndMakeVisible (generateButton);

    addAndMakeVisible (footer);
}

PromptBuilder::~PromptBuilder()
{
    // Listeners and the shared look are detached from the children before any member is destroyed.
    inspirationButton.removeListener (&handleButton);
    generateButton.removeListener (&generateHandler);
    for (auto* child : { (juce::Component*) &closeButton, (juce::Component*) &promptEditor,
                         (juce::Component*) &inspirationButton, (juce::Component*) &generateButton })
        child->setLookAndFeel (nullptr);
}

void PromptBuilder::generateChords()
{
    // One request at a time for the whole process: a submit while one runs, from this window or
    // another, does nothing and keeps the typed text.
    if (processor.app.isRequestRunning())
        return;

    const auto prompt = promptEditor.getText();
    // An empty prompt shows the message in the Generate button's row and sends nothing.
    if (prompt.isEmpty())
    {
        errorLabel.setText (juce::translate ("No prompt was provided"), juce::dontSendNotification);
        vexlo::fitLabelToWidth (errorLabel, bodyFontHeight);
        errorLabel.setVisible (true);
        return;
    }

    errorLabel.setVisible (false);
    // The page is left before the request starts, even for a user whose Close button is hidden;
    // with onClose unset it stays.
    if (onClose)
        onClose();

    VexloApp::getInstance().generateNewSession (prompt,
                                                [page = juce::Component::SafePointer<PromptBuilder> (this)] (bool ok)
                                                {
                                                    // A closed window selects nothing; the result is in
                                                    // the history all the same.
                                                    if (ok && page != nullptr)
                                                        page->processor.selectLatestBank();
                                                });
    // The prompt is cleared only once the request has been handed over, with a change notification
    // to the editor's listeners.
    promptEditor.setText ({}, juce::sendNotification);
}

void PromptBuilder::showOverlay (Popup popup)
{
    // The popup's contents are chosen first, then the overlay covers the whole page and is added
    // above every child.
    overlay.showPopup (popup);
    overlay.setBounds (0, 0, getWidth(), getHeight());
    // Closing removes the overlay from the page without destroying it, so the next call can show
    // it again.
    overlay.onClose = [this] { removeChildComponent (&overlay); };
    addAndMakeVisible (overlay);
}

void PromptBuilder::paint (juce::Graphics& g) { g.fillAll (CustomLookAndFeel::backgroundColour); }

void PromptBuilder::focusOfChildComponentChanged (FocusChangeType) { OverlayComponent::keepFocusAbove (*this); }

void PromptBuilder::resized()
{
    const int w = getWidth(), h = getHeight();
    // The text's measure, or what the icon after the text as drawn needs when that is more.
    const int closeWidth =
        juce::jmax (closeButton.textWidth + 36, CustomLookAndFeel::iconAfterTextWidth (closeButton.getButtonText()));
    const int creditsWidth = credits.label.textWidth;
    const int inspirationWidth =
        (int) std::ceil (juce::Font (bodyFontHeight).getStringWidthFloat (inspirationButton.getButtonText()));

    versionLabel.setBounds (135, 27, 100, 20);
    versionLabel.setColour (juce::Label::textColourId, CustomLookAndFeel::greyTextColour);
    // Close ends 30 pixels from the right edge: at w = 830 and closeWidth 86 it starts at 714.
    closeButton.setBounds (w - closeWidth - 30, 19, closeWidth, 30);
    // The pill is creditsWidth + 17 wide and ends 10 pixels left of Close: with Close at 714 and
    // creditsWidth 60 it spans 627 to 704.
    credits.setBounds (closeButton.getX() - creditsWidth - 27, 19, creditsWidth + 17, 28);
    titleLabel.setBounds (25, 118, w - 50, 20);
    // The editor spans 158 to 434; the example's 384 to 434 is its bottom 50 pixels.
    promptEditor.setBounds (30, 158, w - 60, 276);
    exampleLabel.setBounds (40, 384, w - 60, 50);
    vexlo::fitLabelToWidth (exampleLabel, bodyFontHeight);
    exampleLabel.toFront (false);
    // The example lies over the editor, never over an open popup.
    if (overlay.getParentComponent() == this)
        overlay.toFront (false);
    // The button is 9 pixels wider than its text measured at the body font.
    inspirationButton.setBounds (30, 459, inspirationWidth + 9, 25);
    // At w = 830 the error box spans 335 to 485, between the inspiration and Generate buttons.
    errorLabel.setBounds ((w - 60) / 2 - 50, 459, 150, 25);
    vexlo::fitLabelToWidth (errorLabel, bodyFontHeight);
    // Generate ends at w - 30, the editor's right edge: 690 to 800 at w = 830.
    generateButton.setBounds (w - 140, 459, 110, 35);
    footer.setBounds (0, h - 30, w, 30);
}
