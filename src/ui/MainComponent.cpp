/*
 * Builds and lays out the plug-in's main view: the engine knobs, the output and input keyboards,
 * the transpose row, the favourite button, the chord editor, the popup overlay and the settings
 * menu. Knob changes write both the engine's value and the saved state. Trigger-key changes from
 * the engine select the chord shown by the output label, the transpose label and the favourite
 * button, and a bank change clears that selection. Positions are fixed numbers in resized, but
 * widths that depend on text come from measured text, so resized runs again whenever such text
 * changes.
 */
#include "ui/MainComponent.h"

#include "look/TextFit.h"
#include "platform/Browser.h"

#include "core/Languages.h"
#include "core/ServiceSettings.h"
#include "core/Version.h"
#include "core/VexloApp.h"
#include "engine/PluginProcessor.h"

#include <cmath>
#include <limits>

namespace
{
constexpr juce::uint32 black = 0xFF000000;
constexpr juce::uint32 white = 0xFFFFFFFF;
constexpr juce::uint32 captionGrey = 0xFF808080;

// Rounds up so a box sized from it never cuts off the text's last fraction of a pixel: a width of
// 37.2 gives 38.
int measure (const juce::Font& font, const juce::String& text)
{
    return (int) std::ceil (font.getStringWidthFloat (text));
}

int centreDistance (const juce::Component& left, const juce::Component& right)
{
    // The result is signed: it is positive when right's centre lies to the right of left's, as the
    // caption fitting expects.
    return right.getBounds().getCentreX() - left.getBounds().getCentreX();
}

// A label of `width` x `height` whose centre is (cx, cy); integer halves round toward zero.
juce::Rectangle<int> centredOn (int cx, int cy, int width, int height)
{
    // For example, centredOn (400, 341, 20, 20) gives x 390 and y 331, and a 25-wide box at cx 100
    // starts at 88.
    return { cx - width / 2, cy - height / 2, width, height };
}

// A knob's value: the engine plays with it at once, and the state keeps it for the next save.
template <typename Value>
void applySetting (vexlo::RelaxedAtomic<Value>& engineValue, Value& storedValue, Value value)
{
    engineValue = value;
    storedValue = value;
    VexloApp::getInstance().state.markChanged();
}
} // namespace

