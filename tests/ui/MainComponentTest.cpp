// The main view against a real processor and engine: its layout, the engine controls, the chord
// display with transpose and favourites, the settings menu and its links, and a picture of it.
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "core/Languages.h"
#include "engine/PluginProcessor.h"
#include "support/MidiBytes.h"
#include "support/PrivateHome.h"
#include "support/StateFixtures.h"
#include "ui/MainComponent.h"

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace vexlo::testing;

// Drives a MainComponent built over a real DorvvexloAudioProcessor and checks what a user sees and
// what reaches the engine and the saved state; pump runs the JUCE message loop for a few
// milliseconds so posted UI updates land before a check. The fixture rewrites the shared VexloApp
// state in SetUp and seeds two history banks that the tests and the state share. Each test calls
// build() to make the view, then play and playOut push 10 ms MIDI blocks through the processor.
// Results are read from component bounds, label texts, engine atomics and state fields. TearDown
// destroys the view before the processor and resets the language and history so the singleton
// state does not leak into the next test.
void pump (int ms = 30) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

// Width in whole pixels of text in a plain font of the given height, rounded up so that a width of
// 52.3 becomes 53, as integer layout bounds need.
int widthAt (float height, const juce::String& text)
{
    return (int) std::ceil (juce::Font (height).getStringWidthFloat (text));
}

// What a default-built label measures with, as the drawable buttons do.
int labelFontWidth (const juce::String& text)
{
    // A fresh juce::Label exists here only to supply its default font for measuring.
    juce::Label label;
    return (int) std::ceil (label.getFont().getStringWidthFloat (text));
}

// Builds the chord from its MIDI notes through chordOf, then overrides its name, so the display
// tests can check exactly the name they set.
vexlo::Chord namedChord (const juce::String& name, const std::vector<int>& notes)
{
    auto chord = chordOf (notes);
    chord.name = name;
    return chord;
}

// Status code 0 with the shared bank pointer, so the state holds the same bank objects as the
// fixture and changes made through the view can be read back on night and dawn.
ChordBankResponse historyEntry (std::shared_ptr<vexlo::ChordBank> bank)
{
    ChordBankResponse response;
    response.statusCode = 0;
    response.chords = std::move (bank);
    return response;
}

class MainViewTest : public ::testing::Test
{
protected:
    // load() runs first and every field the tests read is overwritten afterwards, so the checked
    // values do not depend on what load() brought in.
    void SetUp() override
    {
        auto& state = app().state;
        state.load();
        state.velocityLevel = 80;
        state.strumDelayMs = 5;
        state.strumHumanize = 0.0;
        state.velocityHumanize = 0;
        state.strumDirection = 0;
        state.credits = 250;
        state.username = "mara.lind";
        state.updateHasNagged = false;
        state.lang = "en";
        // With latestVersion empty, no update button or popup appears unless a test sets a
        // version.
        app().latestVersion = {};

        // Night Drive maps Am7 to trigger key 60 and Dm9 to key 61, and Dawn maps Cmaj7 to key 60,
        // so the same key names a different chord once the bank changes.
        night = std::make_shared<vexlo::ChordBank>();
        night->name = "Night Drive";
        night->addChord (namedChord ("Am7", { 57, 60, 64, 67 }), 60);
        night->addChord (namedChord ("Dm9", { 50, 53, 57, 60, 64 }), 61);
        dawn = std::make_shared<vexlo::ChordBank>();
        dawn->name = "Dawn";
        dawn->addChord (namedChord ("Cmaj7", { 48, 52, 55, 59 }), 60);
        state.chordBankHistory = { historyEntry (night), historyEntry (dawn) };

        processor = std::make_unique<DorvvexloAudioProcessor>();
        // 480 samples at 48 kHz is the 10 ms block that play() also passes to runBlock.
        processor->setRateAndBufferSizeDetails (48000.0, 480); // 10 ms blocks
        app().setLang ("en");
        // dirty is cleared last, after setLang and all the field writes, so a test that checks
        // dirty sees only what the view itself marks.
        state.dirty = false;
    }

    void TearDown() override
    {
        // The view was constructed with a reference to the processor, so it is destroyed first.
        view.reset();
        processor.reset();
        auto& state = app().state;
        // The state belongs to the app singleton and outlives the fixture, so clearing the history
        // drops its hold on this test's banks.
        state.chordBankHistory.clear();
        state.dirty = false;
        app().latestVersion = {};
        app().setLang ("en");
    }

    static VexloApp& app() { return VexloApp::getInstance(); }

    // Replaces any earlier view, so a second build in one test destroys the first. 830 by 733 is
    // the size the layout table below is written for.
    MainComponent& build()
    {
        view = std::make_unique<MainComponent> (*processor);
        view->setBounds (0, 0, 830, 733);
        return *view;
    }

    // One 10 ms block with the given MIDI in; returns what the engine sent.
    Block play (const std::vector<Bytes>& input = {}) { return blockOf (runBlock (*processor, input, 480)); }

    // Plays blocks until everything queued has come out (a strum takes a few blocks).
    Block playOut (const std::vector<Bytes>& input = {})
    {
        // The first block carries the input, and thirty empty blocks (300 ms at 10 ms each) give a
        // strum time to emit every queued note. The pump then lets the view pick up what the
        // engine reported.
        auto all = play (input);
        for (int i = 0; i < 30; ++i)
            for (auto& m : play())
                all.push_back (m);
        pump();
        return all;
    }

    void click (juce::Button& button)
    {
        // In JUCE, triggerClick posts the click as a message, so the short pump is what runs the
        // button's handler before the test checks its effect.
        button.triggerClick();
        pump (10);
    }

