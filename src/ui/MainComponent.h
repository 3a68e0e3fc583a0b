#pragma once

#include <JuceHeader.h>

#include "core/ChordModel.h"
#include "core/Subscription.h"
#include "look/ButtonHandler.h"
#include "look/CreditsComponent.h"
#include "look/CustomLookAndFeel.h"
#include "look/DirectionComponent.h"
#include "look/FooterComponent.h"
#include "look/StartSessionComponent.h"
#include "look/VexloDrawableButton.h"
#include "look/VexloLabel.h"
#include "look/VexloTextButton.h"
#include "overlays/OverlayComponent.h"
#include "ui/CustomMidiKeyboardComponent.h"
#include "ui/Keyboard1Listener.h"
#include "ui/Keyboard2Listener.h"
#include "ui/ModifyChordsComponent.h"

#include <functional>
#include <memory>

class DorvvexloAudioProcessor;

// The main view: the two keyboards, the engine controls, the chord name and transpose row, the
// favourite button, the chord-library and settings buttons, the credits pill, the modify bar and
// the start-new-session bar. It hosts the popups it asks for over its whole area.
//
// The children are public so that tests can read their bounds and click them as a user would.
//
// Threads: message thread only. The engine's trigger-key changes and the bank changes reach it by
// posting; every callback it leaves behind (menu result, posted slider notification) checks that
// the view still exists.
class MainComponent final : public juce::AudioProcessorEditor
{
    // First, so the shared look-and-feel outlives every child that uses it.
    SharedLookAndFeel lookAndFeelHolder;

public:
    explicit MainComponent (DorvvexloAudioProcessor& processor);
    ~MainComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    // Keys never reach the page's controls under one of its overlays.
    void focusOfChildComponentChanged (FocusChangeType cause) override;

    // Shows one popup over the whole view; a popup already up is replaced inside the same overlay.
    void showOverlay (Popup popup);

    // The chord with its transpose, e.g. "Am7", "Am7 (+2)", "Am7 (-3)"; empty for none.
    void updateTransposeChordLabel (vexlo::Chord* chord);
    void updateFavoriteButton (vexlo::Chord* chord);

    void handleButton (juce::Button* button);
    void showPopupMenu();

    // The settings menu as showPopupMenu shows it, built anew from State and the language in use.
    juce::PopupMenu buildSettingsMenu();
    // What choosing a settings-menu item does (0 when the menu was dismissed).
    void handleMenuResult (int id);
    // The menu's result callback: does nothing once the view is gone.
    std::function<void (int)> makeMenuCallback();

    // The opener of every link of the settings menu, one place to change how links open.
    static void openLink (const juce::URL& url);

    // Menu ids.
    enum MenuId
    {
        accountItem = 1,
        buyCreditsItem,
        communityItem,
        feedbackItem,
        supportItem,
        manualItem,
        logoutItem,
        usernameItem,
        versionItem,
        firstLanguageItem = 100
    };

    // The transpose of a chord stays within the range of its signed byte.
    static constexpr int minTranspose = -128;
    static constexpr int maxTranspose = 127;

    // The "Spread" knob turns 0 to 10 and stands for 0 to 150 ms.
    static constexpr double spreadMsPerStep = 15.0;

    // The view always fills the plug-in window.
    static constexpr int viewWidth = 830;
    static constexpr int viewHeight = 733;

    // Pixels of the fixed layout that more than one row uses.
    static constexpr int panelLabelFontHeight = 19;
    static constexpr int captionHeight = 20;
    static constexpr int captionGap = 10; // from a control's bottom to its caption's centre
    static constexpr int directionCaptionCentreX = 537;

    std::function<void()> onLogout;

    CustomMidiKeyboardComponent outputKeyboard;
    CustomMidiKeyboardComponent inputKeyboard;
    DorvvexloAudioProcessor& processor;
    vexlo::Chord* selectedChord = nullptr;

    std::unique_ptr<juce::Drawable> logo;
    VexloTextButton updateButton;
    DirectionComponent direction;
    juce::Slider levelSlider, velocityHumanizeSlider, spreadSlider, strumHumanizeSlider;
    VexloLabel levelLabel, velocityHumanizeLabel, directionLabel, spreadLabel, strumHumanizeLabel;
    VexloLabel velocityTitle, strumTitle;
    juce::GroupComponent velocityGroup, strumGroup, transposeGroup;
    VexloLabel outputLabel;
    juce::Label outputChordLabel;
    juce::GroupComponent outputGroup;
    VexloLabel inputLabel;
    juce::Label bankNameLabel;
    juce::GroupComponent inputGroup;
    VexloLabel transposeLabel;
    VexloLabel transposeChordLabel;
    juce::TextButton resetButton;
    juce::ArrowButton transposeLeft, transposeRight;
    CreditsComponent credits;
    VexloDrawableButton settingsButton;
    VexloDrawableButton favoriteButton;
    VexloDrawableButton chordLibraryButton;
    ModifyChordsComponent modifyChords;
    OverlayComponent overlay;
    StartSessionComponent startSession;
    FooterComponent footer;

private:
    void setUpEngineControls();
    void showBank (std::shared_ptr<vexlo::ChordBank> bank);
    void handleBankChange (std::shared_ptr<vexlo::ChordBank> bank);
    void handleInputChange (juce::uint8 note, bool on);
    void handleUpdateAvailable (bool nag);
    void transposeHeldChord (int step, bool reset);
    void toggleFavorite();
    // Sets the label's text and measures it for the layout.
    static void setMeasuredText (VexloLabel& label, const juce::String& text);
    static void fitCaptionPair (VexloLabel& a, VexloLabel& b, int centreDistance);

    // Keeps the bank of selectedChord alive while the view points into it: the processor may have
    // moved on to another bank before its bank-change event reaches the view.
    std::shared_ptr<vexlo::ChordBank> selectedChordBank;

    vexlo::Subscription bankChangedToken, updateToken, languageToken, needCreditsToken, inputChangeToken;
    Keyboard1Listener keyboard1Listener;
    Keyboard2Listener keyboard2Listener;
    ButtonHandler buttonHandler;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