// The output keyboard follows the engine's sent notes (isInput false), the input keyboard its
// trigger keys (true).
MainComponent::MainComponent (DorvvexloAudioProcessor& processorToUse)
    : juce::AudioProcessorEditor (processorToUse)
    , outputKeyboard (processorToUse.keyboard1State, juce::KeyboardComponentBase::horizontalKeyboard, processorToUse,
                      false)
    , inputKeyboard (processorToUse.keyboard2State, juce::KeyboardComponentBase::horizontalKeyboard, processorToUse,
                     true)
    , processor (processorToUse)
    , updateButton()
    , transposeLeft ("transpose_left", 0.5f, juce::Colour (white))
    , transposeRight ("transpose_right", 0.0f, juce::Colour (white))
    , settingsButton ("", juce::DrawableButton::ImageFitted)
    , favoriteButton ("", juce::DrawableButton::ImageFitted)
    , chordLibraryButton ("", juce::DrawableButton::ImageFitted)
    , modifyChords (processorToUse)
    , overlay (processorToUse)
    , keyboard2Listener (processorToUse)
    , buttonHandler ([this] (juce::Button* button) { handleButton (button); })
{
    auto& app = VexloApp::getInstance();
    auto& sharedLook = SharedResources::getCustomLookAndFeel();
    // Registered here and removed in the destructor. The output keyboard's listener ignores key
    // changes; the input keyboard's forwards presses to the engine as trigger notes.
    processor.keyboard1State.addListener (&keyboard1Listener);
    processor.keyboard2State.addListener (&keyboard2Listener);

    // Left and right step the held chord's transpose by one each way; Reset asks for 0.
    transposeLeft.onClick = [this] { transposeHeldChord (-1, false); };
    transposeRight.onClick = [this] { transposeHeldChord (1, false); };
    resetButton.onClick = [this] { transposeHeldChord (0, true); };

    logo = juce::Drawable::createFromImageData (BinaryData::vexlologo_svg, BinaryData::vexlologo_svgSize);
    if (logo != nullptr)
    {
        // The logo is scaled into a fixed 102 by 34 box at (27, 15), keeping its proportions.
        logo->setTransformToFit ({ 27.0f, 15.0f, 102.0f, 34.0f }, juce::RectanglePlacement::centred);
        addAndMakeVisible (*logo);
    }

    // Added only when an update is announced.
    updateButton.setButtonText (TRANS ("Update Available"));
    updateButton.setLookAndFeel (&sharedLook);
    updateButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    updateButton.setComponentID ("modifyButton");
    updateButton.addListener (&buttonHandler);

    settingsButton.setButtonText (TRANS ("Settings"));
    settingsButton.addListener (&buttonHandler);
    settingsButton.setLookAndFeel (&sharedLook);
    settingsButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    settingsButton.setComponentID ("settingsButton");
    addAndMakeVisible (settingsButton);

    setUpEngineControls();

    // Fonts are set before any setMeasuredText call, since that call measures with the label's
    // current font. The same order holds for the output, input and transpose labels below.
    for (auto* label : { &levelLabel, &velocityHumanizeLabel, &directionLabel, &spreadLabel, &strumHumanizeLabel,
                         &velocityTitle, &strumTitle })
    {
        label->setJustificationType (juce::Justification::centred);
        label->setFont (juce::Font ((float) panelLabelFontHeight));
    }
    addAndMakeVisible (credits);
    // The window never resizes, so a new balance would otherwise keep the pill at its old width.
    credits.onTextChanged = [this] { resized(); };
    setMeasuredText (levelLabel, TRANS ("Level"));
    setMeasuredText (velocityHumanizeLabel, TRANS ("Humanize"));
    setMeasuredText (directionLabel, TRANS ("Direction"));
    setMeasuredText (spreadLabel, TRANS ("Spread"));
    setMeasuredText (strumHumanizeLabel, TRANS ("Humanize"));
    setMeasuredText (velocityTitle, TRANS ("Velocity"));
    setMeasuredText (strumTitle, TRANS ("Strum"));

    for (auto* group : { &velocityGroup, &strumGroup })
    {
        addAndMakeVisible (*group);
        group->getProperties().set ("groupType", "filledGroup");
        group->setLookAndFeel (&sharedLook);
    }

    addAndMakeVisible (levelSlider);
    addAndMakeVisible (velocityHumanizeSlider);
    direction.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    addAndMakeVisible (direction);
    addAndMakeVisible (spreadSlider);
    addAndMakeVisible (strumHumanizeSlider);
    for (auto* label : { &levelLabel, &velocityHumanizeLabel, &directionLabel, &spreadLabel, &strumHumanizeLabel,
                         &velocityTitle, &strumTitle })
        addAndMakeVisible (*label);

    // The subscription reports only later changes, so showBank below puts the current bank on
    // screen at once.
    bankChangedToken = processor.chordBankChanged.subscribe (
        [this] (std::shared_ptr<vexlo::ChordBank> bank, unsigned long long) { handleBankChange (std::move (bank)); });
    languageToken = app.languageChanged.subscribe ([this] (juce::String) { repaint(); });

    showBank (processor.currentBank);

    // Note-ons of trigger keys select the chord shown by the output label, the transpose label and
    // the favourite button.
    inputChangeToken =
        processor.midiManager.onInputChange ([this] (uint8_t note, bool on) { handleInputChange (note, on); });

    outputLabel.setFont (juce::Font ((float) panelLabelFontHeight));
    setMeasuredText (outputLabel, TRANS ("Output"));
    outputLabel.setColour (juce::Label::textColourId, juce::Colour (captionGrey));
    outputGroup.addAndMakeVisible (outputLabel);
    outputChordLabel.setFont (juce::Font ((float) panelLabelFontHeight));
    outputChordLabel.setJustificationType (juce::Justification::centred);
    outputGroup.addAndMakeVisible (outputChordLabel);
    addAndMakeVisible (outputGroup);
    outputGroup.getProperties().set ("groupType", "transparentGroup");
    outputGroup.setLookAndFeel (&sharedLook);

    // The output keyboard is for display only: no chord markers, no mouse input and no keyboard
    // focus.
    outputKeyboard.hideChordMarkers = true;
    outputKeyboard.mouseEnabled = false;
    outputKeyboard.setWantsKeyboardFocus (false);
    addAndMakeVisible (outputKeyboard);
    // Both keyboards open scrolled so key 23 is the lowest on screen.
    outputKeyboard.setLowestVisibleKey (23);

    inputLabel.setFont (juce::Font ((float) panelLabelFontHeight));
    setMeasuredText (inputLabel, TRANS ("Input"));
    inputLabel.setColour (juce::Label::textColourId, juce::Colour (captionGrey));
    inputGroup.addAndMakeVisible (inputLabel);
    bankNameLabel.setFont (juce::Font ((float) panelLabelFontHeight));
    bankNameLabel.setColour (juce::Label::textColourId, CustomLookAndFeel::yellowColour);
    bankNameLabel.setJustificationType (juce::Justification::centred);
    inputGroup.addAndMakeVisible (bankNameLabel);
    chordLibraryButton.setButtonText (TRANS ("Chord library"));
    chordLibraryButton.setLookAndFeel (&sharedLook);
    chordLibraryButton.addListener (&buttonHandler);
    chordLibraryButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    chordLibraryButton.setComponentID ("chordLibraryButton");
    inputGroup.addAndMakeVisible (chordLibraryButton);
    addAndMakeVisible (inputGroup);
    inputGroup.getProperties().set ("groupType", "transparentGroup");
    inputGroup.setLookAndFeel (&sharedLook);

    addAndMakeVisible (inputKeyboard);
    inputKeyboard.setLowestVisibleKey (23);

    addAndMakeVisible (transposeGroup);
    transposeGroup.getProperties().set ("groupType", "filledGroup");
    transposeGroup.setLookAndFeel (&sharedLook);
    transposeLabel.setFont (juce::Font ((float) panelLabelFontHeight));
    setMeasuredText (transposeLabel, TRANS ("Transpose"));
    addAndMakeVisible (transposeLabel);
    addAndMakeVisible (transposeLeft);
    addAndMakeVisible (transposeRight);
    transposeChordLabel.setFont (juce::Font ((float) panelLabelFontHeight));
    // The label starts empty with a zero textWidth; updateTransposeChordLabel fills it once a
    // chord is selected.
    setMeasuredText (transposeChordLabel, {});
    addAndMakeVisible (transposeChordLabel);

    addAndMakeVisible (resetButton);
    resetButton.setComponentID ("resetButton");
    resetButton.setLookAndFeel (&sharedLook);
    resetButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    resetButton.setButtonText (TRANS ("Reset"));

    favoriteButton.setButtonText (TRANS ("Favorite chord"));
    favoriteButton.setLookAndFeel (&sharedLook);
    favoriteButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    favoriteButton.setComponentID ("favoriteButton");
    // The favourite button acts through onClick; handleButton, which it also reaches, ignores it.
    favoriteButton.onClick = [this] { toggleFavorite(); };
    favoriteButton.addListener (&buttonHandler);
    addAndMakeVisible (favoriteButton);

    // The chord editor places its own components in this view through these callbacks, within the
    // view's whole area.
    modifyChords.getHostBounds = [this] { return getLocalBounds(); };
    modifyChords.addToHost = [this] (juce::Component& c) { addAndMakeVisible (c); };
    modifyChords.removeFromHost = [this] (juce::Component& c) { removeChildComponent (&c); };

    addAndMakeVisible (modifyChords);
    addAndMakeVisible (startSession);
    addAndMakeVisible (footer);

    // A window opened after the service named a newer version shows the button at once, and the
    // popup only the first time in the process.
    if (VexloApp::isVersionNewer (vexlo::pluginVersion, app.latestVersion))
    {
        const bool nagged = app.state.updateHasNagged;
        handleUpdateAvailable (!nagged);
        if (!nagged)
        {
            app.state.markChanged();
            app.state.updateHasNagged = true;
        }
    }
    // Later announcements show the button and, when nag is set, the popup.
    updateToken = app.updateAvailable.subscribe ([this] (juce::String, bool nag) { handleUpdateAvailable (nag); });
    // Every request for more credits opens the credits popup, whatever its flag.
    needCreditsToken = app.needMoreCredits.subscribe ([this] (bool) { showOverlay (Popup::needMoreCredits); });
}