    // Declared first, so it is constructed before and destroyed after every other member; the link
    // test writes its fake opener under its folder.
    PrivateHome home;
    std::shared_ptr<vexlo::ChordBank> night, dawn;
    std::unique_ptr<DorvvexloAudioProcessor> processor;
    std::unique_ptr<MainComponent> view;
};

//==================================================================================================
// Layout

TEST_F (MainViewTest, EveryChildTakesTheBoundsOfTheLayoutTable)
{
    auto& v = build();

    // Widths are measured with the same fonts the view uses, so the expected rectangles follow the
    // machine's font metrics rather than fixed pixel counts.
    const int credits = widthAt (19, "250 Credits");
    const int settings = labelFontWidth ("Settings");
    const int library = labelFontWidth ("Chord library");
    const int favourite = labelFontWidth ("Favorite chord");
    const int transpose = widthAt (19, "Transpose");
    const int reset = widthAt (19, "Reset");
    // A caption is as wide as its text plus 5, centred on cx at y 158. For a 60-pixel text under
    // the level knob at 176 that gives width 65 and x 176 - 32 = 144.
    auto caption = [] (int cx, const juce::String& text)
    {
        const int w = widthAt (19, text) + 5;
        return juce::Rectangle<int> (cx - w / 2, 158, w, 20);
    };

    // The settings button runs from 764 minus its text width to a fixed right edge of 810. The
    // credits box ends exactly where that button starts and is 17 pixels wider than its text. Rows
    // for children of a frame are in that frame's coordinates, and the favourite button is centred
    // on 415, the middle of the view.
    const std::vector<std::pair<juce::Component*, juce::Rectangle<int>>> table {
        { &v.settingsButton, { 764 - settings, 24, settings + 46, 20 } },
        { &v.credits, { 764 - settings - (credits + 17), 19, credits + 17, 28 } },
        { &v.velocityGroup, { 25, 65, 385, 122 } },
        { &v.velocityTitle, { 25, 75, 385, 20 } },
        { &v.strumGroup, { 420, 65, 385, 122 } },
        { &v.strumTitle, { 420, 75, 385, 20 } },
        { &v.levelSlider, { 144, 93, 65, 65 } },
        { &v.velocityHumanizeSlider, { 226, 93, 65, 65 } },
        { &v.direction, { 518, 107, 38, 38 } },
        { &v.spreadSlider, { 579, 93, 65, 65 } },
        { &v.strumHumanizeSlider, { 660, 93, 65, 65 } },
        { &v.levelLabel, caption (176, "Level") },
        { &v.velocityHumanizeLabel, caption (258, "Humanize") },
        { &v.spreadLabel, caption (611, "Spread") },
        { &v.strumHumanizeLabel, caption (692, "Humanize") },
        { &v.directionLabel, caption (537, "Direction") },
        { &v.outputLabel, { 10, 10, widthAt (19, "Output") + 5, 20 } },
        { &v.outputChordLabel, { 340, 10, 100, 20 } },
        { &v.outputGroup, { 25, 197, 780, 110 } },
        { &v.outputKeyboard, { 35, 237, 760, 60 } },
        { &v.transposeGroup, { 25, 317, 780, 47 } },
        { &v.transposeLeft, { 390, 331, 20, 20 } },
        { &v.transposeRight, { 420, 331, 20, 20 } },
        { &v.transposeLabel, { 375 - transpose, 330, transpose + 5, 20 } },
        { &v.transposeChordLabel, { 450, 330, 150, 20 } },
        { &v.resetButton, { 775 - reset, 330, reset + 10, 16 } },
        { &v.inputLabel, { 10, 10, widthAt (19, "Input") + 5, 20 } },
        { &v.bankNameLabel, { 190, 8, 400, 25 } },
        { &v.chordLibraryButton, { 734 - library, 8, library + 36, 25 } },
        { &v.inputGroup, { 25, 374, 780, 110 } },
        { &v.inputKeyboard, { 35, 414, 760, 60 } },
        { &v.favoriteButton, { 415 - (favourite + 51) / 2, 492, favourite + 51, 33 } },
        { &v.modifyChords, { 25, 533, 780, 117 } },
        { &v.startSession, { 0, 658, 830, 40 } },
        { &v.footer, { 0, 703, 830, 30 } },
    };
    // Each mismatch prints the component's name and ID, so a failing row can be found without
    // counting entries.
    for (const auto& [component, bounds] : table)
        EXPECT_EQ (component->getBounds(), bounds) << component->getName() << " " << component->getComponentID();

    // The frames' captions, chord and bank names and library button live inside their frames.
    EXPECT_EQ (v.outputLabel.getParentComponent(), &v.outputGroup);
    // Because these labels and the button are children of the frames, their table rows at (10, 10)
    // and (190, 8) lie inside the frames and not at the view's corner.
    EXPECT_EQ (v.outputChordLabel.getParentComponent(), &v.outputGroup);
    EXPECT_EQ (v.bankNameLabel.getParentComponent(), &v.inputGroup);
    EXPECT_EQ (v.chordLibraryButton.getParentComponent(), &v.inputGroup);
    // Neither the update button nor the overlay takes room until needed.
    EXPECT_EQ (v.updateButton.getParentComponent(), nullptr);
    EXPECT_EQ (v.overlay.getParentComponent(), nullptr);
    // The logo fits (27, 15, 102, 34), centred.
    ASSERT_NE (v.logo, nullptr);
    // getBoundsInParent includes any transform on the logo, so a scaled drawable is measured as
    // drawn. The one-pixel slack absorbs rounding, and the box's centre is 27 + 51 = 78 by 15 + 17
    // = 32.
    const auto logo = v.logo->getBoundsInParent();
    EXPECT_TRUE (juce::Rectangle<int> (27, 15, 102, 34).expanded (1).contains (logo)) << logo.toString();
    EXPECT_NEAR (logo.getCentreX(), 78, 1);
    EXPECT_NEAR (logo.getCentreY(), 32, 1);
}