MainComponent::~MainComponent()
{
    processor.keyboard1State.removeListener (&keyboard1Listener);
    // The key states belong to the processor and outlive this view, so these listeners, which are
    // members of this view, must be removed here.
    processor.keyboard2State.removeListener (&keyboard2Listener);
}

void MainComponent::paint (juce::Graphics& g) { g.fillAll (juce::Colour (black)); }

void MainComponent::focusOfChildComponentChanged (FocusChangeType) { OverlayComponent::keepFocusAbove (*this); }

void MainComponent::resized()
{
    // The credit pill is its measured text plus 17 px of padding.
    const auto creditsWidth = credits.label.textWidth + 17;
    const auto resetWidth = measure (juce::Font ((float) panelLabelFontHeight), resetButton.getButtonText());
    // The drawable buttons take the width of their text's measure, or what their text as drawn and
    // their icon need when a translation asks for more.
    const auto settingsWidth = juce::jmax (settingsButton.textWidth + 46,
                                           CustomLookAndFeel::iconAfterTextWidth (settingsButton.getButtonText()));
    const auto libraryWidth = juce::jmax (chordLibraryButton.textWidth + 36,
                                          CustomLookAndFeel::iconAfterTextWidth (chordLibraryButton.getButtonText()));
    const auto favoriteWidth = juce::jmax (favoriteButton.textWidth + 51,
                                           CustomLookAndFeel::filledIconButtonWidth (favoriteButton.getButtonText()));

    auto placeCaption = [] (VexloLabel& label, const juce::Component& control)
    {
        // A caption's box is its text width plus 5 px, centred under the control's middle and
        // captionGap below its bottom.
        label.setBounds (centredOn (control.getX() + control.getWidth() / 2, control.getBottom() + captionGap,
                                    label.textWidth + 5, captionHeight));
    };

    // clang-format off
    updateButton          .setBounds (160, 19, updateButton.textWidth + 22, 28);
    // The settings button's right edge stays at 810, and the credit pill sits right against its
    // left side: a 120 px button starts at 690, so the pill ends there.
    settingsButton        .setBounds (810 - settingsWidth, 24, settingsWidth, 20);
    credits               .setBounds (settingsButton.getX() - creditsWidth, 19, creditsWidth, 28);
    velocityGroup         .setBounds (25, 65, 385, 122);
    velocityTitle         .setBounds (25, 75, 385, 20);
    strumGroup            .setBounds (420, 65, 385, 122);
    strumTitle            .setBounds (420, 75, 385, 20);
    levelSlider           .setBounds (144, 93, 65, 65);
    velocityHumanizeSlider.setBounds (226, 93, 65, 65);
    direction             .setBounds (518, 107, 38, 38);
    spreadSlider          .setBounds (579, 93, 65, 65);
    strumHumanizeSlider   .setBounds (660, 93, 65, 65);
    // Fitting runs before the captions are placed, since it may shrink a font and change the
    // textWidth that placeCaption uses. The spread caption is fitted twice, once against each
    // neighbour, and keeps whatever shrinking either pass gave it.
    fitCaptionPair (levelLabel, velocityHumanizeLabel, centreDistance (levelSlider, velocityHumanizeSlider));
    // The direction caption is centred at directionCaptionCentreX, not under the direction icon,
    // so its room is measured from there.
    fitCaptionPair (directionLabel, spreadLabel, spreadSlider.getBounds().getCentreX() - directionCaptionCentreX);
    fitCaptionPair (spreadLabel, strumHumanizeLabel, centreDistance (spreadSlider, strumHumanizeSlider));
    placeCaption (levelLabel, levelSlider);
    placeCaption (velocityHumanizeLabel, velocityHumanizeSlider);
    placeCaption (spreadLabel, spreadSlider);
    placeCaption (strumHumanizeLabel, strumHumanizeSlider);
    directionLabel        .setBounds (centredOn (directionCaptionCentreX, 168, directionLabel.textWidth + 5, captionHeight));
    // These bounds are relative to the group that holds the label as a child.
    outputLabel           .setBounds (10, 10, outputLabel.textWidth + 5, 20);      // in outputGroup
    outputChordLabel      .setBounds (340, 10, 100, 20);                            // in outputGroup
    outputGroup           .setBounds (25, 197, 780, 110);
    outputKeyboard        .setBounds (35, 237, 760, 60);
    transposeGroup        .setBounds (25, 317, 780, 47);
    transposeLeft         .setBounds (centredOn (400, 341, 20, 20));
    transposeRight        .setBounds (centredOn (430, 341, 20, 20));
    // The caption's box starts at 375 minus the text width and so always ends at 380, left of the
    // arrows; a 60 px text starts at 315.
    transposeLabel        .setBounds (375 - transposeLabel.textWidth, 330, transposeLabel.textWidth + 5, 20);
    transposeChordLabel   .setBounds (450, 330, 150, 20);
    // The Reset box is 10 px wider than its text and always ends at 785.
    resetButton           .setBounds (775 - resetWidth, 330, resetWidth + 10, 16);
    inputLabel            .setBounds (10, 10, inputLabel.textWidth + 5, 20);        // in inputGroup
    bankNameLabel         .setBounds (190, 8, 400, 25);                             // in inputGroup
    chordLibraryButton    .setBounds (770 - libraryWidth, 8, libraryWidth, 25);     // in inputGroup
    inputGroup            .setBounds (25, 374, 780, 110);
    inputKeyboard         .setBounds (35, 414, 760, 60);
    // The button is centred on x 415, half the 830 px width of the start-session and footer rows.
    favoriteButton        .setBounds (415 - favoriteWidth / 2, 492, favoriteWidth, 33);
    modifyChords          .setBounds (25, 533, 780, 117);
    startSession          .setBounds (0, 658, 830, 40);
    footer                .setBounds (0, 703, 830, 30);
    // clang-format on
}

void MainComponent::showOverlay (Popup popup)
{
    overlay.showPopup (popup);
    // The window's fixed size: an update popup may be asked for while the view is still being built.
    overlay.setBounds (0, 0, viewWidth, viewHeight);
    // Closing only removes the overlay from this view; the next showOverlay adds it again.
    overlay.onClose = [this] { removeChildComponent (&overlay); };
    addAndMakeVisible (overlay);
}

//==================================================================================================
// Engine controls: each writes the engine's value and the saved one.

void MainComponent::setUpEngineControls()
{
    auto& sharedLook = SharedResources::getCustomLookAndFeel();
    const auto& stored = VexloApp::getInstance().state;

    for (auto* slider : { &levelSlider, &velocityHumanizeSlider, &spreadSlider, &strumHumanizeSlider })
    {
        slider->setLookAndFeel (&sharedLook);
        slider->setSliderStyle (juce::Slider::Rotary);
        slider->setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    }

    // Level covers MIDI velocities 1 to 127 and velocity humanize 0 to 70, both in whole steps;
    // strum humanize runs from 0 to 1 in hundredths.
    levelSlider.setRange (1.0, 127.0, 1.0);
    velocityHumanizeSlider.setRange (0.0, 70.0, 1.0);
    strumHumanizeSlider.setRange (0.0, 1.0, 0.01);
    // The spread knob keeps the slider's own range, 0 to 10 without steps.

    direction.setIndex ((int) juce::jlimit<juce::int64> (std::numeric_limits<int>::min(),
                                                         std::numeric_limits<int>::max(), stored.strumDirection));
    // The stored direction was clamped into int range for setIndex, which shows index 0 for
    // anything but 1 to 3: 5000000000 becomes INT_MAX and then 0. Clicks then send 0 to 3 to the
    // engine and the saved state.
    direction.onChange = [this] (int index)
    {
        auto& state = VexloApp::getInstance().state;
        processor.midiManager.setDirectionIndex (index);
        state.strumDirection = index;
        state.markChanged();
    };

    // Each value is set with an asynchronous notification, so a stored value that differs from the
    // knob's starting value is written back (clamped and converted) once the view is up.
    spreadSlider.setValue (stored.strumDelayMs / spreadMsPerStep, juce::sendNotificationAsync);
    // The knob holds the delay divided by spreadMsPerStep; this callback multiplies back and
    // rounds to whole milliseconds. A stored delay beyond ten steps is clamped by the knob and
    // comes back as exactly ten steps' worth.
    spreadSlider.onValueChange = [this]
    {
        applySetting (processor.midiManager.strumDelayMs, VexloApp::getInstance().state.strumDelayMs,
                      (juce::int32) std::lround (spreadSlider.getValue() * spreadMsPerStep));
    };

    strumHumanizeSlider.setValue (stored.strumHumanize, juce::sendNotificationAsync);
    strumHumanizeSlider.onValueChange = [this]
    {
        applySetting (processor.midiManager.strumHumanize, VexloApp::getInstance().state.strumHumanize,
                      strumHumanizeSlider.getValue());
    };

    levelSlider.setValue (stored.velocityLevel, juce::sendNotificationAsync);
    levelSlider.onValueChange = [this]
    {
        // Rounded to the nearest whole velocity, so 64.6 would give 65, though the knob's whole
        // steps already give integers.
        applySetting (processor.midiManager.velocityLevel, VexloApp::getInstance().state.velocityLevel,
                      (juce::uint8) std::lround (levelSlider.getValue()));
    };
    // Dragging the level knob shows its value in a popup over this view.
    levelSlider.setPopupDisplayEnabled (true, false, this);

    velocityHumanizeSlider.setValue (stored.velocityHumanize, juce::sendNotificationAsync);
    velocityHumanizeSlider.onValueChange = [this]
    {
        applySetting (processor.midiManager.velocityHumanize, VexloApp::getInstance().state.velocityHumanize,
                      (juce::uint8) velocityHumanizeSlider.getValue());
    };
}