TEST_F (MainViewTest, CaptionsAreCentredUnderTheirControlsAndTheFavouriteButtonStaysCentred)
{
    auto& v = build();
    for (auto [label, control] : std::vector<std::pair<juce::Label*, juce::Component*>> {
             { &v.levelLabel, &v.levelSlider },
             { &v.velocityHumanizeLabel, &v.velocityHumanizeSlider },
             { &v.spreadLabel, &v.spreadSlider },
             { &v.strumHumanizeLabel, &v.strumHumanizeSlider },
             { &v.directionLabel, &v.direction } })
    {
        // A one-pixel tolerance, because a caption's width (text plus 5) is halved with integer
        // division.
        EXPECT_NEAR (label->getBounds().getCentreX(), control->getBounds().getCentreX(), 1) << label->getText();
        EXPECT_EQ (label->getJustificationType(), juce::Justification::centred);
    }

    // The favourite button text changes only once a chord has been played, so a bank is chosen and
    // key 60 struck first.
    processor->selectHistoryBank (0);
    pump();
    playOut ({ noteOn (60) });
    click (v.favoriteButton);
    ASSERT_EQ (v.favoriteButton.getButtonText(), "Unfavorite chord");
    // The width follows the text at 51 pixels over its label-font width, and x is recomputed so
    // the centre stays on 415.
    const int w = labelFontWidth ("Unfavorite chord") + 51;
    EXPECT_EQ (v.favoriteButton.getBounds(), juce::Rectangle<int> (415 - w / 2, 492, w, 33));
    // Toggling back checks that the button shrinks again rather than keeping the wider size.
    click (v.favoriteButton);
    const int w2 = labelFontWidth ("Favorite chord") + 51;
    EXPECT_EQ (v.favoriteButton.getBounds(), juce::Rectangle<int> (415 - w2 / 2, 492, w2, 33));
}

//==================================================================================================
// Engine controls

TEST_F (MainViewTest, DefaultSettingsRunTheLevelAndSpreadCallbacksOnceAndTheHumanizeKnobsNone)
{
    auto& engine = processor->midiManager;
    // Values the processor did not set, to see which callbacks write.
    engine.velocityLevel = 33;
    engine.strumDelayMs = 99;
    engine.velocityHumanize = 7;
    engine.strumHumanize = 0.5;

    auto& v = build();
    // Each knob's own onValueChange is captured by value before it is replaced, so the wrapper
    // counts the call and still runs the view's handler.
    std::map<juce::Slider*, int> calls;
    for (auto* slider : { &v.levelSlider, &v.velocityHumanizeSlider, &v.spreadSlider, &v.strumHumanizeSlider })
        slider->onValueChange = [slider, &calls, inner = slider->onValueChange]
        {
            ++calls[slider];
            inner();
        };
    // The wrappers are installed after build and still see calls, so the callbacks run later from
    // the message loop; until then the state is not dirty.
    EXPECT_FALSE (app().state.dirty);
    pump();

    // Level and spread pass their stored 80 and 5 to the engine and state, which marks the state
    // dirty. The humanize knobs fire no callback for their stored 0, so the engine keeps 7 and
    // 0.5.
    EXPECT_EQ (calls[&v.levelSlider], 1);
    EXPECT_EQ (calls[&v.spreadSlider], 1);
    EXPECT_EQ (calls[&v.velocityHumanizeSlider], 0);
    EXPECT_EQ (calls[&v.strumHumanizeSlider], 0);
    EXPECT_EQ (engine.velocityLevel.load(), 80);
    EXPECT_EQ (engine.strumDelayMs.load(), 5);
    EXPECT_EQ (engine.velocityHumanize.load(), 7);
    EXPECT_EQ (engine.strumHumanize.load(), 0.5);
    EXPECT_EQ (app().state.velocityLevel, 80);
    EXPECT_EQ (app().state.strumDelayMs, 5);
    EXPECT_TRUE (app().state.dirty);
}

TEST_F (MainViewTest, StoredSettingsAreShownClampedAndWrittenBackToEngineAndState)
{
    auto& state = app().state;
    // Each stored value lies outside its knob's range or off its step: 400 ms, 0.123, 200 and a
    // level of 0.
    state.strumDelayMs = 400;
    state.strumHumanize = 0.123;
    state.velocityHumanize = 200;
    state.velocityLevel = 0;

    auto& v = build();
    pump();
    auto& engine = processor->midiManager;

    // 400 ms is shown as the spread knob's top of 10 and written back as 150 ms. Humanize 200 is
    // clamped to 70 and 0.123 is rounded to 0.12, in both engine and state.
    EXPECT_EQ (v.spreadSlider.getValue(), 10.0);
    EXPECT_EQ (engine.strumDelayMs.load(), 150);
    EXPECT_EQ (state.strumDelayMs, 150);
    EXPECT_NEAR (engine.strumHumanize.load(), 0.12, 1e-12);
    EXPECT_NEAR (state.strumHumanize, 0.12, 1e-12);
    EXPECT_EQ (engine.velocityHumanize.load(), 70);
    EXPECT_EQ (state.velocityHumanize, 70);
    // 0 clamps to the knob's starting value 1: nothing is written, the processor's value stays.
    EXPECT_EQ (v.levelSlider.getValue(), 1.0);
    EXPECT_EQ (state.velocityLevel, 0);
}