//==================================================================================================
// Chord display, transpose and favourites.

void MainComponent::showBank (std::shared_ptr<vexlo::ChordBank> bank)
{
    // A null bank leaves the name empty and the keyboards without markers.
    bankNameLabel.setText (bank != nullptr ? bank->name : juce::String(), juce::dontSendNotification);
    inputKeyboard.setBank (bank);
    outputKeyboard.setBank (bank);
}

void MainComponent::handleBankChange (std::shared_ptr<vexlo::ChordBank> bank)
{
    inputKeyboard.setBank (bank);
    outputKeyboard.setBank (bank);
    // The transpose label and the chord editor's error text belong to the old bank's chords, so
    // both are cleared.
    setMeasuredText (transposeChordLabel, {});

    auto& errorLabel = modifyChords.getErrorLabel();
    errorLabel.setText ({}, juce::dontSendNotification);
    errorLabel.setVisible (false);
    modifyChords.repaint();
    modifyChords.resized();

    bankNameLabel.setText (bank != nullptr ? bank->name : juce::String(), juce::dontSendNotification);
    // selectedChord points into the chords of selectedChordBank, which keeps that bank alive. Both
    // are dropped together so the pointer never outlives its bank.
    selectedChord = nullptr;
    selectedChordBank.reset();
    repaint();
}

void MainComponent::handleInputChange (juce::uint8 note, bool on)
{
    // A note-off only clears the output chord name. The selection stays, so the transpose label
    // and favourite button go on showing the last chord.
    if (!on)
    {
        outputChordLabel.setText ({}, juce::dontSendNotification);
        repaint();
        return;
    }

    if (auto bank = processor.currentBank)
    {
        const auto index = bank->chordIndexForKey (note);
        // Only a key whose index falls within the bank's chords changes the selection; other keys
        // leave the previous chord selected.
        if (index >= 0 && (size_t) index < bank->chords.size())
        {
            selectedChord = &bank->chords[(size_t) index];
            selectedChordBank = bank;
            outputChordLabel.setText (selectedChord->name, juce::dontSendNotification);
            updateTransposeChordLabel (selectedChord);
            updateFavoriteButton (selectedChord);
        }
    }
    repaint();
}

void MainComponent::updateTransposeChordLabel (vexlo::Chord* chord)
{
    juce::String text;
    if (chord != nullptr)
    {
        text = chord->name;
        // A chord named Cm7 shows as "Cm7 (+2)" at transpose 2, "Cm7 (-1)" at -1 and plain "Cm7"
        // at 0.
        if (const int transpose = chord->transpose; transpose != 0)
            text << " (" << (transpose > 0 ? "+" : "") << transpose << ")";
    }
    setMeasuredText (transposeChordLabel, text);
    transposeChordLabel.repaint();
}