TEST_F (MainViewTest, TurningTheKnobsConvertsAsTheEngineExpects)
{
    auto& v = build();
    pump();
    auto& engine = processor->midiManager;
    auto& state = app().state;

    // Each case drives one knob and reads the engine and state values it should reach.
    struct Case
    {
        juce::Slider* slider;
        double value;
        std::function<double()> engineValue, stateValue;
        double expected;
    };
    // The spread expectations fit 15 ms per knob unit, rounded to nearest: 3.37 gives 50.55, so
    // 51; 0.1 gives 1.5, so 2; 12 is first clamped to 10 and gives 150. Level and velocity
    // humanize round to whole numbers, and strum humanize rounds to two decimals.
    const std::vector<Case> cases {
        { &v.spreadSlider, 3.37, [&] { return (double) engine.strumDelayMs.load(); },
          [&] { return (double) state.strumDelayMs; }, 51 },
        { &v.spreadSlider, 0.1, [&] { return (double) engine.strumDelayMs.load(); },
          [&] { return (double) state.strumDelayMs; }, 2 },
        { &v.spreadSlider, 12.0, [&] { return (double) engine.strumDelayMs.load(); },
          [&] { return (double) state.strumDelayMs; }, 150 },
        { &v.levelSlider, 126.6, [&] { return (double) engine.velocityLevel.load(); },
          [&] { return (double) state.velocityLevel; }, 127 },
        { &v.velocityHumanizeSlider, 33.4, [&] { return (double) engine.velocityHumanize.load(); },
          [&] { return (double) state.velocityHumanize; }, 33 },
        { &v.strumHumanizeSlider, 0.456, [&] { return engine.strumHumanize.load(); },
          [&] { return state.strumHumanize; }, 0.46 },
    };
    for (const auto& c : cases)
    {
        // dirty is reset for each case, so every case must mark the state itself.
        state.dirty = false;
        // sendNotificationSync runs the callback before setValue returns, so no pump is needed.
        c.slider->setValue (c.value, juce::sendNotificationSync);
        EXPECT_NEAR (c.engineValue(), c.expected, 1e-9) << c.value;
        EXPECT_NEAR (c.stateValue(), c.expected, 1e-9) << c.value;
        EXPECT_TRUE (state.dirty) << c.value;
    }
}

TEST_F (MainViewTest, DirectionClicksCycleThroughTheFourModes)
{
    // Starting at index 3 makes the first click wrap round to 0, which tests the end of the cycle.
    app().state.strumDirection = 3;
    auto& v = build();
    pump();
    auto& engine = processor->midiManager;
    engine.strumDescending = 1; // as alternating left it
    ASSERT_EQ (v.direction.index, 3u);

    // A mouse-up built at the centre of the 38-pixel button and passed straight to mouseUp stands
    // in for a real click without a window.
    auto clickDirection = [&]
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        const juce::Point<float> at (19.0f, 19.0f);
        const auto now = juce::Time::getCurrentTime();
        // The down position and time equal the up ones, there is one click and the drag flag is
        // false, so it reads as a plain single click.
        juce::MouseEvent up (source, at, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &v.direction, &v.direction, now, at, now, 1,
                             false);
        v.direction.mouseUp (up);
    };

    struct Step
    {
        juce::int64 index;
        StrumDirection mode;
        juce::int32 descending;
    };
    // The cycle runs 0 Random, 1 Ascending, 2 Descending, 3 Alternate. For Random and Alternate,
    // the expected descending flag is the value it already held: 1 from the line above for the
    // first click, and 1 left by Descending for the last.
    for (const auto& step : { Step { 0, StrumDirection::Random, 1 }, Step { 1, StrumDirection::Ascending, 0 },
                              Step { 2, StrumDirection::Descending, 1 }, Step { 3, StrumDirection::Alternate, 1 } })
    {
        app().state.dirty = false;
        clickDirection();
        EXPECT_EQ (app().state.strumDirection, step.index);
        EXPECT_EQ (engine.strumDirection.load(), step.mode) << step.index;
        EXPECT_EQ (engine.strumDescending.load(), step.descending) << step.index;
        EXPECT_TRUE (app().state.dirty);
    }
}

//==================================================================================================
// Chord display, transpose and favourites

TEST_F (MainViewTest, OpeningWithOrWithoutABankShowsItAtOnce)
{
    {
        // Built with no bank selected, the view shows an empty name and gives the keyboard no
        // bank.
        auto& v = build();
        EXPECT_EQ (v.bankNameLabel.getText(), "");
        EXPECT_EQ (v.inputKeyboard.bank, nullptr);
    }
    // The bank is selected just before the second build with no pump in between, so the view must
    // read the current bank while it is constructed. This build also destroys the first view.
    processor->selectHistoryBank (0);
    auto& v = build();
    EXPECT_EQ (v.bankNameLabel.getText(), "Night Drive");
    EXPECT_EQ (v.inputKeyboard.bank, night);
    EXPECT_EQ (v.outputKeyboard.bank, night);
}