void MainComponent::updateFavoriteButton (vexlo::Chord* chord)
{
    const bool favourite = chord != nullptr && chord->favorited;
    // The new text changes the width the button needs, so resized runs to size the button for it.
    favoriteButton.getProperties().set ("active", favourite);
    favoriteButton.setButtonText (favourite ? TRANS ("Unfavorite chord") : TRANS ("Favorite chord"));
    repaint();
    resized();
}

void MainComponent::transposeHeldChord (int step, bool reset)
{
    auto& engine = processor.midiManager;
    // Acts on the engine's last trigger key, not on selectedChord, and only when that key holds a
    // chord of the current bank.
    const auto note = engine.lastTriggerNote.load();
    if (!note.has_value())
        return;

    const auto bank = processor.currentBank;
    if (bank == nullptr)
        return;
    const auto index = bank->chordIndexForKey (*note);
    if (index < 0 || (size_t) index >= bank->chords.size())
        return;

    auto& chord = bank->chords[(size_t) index];
    const int wanted = reset ? 0 : chord.transpose + step;
    // A step past minTranspose or maxTranspose leaves the value unchanged, though the label is
    // still refreshed.
    if (wanted >= minTranspose && wanted <= maxTranspose)
        chord.transpose = (juce::int8) wanted;
    updateTransposeChordLabel (&chord);
}

void MainComponent::toggleFavorite()
{
    if (selectedChord == nullptr)
        return;

    // Only the input keyboard repaints below, since the output keyboard hides its markers;
    // markChanged flags the flip for saving.
    selectedChord->favorited = !selectedChord->favorited;
    VexloApp::getInstance().state.markChanged();
    updateFavoriteButton (selectedChord);
    inputKeyboard.repaint();
}

//==================================================================================================
// Buttons and the settings menu.

void MainComponent::handleUpdateAvailable (bool nag)
{
    // resized then places the button by its measured text width.
    addAndMakeVisible (updateButton);
    if (nag)
        showOverlay (Popup::updateAvailable);
    resized();
}

void MainComponent::handleButton (juce::Button* button)
{
    if (button == &settingsButton)
        showPopupMenu();
    else if (button == &chordLibraryButton)
        showOverlay (Popup::chordLibrary);
    else if (button == &updateButton)
        showOverlay (Popup::updateAvailable);
}

juce::PopupMenu MainComponent::buildSettingsMenu()
{
    auto& sharedLook = SharedResources::getCustomLookAndFeel();
    auto& state = VexloApp::getInstance().state;

    juce::PopupMenu languageMenu;
    languageMenu.setLookAndFeel (&sharedLook);
    // Language items take ids from firstLanguageItem upward in table order; handleMenuResult turns
    // an id back into a row by subtracting firstLanguageItem.
    for (size_t i = 0; i < vexlo::languages.size(); ++i)
        languageMenu.addItem (firstLanguageItem + (int) i, vexlo::languages[i].displayName, true, false);

    juce::PopupMenu menu;
    menu.setLookAndFeel (&sharedLook);
    menu.addItem (accountItem, TRANS ("Account"));
    menu.addItem (buyCreditsItem, TRANS ("Buy more credits"));
    menu.addItem (communityItem, "Dorv Discord");
    menu.addItem (feedbackItem, TRANS ("Feedback"));
    menu.addItem (supportItem, TRANS ("Support"));
    menu.addItem (manualItem, TRANS ("User Manual"));
    menu.addItem (logoutItem, TRANS ("Logout"));
    // Disabled: the signed-in name is shown, not chosen, as is the version below.
    menu.addItem (usernameItem, state.username, false);
    menu.addSeparator();
    menu.addItem (versionItem, TRANS ("Version") + " " + vexlo::pluginVersion, false);
    menu.addSubMenu (TRANS ("Language"), languageMenu);
    return menu;
}

void MainComponent::showPopupMenu()
{
    buildSettingsMenu().showMenuAsync (juce::PopupMenu::Options(), makeMenuCallback());
}

std::function<void (int)> MainComponent::makeMenuCallback()
{
    // The menu may close after this view is gone; the SafePointer then turns the result into a
    // no-op.
    return [view = juce::Component::SafePointer<MainComponent> (this)] (int id)
    {
        if (view != nullptr)
            view->handleMenuResult (id);
    };
}

void MainComponent::handleMenuResult (int id)
{
    using vexlo::settings::webPageUrl;
    switch (id)
    {
        case accountItem:
            openLink (juce::URL (webPageUrl ("/login")));
            return;
        case buyCreditsItem:
            openLink (juce::URL (webPageUrl ("/vexlo#plans")));
            return;
        case communityItem:
            openLink (juce::URL (vexlo::settings::communityInviteUrl()));
            return;
        // Feedback and Support open the same contact page.
        case feedbackItem:
        case supportItem:
            openLink (juce::URL (webPageUrl ("/contact")));
            return;
        case manualItem:
            openLink (juce::URL (webPageUrl ("/vexlo-manual.pdf")));
            return;
        case logoutItem:
            if (onLogout)
                onLogout();
            return;
        default:
            break;
    }

    // Ids the switch did not take are checked against the language table, and any id outside it
    // does nothing.
    const auto row = id - firstLanguageItem;
    if (row >= 0 && (size_t) row < vexlo::languages.size())
        VexloApp::getInstance().setLang (vexlo::languages[(size_t) row].code);
}

void MainComponent::openLink (const juce::URL& url) { vexlo::openInBrowser (url); }

void MainComponent::setMeasuredText (VexloLabel& label, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
    // textWidth is measured with the label's current font, so the font must be set first; resized
    // and fitCaptionPair read this width.
    label.textWidth = measure (label.getFont(), text);
}

void MainComponent::fitCaptionPair (VexloLabel& a, VexloLabel& b, int centreDistance)
{
    // Two captions side by side share the room between their centres. A label draws its text
    // within 5 px of each end of its box (tw + 5 wide), so each text reaches (tw - 5) / 2 from its
    // centre; the two keep at least captionClearance apart, so they read as two words. Where a
    // translation would take more, the longer caption's font gets smaller, never below 12.
    constexpr int captionClearance = 10;
    // Example: widths 60 and 50 give (55 + 45) / 2 + 10 = 60, which fits a distance of 60 but not
    // 55. At 55 the 60-wide caption loses half a pixel of height and is measured again. The loop
    // repeats until the pair fits or the longer caption reaches the smallest height, where it
    // stops even if the pair still overlaps.
    while ((a.textWidth - 5 + b.textWidth - 5) / 2 + captionClearance > centreDistance)
    {
        auto& longer = a.textWidth >= b.textWidth ? a : b;
        const auto height = longer.getFont().getHeight();
        if (height <= vexlo::smallestFittedFontHeight)
            return;

        longer.setFont (longer.getFont().withHeight (juce::jmax (vexlo::smallestFittedFontHeight, height - 0.5f)));
        setMeasuredText (longer, longer.getText());
    }
}