TEST_F (MainViewTest, TriggerKeysNameTheChordAndTheArrowsTransposeIt)
{
    auto& v = build();
    // Nothing played yet: arrows, Reset and the favourite toggle do nothing.
    processor->selectHistoryBank (0);
    pump();
    // All four buttons are tried, Reset included, to check that none of them picks a chord when
    // nothing has been triggered.
    for (auto* button :
         std::vector<juce::Button*> { &v.transposeRight, &v.transposeLeft, &v.resetButton, &v.favoriteButton })
        click (*button);
    EXPECT_EQ (night->chords[0].transpose.load(), 0);
    EXPECT_FALSE (night->chords[0].favorited);
    EXPECT_EQ (v.transposeChordLabel.getText(), "");

    // Key 60 triggers Am7 in Night Drive. The output label shows the sounding chord and the
    // transpose label shows the last chord played.
    playOut ({ noteOn (60) });
    EXPECT_EQ (v.outputChordLabel.getText(), "Am7");
    EXPECT_EQ (v.transposeChordLabel.getText(), "Am7");
    EXPECT_EQ (v.favoriteButton.getButtonText(), "Favorite chord");

    // Release clears only the output label; the transpose label keeps Am7, so the chord can still
    // be transposed after the keys are up.
    playOut ({ noteOff (60) });
    EXPECT_EQ (v.outputChordLabel.getText(), "");
    EXPECT_EQ (v.transposeChordLabel.getText(), "Am7");

    // Three steps right and one left leave +2.
    click (v.transposeRight);
    click (v.transposeRight);
    click (v.transposeRight);
    click (v.transposeLeft);
    EXPECT_EQ (v.transposeChordLabel.getText(), "Am7 (+2)");
    // textWidth is the measured width of the text at height 19, while the label's bounds stay
    // fixed at 150 wide.
    EXPECT_EQ (v.transposeChordLabel.textWidth, widthAt (19, "Am7 (+2)"));
    EXPECT_EQ (v.transposeChordLabel.getBounds(), juce::Rectangle<int> (450, 330, 150, 20));

    // The next strike of the chord sounds two semitones up.
    const auto out = playOut ({ noteOn (60) });
    // Am7's notes 57, 60, 64 and 67, each raised by two, give 59, 62, 66 and 69.
    for (int note : { 59, 62, 66, 69 })
        EXPECT_NE (std::find (out.begin(), out.end(), on (note)), out.end()) << note;
    playOut ({ noteOff (60) });

    app().state.dirty = false;
    // Five steps left from +2 give -3.
    for (int i = 0; i < 5; ++i)
        click (v.transposeLeft);
    EXPECT_EQ (v.transposeChordLabel.getText(), "Am7 (-3)");
    click (v.resetButton);
    EXPECT_EQ (v.transposeChordLabel.getText(), "Am7");
    EXPECT_FALSE (app().state.dirty); // transposes are never saved

    // The limits of a signed byte hold.
    night->chords[0].transpose = 127;
    // Writing the atomic directly puts the chord at the top of the range, so one more step right
    // must be refused and not wrap to -128.
    click (v.transposeRight);
    EXPECT_EQ (night->chords[0].transpose.load(), 127);
    EXPECT_EQ (v.transposeChordLabel.getText(), "Am7 (+127)");
    // The same holds at the bottom: -128 refuses a further step left.
    night->chords[0].transpose = -128;
    click (v.transposeLeft);
    EXPECT_EQ (night->chords[0].transpose.load(), -128);
    EXPECT_EQ (v.transposeChordLabel.getText(), "Am7 (-128)");
    // Reset returns the chord to 0 before the next part.
    click (v.resetButton);

    // An unmapped key keeps the labels, but the arrows now have no chord to act on.
    playOut ({ noteOn (70) });
    // Key 70 has no chord in Night Drive, so the last trigger key now maps to nothing.
    playOut ({ noteOff (70) });
    EXPECT_EQ (v.transposeChordLabel.getText(), "Am7");
    // A step right then changes neither chord 0's transpose nor the label.
    click (v.transposeRight);
    EXPECT_EQ (night->chords[0].transpose.load(), 0);
    EXPECT_EQ (v.transposeChordLabel.getText(), "Am7");
}

TEST_F (MainViewTest, ABankChangeClearsTheChordAndTheArrowsActOnTheNewBank)
{
    auto& v = build();
    processor->selectHistoryBank (0);
    pump();
    playOut ({ noteOn (60), noteOff (60) });
    ASSERT_EQ (v.transposeChordLabel.getText(), "Am7");
    // A visible error is put in the chord editor so the bank change can be seen clearing it.
    v.modifyChords.getErrorLabel().setText ("Generation failed", juce::dontSendNotification);
    v.modifyChords.getErrorLabel().setVisible (true);

    // Selecting the second history bank must forget the chord, clear and hide the error, and hand
    // Dawn to both keyboards.
    processor->selectHistoryBank (1);
    pump();
    EXPECT_EQ (v.bankNameLabel.getText(), "Dawn");
    EXPECT_EQ (v.transposeChordLabel.getText(), "");
    EXPECT_EQ (v.modifyChords.getErrorLabel().getText(), "");
    EXPECT_FALSE (v.modifyChords.getErrorLabel().isVisible());
    EXPECT_EQ (v.inputKeyboard.bank, dawn);
    EXPECT_EQ (v.outputKeyboard.bank, dawn);

    // Nothing selected on the new bank: the favourite toggle does nothing.
    click (v.favoriteButton);
    EXPECT_FALSE (dawn->chords[0].favorited);
    EXPECT_FALSE (night->chords[0].favorited);

    // The engine's last trigger key (60) now holds Cmaj7.
    play(); // lets the engine take the new bank
    // One step right reaches Cmaj7 in Dawn, not Am7 in Night Drive. The label takes the new
    // chord's name even though the key was never struck on this bank.
    click (v.transposeRight);
    EXPECT_EQ (v.transposeChordLabel.getText(), "Cmaj7 (+1)");
    EXPECT_EQ (dawn->chords[0].transpose.load(), 1);
    EXPECT_EQ (night->chords[0].transpose.load(), 0);
}

TEST_F (MainViewTest, AFavouriteOfAHistoryBankIsSavedWithIt)
{
    auto& v = build();
    processor->selectHistoryBank (0);
    pump();
    // Key 61 is Dm9, chords[1]. It is struck and released in one block, so the chord is selected
    // but no longer sounding when the button is pressed.
    playOut ({ noteOn (61), noteOff (61) });
    ASSERT_EQ (v.outputChordLabel.getText(), ""); // released
    app().state.dirty = false;

    // Favouriting marks the state dirty, unlike transposing, and sets the button's active property
    // along with its text.
    click (v.favoriteButton);
    EXPECT_TRUE (night->chords[1].favorited);
    EXPECT_TRUE (app().state.dirty);
    EXPECT_EQ (v.favoriteButton.getButtonText(), "Unfavorite chord");
    EXPECT_TRUE ((bool) v.favoriteButton.getProperties()["active"]);

    // What data.json would hold: Dm9 favourited, Am7 not.
    const auto saved = juce::JSON::parse (app().state.toText());
    const auto chords = saved["chordBankHistory"][0]["chords"]["chords"];
    ASSERT_TRUE (chords.isArray()) << app().state.toText();
    EXPECT_FALSE ((bool) chords[0]["favorited"]);
    EXPECT_TRUE ((bool) chords[1]["favorited"]);

    // A second click clears the favourite and restores both the text and the property.
    click (v.favoriteButton);
    EXPECT_FALSE (night->chords[1].favorited);
    EXPECT_EQ (v.favoriteButton.getButtonText(), "Favorite chord");
    EXPECT_FALSE ((bool) v.favoriteButton.getProperties()["active"]);
}

// Needs the engine to release exactly the notes it struck when a held chord is transposed.
TEST_F (MainViewTest, TransposingAHeldChordLeavesNoNoteSounding)
{
    auto& v = build();
    processor->selectHistoryBank (0);
    pump();

    // Am7 is struck and held, two transposes happen while it sounds, and then the key is released.
    auto all = playOut ({ noteOn (60) });
    click (v.transposeRight);
    click (v.transposeRight);
    for (auto& m : playOut ({ noteOff (60) }))
        all.push_back (m);

    // Counts net note-ons per note across all output, reading each message back from its text as
    // space-separated hex bytes.
    std::map<int, int> sounding;
    for (const auto& m : all)
    {
        const auto bytes = juce::StringArray::fromTokens (juce::String (m), " ", "");
        const int status = bytes[0].getHexValue32() & 0xF0;
        const int note = bytes[1].getHexValue32();
        // A note-on with velocity 0 counts as a note-off, as MIDI allows, so both 0x80 and a
        // zero-velocity 0x90 decrement the count.
        if (status == 0x90 && bytes[2].getHexValue32() > 0)
            ++sounding[note];
        else if (status == 0x80 || status == 0x90)
            --sounding[note];
    }
    // A non-zero count means a note was started and never stopped, or stopped more often than
    // started.
    for (const auto& [note, count] : sounding)
        EXPECT_EQ (count, 0) << "note " << note << " left sounding";
    // The engine's own counters for Am7's untransposed notes must also be back at zero.
    for (int note : { 57, 60, 64, 67 })
        EXPECT_EQ (processor->midiManager.getSoundingCount ((juce::uint8) note), 0) << note;
}

//==================================================================================================
// Buttons, popups and the settings menu

TEST_F (MainViewTest, ButtonsOpenTheirPopupsOverTheWholeView)
{
    auto& v = build();
    // The library button adds the overlay as the view's topmost child, covering the full 830 by
    // 733.
    click (v.chordLibraryButton);
    EXPECT_EQ (v.overlay.getParentComponent(), &v);
    EXPECT_EQ (v.overlay.getBounds(), juce::Rectangle<int> (0, 0, 830, 733));
    EXPECT_EQ (v.getChildComponent (v.getNumChildComponents() - 1), &v.overlay);
    // Calling onClose directly removes the overlay again.
    v.overlay.onClose();
    EXPECT_EQ (v.overlay.getParentComponent(), nullptr);

    for (bool value : { false, true })
    {
        // needMoreCredits is sent with both values, and either one opens the overlay.
        app().needMoreCredits.send (value);
        EXPECT_EQ (v.overlay.getParentComponent(), &v) << value;
        v.overlay.onClose();
    }
}

TEST_F (MainViewTest, ANewerVersionShowsTheButtonAndThePopupOnlyOnce)
{
    {
        auto& v = build();
        EXPECT_EQ (v.updateButton.getParentComponent(), nullptr);
        // The signal adds the button, 22 pixels wider than its text, but opens no popup; only
        // clicking the button opens it.
        app().updateAvailable.send ("9.9.9", false);
        EXPECT_EQ (v.updateButton.getParentComponent(), &v);
        EXPECT_EQ (v.updateButton.getBounds(),
                   juce::Rectangle<int> (160, 19, widthAt (19, "Update Available") + 22, 28));
        EXPECT_EQ (v.overlay.getParentComponent(), nullptr);
        click (v.updateButton);
        EXPECT_EQ (v.overlay.getParentComponent(), &v);
    }

    // A latestVersion set before construction makes the first view show both the button and the
    // popup. It also records updateHasNagged in the state, which marks the state dirty.
    app().latestVersion = "1.5.0";
    auto& first = build();
    EXPECT_EQ (first.updateButton.getParentComponent(), &first);
    EXPECT_EQ (first.overlay.getParentComponent(), &first);
    EXPECT_EQ (first.overlay.getBounds(), juce::Rectangle<int> (0, 0, 830, 733));
    EXPECT_TRUE (app().state.updateHasNagged);
    EXPECT_TRUE (app().state.dirty);

    // The second view finds updateHasNagged already set and shows only the button, so the popup
    // appears once for the stored state.
    auto& second = build();
    EXPECT_EQ (second.updateButton.getParentComponent(), &second);
    EXPECT_EQ (second.overlay.getParentComponent(), nullptr);
}

TEST_F (MainViewTest, SettingsMenuHoldsItsItemsInOrder)
{
    auto& v = build();
    // The menu is only built and inspected, never shown.
    auto menu = v.buildSettingsMenu();

    struct Row
    {
        int id;
        juce::String text;
        bool enabled;
        bool separator;
    };
    // The username and version rows are disabled, the separator has id 0, and the language row has
    // id 0 and carries the submenu.
    const std::vector<Row> expected {
        { 1, "Account", true, false },
        { 2, "Buy more credits", true, false },
        { 3, "Dorv Discord", true, false },
        { 4, "Feedback", true, false },
        { 5, "Support", true, false },
        { 6, "User Manual", true, false },
        { 7, "Logout", true, false },
        { 8, "mara.lind", false, false },
        { 0, "", true, true },
        { 9, "Version 1.4.2", false, false },
        { 0, "Language", true, false },
    };
    std::vector<Row> found;
    const juce::PopupMenu* languages = nullptr;
    // The iterator walks only the top level here, so the language submenu is kept aside and walked
    // separately.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        found.push_back ({ item.itemID, item.text, item.isEnabled, item.isSeparator });
        if (item.subMenu != nullptr)
            languages = item.subMenu.get();
    }
    ASSERT_EQ (found.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ (found[i].id, expected[i].id) << i;
        EXPECT_EQ (found[i].text, expected[i].text) << i;
        EXPECT_EQ (found[i].enabled, expected[i].enabled) << i;
        EXPECT_EQ (found[i].separator, expected[i].separator) << i;
    }

    ASSERT_NE (languages, nullptr);
    // The ten languages must appear in this code order with ids from 100 upward, each labelled
    // with its display name. None is ticked, even though en is the current language.
    const juce::StringArray codes { "en", "es", "pt", "de", "hi", "kr", "jp", "fr", "it", "ru" };
    int row = 0;
    for (juce::PopupMenu::MenuItemIterator it (*languages); it.next(); ++row)
    {
        const auto& item = it.getItem();
        ASSERT_LT (row, 10);
        EXPECT_EQ (item.itemID, 100 + row);
        EXPECT_EQ (vexlo::languages[(size_t) row].code, codes[row]);
        EXPECT_EQ (item.text, vexlo::languages[(size_t) row].displayName);
        EXPECT_TRUE (item.isEnabled);
        EXPECT_FALSE (item.isTicked);
    }
    // Exactly ten rows, no more.
    EXPECT_EQ (row, 10);
}

TEST_F (MainViewTest, MenuLinksOpenTheBrowserWithTheAddressAsOneArgument)
{
    // A stand-in xdg-open first on PATH records how it was called.
    const auto bin = home.folder.getChildFile ("bin");
    bin.createDirectory();
    const auto record = home.folder.getChildFile ("opened.txt");
    const auto opener = bin.getChildFile ("xdg-open");
    // The script appends the argument count and the first argument, separated by a bar, so an
    // address split into words would show a count above 1.
    ASSERT_TRUE (opener.replaceWithText (
        "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> '" + record.getFullPathName() + "'\n", false, false, "\n"));
    ASSERT_TRUE (opener.setExecutePermission (true));
    const auto path = bin.getFullPathName() + ":" + juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin:/bin");
    // The site and invite addresses come from these variables, and the expected links below are
    // built on them.
    ScopedEnv pathEnv ("PATH", path.toRawUTF8());
    ScopedEnv siteEnv ("VEXLO_WEB_SITE_URL", "https://web.example.test");
    ScopedEnv inviteEnv ("VEXLO_COMMUNITY_INVITE_URL", "https://chat.example.test/invite/x7");

    auto& v = build();
    int logouts = 0;
    v.onLogout = [&] { ++logouts; };

    // Ids 0, 8 and 9 open nothing and id 7 is held back. Ids 1 to 6 open links in menu order, with
    // 4 and 5 both opening the contact page.
    for (int id : { 0, 1, 2, 3, 4, 5, 6, 8, 9 })
        v.handleMenuResult (id);
    // An address a shell would split or run stays one argument; other schemes open nothing.
    MainComponent::openLink (juce::URL ("https://web.example.test/a;touch%20x"));
    // The file: address must not reach the opener, so only the https address adds a seventh line.
    MainComponent::openLink (juce::URL ("file:///etc/passwd"));

    const juce::StringArray expected {
        "1|https://web.example.test/login",      "1|https://web.example.test/vexlo#plans",
        "1|https://chat.example.test/invite/x7", "1|https://web.example.test/contact",
        "1|https://web.example.test/contact",    "1|https://web.example.test/vexlo-manual.pdf",
        "1|https://web.example.test/a;touch%20x"
    };
    juce::StringArray lines;
    // The opener runs in separate processes, so the file is polled for up to about two seconds
    // (200 tries of 10 ms) until seven lines are present.
    for (int i = 0; i < 200 && lines.size() < expected.size(); ++i)
    {
        juce::Thread::sleep (10);
        lines = juce::StringArray::fromLines (record.loadFileAsString().trimEnd());
    }
    juce::Thread::sleep (100); // anything more would arrive now
    lines = juce::StringArray::fromLines (record.loadFileAsString().trimEnd());
    // Launches may finish in any order, so both lists are sorted before they are compared.
    lines.sort (false);
    auto sortedExpected = expected;
    sortedExpected.sort (false);
    EXPECT_EQ (lines.joinIntoString ("\n"), sortedExpected.joinIntoString ("\n"));
    // No link id reached onLogout; only id 7 does.
    EXPECT_EQ (logouts, 0);

    v.handleMenuResult (7);
    EXPECT_EQ (logouts, 1);
}

TEST_F (MainViewTest, ALanguageChoiceRepaintsButKeepsTheCaptions)
{
    auto& v = build();
    const auto callback = v.makeMenuCallback();
    // 104 is the fifth language, hi in the code list. Captions and the settings button keep their
    // English text in the open view.
    callback (104);
    EXPECT_EQ (app().state.lang, "hi");
    EXPECT_EQ (v.levelLabel.getText(), "Level");
    EXPECT_EQ (v.settingsButton.getButtonText(), "Settings");

    // The next menu speaks the new language.
    {
        auto menu = v.buildSettingsMenu();
        juce::PopupMenu::MenuItemIterator it (menu);
        ASSERT_TRUE (it.next());
        // The expected first item is the Hindi translation of Account, built from the language's
        // embedded translation data.
        const juce::LocalisedStrings hindi (
            juce::String::fromUTF8 (vexlo::languages[4].translationData, vexlo::languages[4].translationSize), true);
        EXPECT_NE (it.getItem().text, "Account");
        EXPECT_EQ (it.getItem().text, hindi.translate ("Account"));
    }

    // A menu answered after its view has gone changes nothing.
    view.reset();
    // The callback was made before the reset, so it must notice that its view is gone and ignore
    // 103.
    callback (103);
    EXPECT_EQ (app().state.lang, "hi");
}

// Runs only under a display (the `window` test runs it in Xvfb with a window manager).
class WindowMainView : public MainViewTest
{
};

TEST_F (WindowMainView, ALanguageChoiceRepaintsTheWholeView)
{
    // Skipped when DISPLAY is empty, because the view has to go on the desktop.
    if (juce::String (std::getenv ("DISPLAY")).isEmpty())
        GTEST_SKIP() << "no display";

    // A child that counts the paints reaching it, lying over an area no control of the view covers.
    struct PaintCounter final : juce::Component
    {
        void paint (juce::Graphics&) override { ++paints; }
        int paints = 0;
    };
    // The counter ignores the mouse, so it takes no clicks from the view.
    PaintCounter counter;
    counter.setInterceptsMouseClicks (false, false);

    auto& v = build();
    v.addAndMakeVisible (counter);
    // Added after build, so it lies above the view's other children, in a strip at x 300 along the
    // top edge.
    counter.setBounds (300, 0, 20, 10);
    v.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    v.setVisible (true);
    // The long pump lets the window appear and finish its first paints before counting starts.
    pump (300);

    counter.paints = 0;
    pump (200);
    EXPECT_EQ (counter.paints, 0); // a quiet view paints nothing

    // 101 is es. The whole view, including the uncovered strip, must be repainted, while the
    // caption still reads Level.
    v.makeMenuCallback() (101);
    pump (300);
    EXPECT_EQ (app().state.lang, "es");
    EXPECT_GT (counter.paints, 0);
    EXPECT_EQ (v.levelLabel.getText(), "Level");
    v.removeFromDesktop();
}

//==================================================================================================
// A picture for a person to compare with the layout table.

TEST_F (MainViewTest, PictureWithABankSelectedAndAChordHeld)
{
    auto& v = build();
    processor->selectHistoryBank (0);
    pump();
    playOut ({ noteOn (60) });
    ASSERT_EQ (v.outputChordLabel.getText(), "Am7");

    // A snapshot at scale 1, so pixel coordinates match component coordinates and the image is 830
    // wide.
    const auto image = v.createComponentSnapshot (v.getLocalBounds(), true, 1.0f);
    ASSERT_EQ (image.getWidth(), 830);

    // An earlier picture is deleted first, so a failed write cannot leave an old image that looks
    // current.
    const auto dir = juce::File (VEXLO_TEST_IMAGE_DIR);
    dir.createDirectory();
    const auto file = dir.getChildFile ("main-view.png");
    file.deleteFile();
    {
        juce::FileOutputStream stream (file);
        // The stream closes at the end of this block, before the pixels are checked.
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, stream));
    }

    // Background black; the held trigger key and the chord's sounding notes lit blue.
    EXPECT_EQ (image.getPixelAt (5, 60).getARGB(), 0xFF000000u);
    // Samples each key three quarters of the way down its rectangle and adds the keyboard's
    // position to get view coordinates.
    auto keyCentre = [] (const CustomMidiKeyboardComponent& keyboard, int note)
    {
        const auto r = keyboard.getRectangleForKey (note);
        return keyboard.getPosition() +
               juce::Point<int> ((int) r.getCentreX(), (int) (r.getY() + r.getHeight() * 0.75f));
    };
    // The held trigger key is lit and carries the pale highlight of the last chord played.
    const auto held = keyCentre (v.inputKeyboard, 60);
    const auto heldColour = image.getPixelAt (held.x, held.y);
    // The expected colour is the lit-key colour with the translucent highlight drawn over it,
    // allowing two levels per channel for blending rounding.
    const auto expectedHeld = juce::Colour (0xFF426BFF).overlaidWith (juce::Colour (0xE6A9C1FF));
    EXPECT_NEAR (heldColour.getRed(), expectedHeld.getRed(), 2) << held.toString();
    EXPECT_NEAR (heldColour.getGreen(), expectedHeld.getGreen(), 2);
    EXPECT_NEAR (heldColour.getBlue(), expectedHeld.getBlue(), 2);
    // Each of Am7's sounding notes on the output keyboard must show the plain lit colour exactly.
    for (int note : { 57, 60, 64, 67 })
    {
        const auto p = keyCentre (v.outputKeyboard, note);
        EXPECT_EQ (image.getPixelAt (p.x, p.y).getARGB(), 0xFF426BFFu) << note;
    }
    // The chord is released so no note is left held when the fixture tears down.
    playOut ({ noteOff (60) });
}
} // namespace
