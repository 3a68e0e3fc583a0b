// The main view's two keyboards: how each key is drawn (checked on rendered images), the engine's
// key and note changes lighting them, the highlight of the last chord key, and a click on the
// input keyboard going through the engine to the output keyboard.
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "support/MidiBytes.h"
#include "support/TestChords.h"
#include "ui/CustomMidiKeyboardComponent.h"
#include "ui/Keyboard1Listener.h"
#include "ui/Keyboard2Listener.h"
#include "ui/UiTestSupport.h"

#include <set>

namespace
{
using namespace vexlo::test::ui;
using vexlo::test::makeChord;
using vexlo::testing::blockOf;
using vexlo::testing::noteOff;
using vexlo::testing::noteOn;
using vexlo::testing::off;
using vexlo::testing::on;

const juce::Colour white { 0xFFFFFFFF };
const juce::Colour black { 0xFF000000 };
const juce::Colour blue { 0xFF426BFF };
const juce::Colour yellow { 0xFFF9CC04 };
// The pale highlight is translucent: what shows is the highlight over the white face.
const juce::Colour highlightOnWhite = white.overlaidWith (juce::Colour (0xE6A9C1FF));
const juce::Colour highlightOnBlack = black.overlaidWith (juce::Colour (0xE6A9C1FF));

// The main view's keyboard size and first key.
constexpr int keyboardWidth = 760;
constexpr int keyboardHeight = 60;
constexpr int lowestKey = 23;

// C3 (60) plain, D3 (62) favourite, C#3 (61) favourite, D#3 (63) plain, E3 (64) holds the index
// one past the last chord, F3 (65) and the keys above map nothing.
std::shared_ptr<vexlo::ChordBank> markedBank()
{
    auto bank = std::make_shared<vexlo::ChordBank>();
    bank->sessionId = "s-1";
    bank->chords = { makeChord ("C", { 60, 64, 67 }), makeChord ("Dm", { 62, 65, 69 }, true),
                     makeChord ("C#", { 61, 65, 68 }, true), makeChord ("D#", { 63, 67, 70 }) };
    bank->triggerMap.fill (-1);
    bank->triggerMap[60] = 0;
    bank->triggerMap[62] = 1;
    bank->triggerMap[61] = 2;
    bank->triggerMap[63] = 3;
    bank->triggerMap[64] = (int) bank->chords.size();
    return bank;
}

class Keyboards : public ::testing::Test, public ProcessorFixture
{
protected:
    void SetUp() override
    {
        bank = markedBank();
        auto& history = VexloApp::getInstance().state.chordBankHistory;
        history.push_back (historyEntry (bank));
        processor->selectLatestBank();

        processor->keyboard1State.addListener (&listener1);
        processor->keyboard2State.addListener (&listener2);

        for (auto* keyboard : { &output, &input })
        {
            keyboard->setBounds (0, 0, keyboardWidth, keyboardHeight);
            keyboard->setLowestVisibleKey (lowestKey);
            keyboard->setBank (bank);
            // JUCE finds the key under the mouse only on a visible keyboard.
            keyboard->setVisible (true);
        }
        output.hideChordMarkers = true;
        output.mouseEnabled = false;
    }

    void TearDown() override
    {
        processor->keyboard1State.removeListener (&listener1);
        processor->keyboard2State.removeListener (&listener2);
    }

    // Where to look on a key: a white key's lower face (below the black keys, above its bar), its
    // bar, or a black key's face and bar. C keys are looked at left of their label.
    static juce::Point<int> face (juce::MidiKeyboardComponent& k, int note)
    {
        const auto r = k.getRectangleForKey (note);
        if (juce::MidiMessage::isMidiNoteBlack (note))
            return { juce::roundToInt (r.getCentreX()), juce::roundToInt (r.getY() + 0.35f * r.getHeight()) };
        if (note % 12 == 0)
            return { juce::roundToInt (r.getX() + 3.0f), juce::roundToInt (r.getY() + 35.0f) };
        return { juce::roundToInt (r.getCentreX()), juce::roundToInt (r.getY() + 47.0f) };
    }

    static juce::Point<int> bar (juce::MidiKeyboardComponent& k, int note)
    {
        const auto r = k.getRectangleForKey (note);
        const auto bottom = juce::MidiMessage::isMidiNoteBlack (note) ? r.getY() + 0.9f * r.getHeight() : r.getBottom();
        return { juce::roundToInt (r.getCentreX()), (int) std::floor (bottom) - 4 };
    }

    static juce::Colour at (const juce::Image& image, juce::Point<int> p) { return image.getPixelAt (p.x, p.y); }

    // Dark pixels in the label band of a white key (where the C labels stand).
    static int darkPixelsInLabel (juce::MidiKeyboardComponent& k, const juce::Image& image, int note)
    {
        const auto r = k.getRectangleForKey (note).getSmallestIntegerContainer();
        int dark = 0;
        for (int y = r.getY() + 38; y < r.getBottom() - 8; ++y)
            for (int x = r.getX() + 2; x < r.getRight() - 2; ++x)
                if (image.getPixelAt (x, y).getBrightness() < 0.4f)
                    ++dark;
        return dark;
    }

    std::shared_ptr<vexlo::ChordBank> bank;
    Keyboard1Listener listener1;
    Keyboard2Listener listener2 { *processor };
    CustomMidiKeyboardComponent output { processor->keyboard1State, juce::KeyboardComponentBase::horizontalKeyboard,
                                         *processor, false };
    CustomMidiKeyboardComponent input { processor->keyboard2State, juce::KeyboardComponentBase::horizontalKeyboard,
                                        *processor, true };
};

TEST_F (Keyboards, KeysAreDrawnByTheirState)
{
    // 67 and 61 down in the key state (favourite 61 then shows no bar); 69 and 70 lit by the engine.
    processor->keyboard2State.noteOn (1, 67, 1.0f);
    processor->keyboard2State.noteOn (1, 61, 1.0f);
    input.litNotes[69] = true;
    input.litNotes[70] = true;
    input.highlightNote = 62;

    const auto image = snapshot (input);
    writePng (image, "keyboard-input-states");

    struct Case
    {
        const char* what;
        juce::Point<int> where;
        juce::Colour expected;
    };
    const Case cases[] {
        { "plain white key face", face (input, 65), white },
        { "unmapped key has no bar", bar (input, 65), white },
        { "chord on C3: blue bar", bar (input, 60), blue },
        { "favourite on D3: yellow bar", bar (input, 62), yellow },
        { "highlighted D3: pale face", face (input, 62), highlightOnWhite },
        { "chord C3 not highlighted", face (input, 60), white },
        { "plain black key face", face (input, 66), black },
        { "black key D#3: blue bar", bar (input, 63), blue },
        { "favourite black key down: blue face", face (input, 61), blue },
        { "favourite black key down: no bar", bar (input, 61), blue },
        { "index past the last chord: no bar", bar (input, 64), white },
        { "white key down: blue face", face (input, 67), blue },
        { "white key down: blue to its bottom", bar (input, 67), blue },
        { "lit white key", face (input, 69), blue },
        { "lit black key", face (input, 70), blue },
        // Black keys are drawn 0.9 of JUCE's black-key length: the white faces show below them.
        { "below a shortened black key",
          { face (input, 66).x, juce::roundToInt (input.getRectangleForKey (66).getY() +
                                                  0.95f * input.getRectangleForKey (66).getHeight()) },
          white },
    };

    for (const auto& c : cases)
        EXPECT_TRUE (near (at (image, c.where), c.expected))
            << c.what << ": " << hexOf (at (image, c.where)) << " at " << c.where.toString();

    // Every white key keeps a black separator on its left edge, lit or not.
    for (int note : { 65, 67, 69 })
    {
        const auto r = input.getRectangleForKey (note);
        EXPECT_TRUE (near (image.getPixelAt ((int) std::floor (r.getX()), face (input, note).y), black)) << note;
    }
}

TEST_F (Keyboards, HighlightOfADarkKeyAndOfAKeyThatIsDown)
{
    input.highlightNote = 63;
    auto image = snapshot (input);
    EXPECT_TRUE (near (at (image, face (input, 63)), highlightOnBlack)) << hexOf (at (image, face (input, 63)));

    // A key that is down shows neither highlight nor bar.
    processor->keyboard2State.noteOn (1, 63, 1.0f);
    image = snapshot (input);
    EXPECT_TRUE (near (at (image, face (input, 63)), blue));
    EXPECT_TRUE (near (at (image, bar (input, 63)), blue));
}

TEST_F (Keyboards, OutputKeyboardDrawsNoMarkers)
{
    output.highlightNote = 62;
    output.litNotes[64] = true;
    const auto image = snapshot (output);
    writePng (image, "keyboard-output");

    EXPECT_TRUE (near (at (image, bar (output, 60)), white));
    EXPECT_TRUE (near (at (image, bar (output, 62)), white));
    EXPECT_TRUE (near (at (image, face (output, 62)), white));
    EXPECT_TRUE (near (at (image, bar (output, 63)), black));
    EXPECT_TRUE (near (at (image, face (output, 64)), blue));
}

TEST_F (Keyboards, CLabelsDownToTheLowestKeys)
{
    struct Case
    {
        int note;
        const char* label;
    };
    for (const auto& c : std::initializer_list<Case> { { 0, "-2" },
                                                       { 12, "-1" },
                                                       { 24, "C0" },
                                                       { 60, "C3" },
                                                       { 120, "C8" },
                                                       { 61, "" },
                                                       { 62, "" },
                                                       { 127, "" } })
        EXPECT_EQ (CustomMidiKeyboardComponent::labelForNote (c.note), c.label) << c.note;

    input.setLowestVisibleKey (0);
    const auto image = snapshot (input);
    writePng (image, "keyboard-lowest-keys");

    // Labels stand on the C keys only, and the three lowest differ from each other.
    for (int note : { 0, 12, 24 })
        EXPECT_GT (darkPixelsInLabel (input, image, note), 2) << note;
    for (int note : { 2, 14, 26 })
        EXPECT_EQ (darkPixelsInLabel (input, image, note), 0) << note;

    auto labelBand = [&] (int note)
    {
        const auto r = input.getRectangleForKey (note).getSmallestIntegerContainer();
        return image.getClippedImage (r.withTrimmedTop (38).withTrimmedBottom (8)).createCopy();
    };
    auto differ = [] (const juce::Image& a, const juce::Image& b)
    {
        int count = 0;
        for (int y = 0; y < juce::jmin (a.getHeight(), b.getHeight()); ++y)
            for (int x = 0; x < juce::jmin (a.getWidth(), b.getWidth()); ++x)
                if (!near (a.getPixelAt (x, y), b.getPixelAt (x, y), 60))
                    ++count;
        return count;
    };
    EXPECT_GT (differ (labelBand (0), labelBand (12)), 3);
    EXPECT_GT (differ (labelBand (12), labelBand (24)), 3);
}

TEST_F (Keyboards, ChordCutByABankChangeGoesDarkWithTheEnginesNoteOffs)
{
    play ({ noteOn (62) });
    ASSERT_TRUE (pumpFor ([&] { return output.litNotes[62] && output.litNotes[65] && output.litNotes[69]; }));

    auto other = std::make_shared<vexlo::ChordBank>();
    other->chords = { makeChord ("E", { 64, 68, 71 }) };
    other->triggerMap.fill (-1);
    other->triggerMap[60] = 0;
    VexloApp::getInstance().state.chordBankHistory.push_back (historyEntry (other));
    processor->selectLatestBank();
    play();

    ASSERT_TRUE (pumpFor ([&] { return !output.litNotes[62] && !output.litNotes[65] && !output.litNotes[69]; }));
    const auto image = snapshot (output);
    for (int note : { 62, 65 })
        EXPECT_TRUE (near (at (image, face (output, note)), white)) << note;
    EXPECT_TRUE (near (at (image, face (output, 69)), white));
}

TEST_F (Keyboards, HighlightFollowsTheLastChordKeyOnly)
{
    struct Step
    {
        const char* what;
        std::vector<std::vector<juce::uint8>> messages;
        std::optional<juce::uint8> highlight;
        std::vector<int> lit;
    };
    const std::vector<Step> steps {
        { "chord key down", { noteOn (62) }, 62, { 62 } },
        { "released: the highlight stays", { noteOff (62) }, 62, {} },
        { "unmapped key: lit, no highlight", { noteOn (66) }, 62, { 66 } },
        { "index past the last chord counts as none", { noteOn (64) }, 62, { 64, 66 } },
        { "their releases", { noteOff (66), noteOff (64) }, 62, {} },
        { "black chord key", { noteOn (61) }, 61, { 61 } },
        // Both deliveries read the engine's last trigger key when they run: the later key.
        { "two chord keys in one block", { noteOn (60), noteOn (63) }, 63, { 60, 61, 63 } },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        vexlo::testing::runBlock (*processor, step.messages, 441);
        pump (30);

        EXPECT_EQ (input.highlightNote, step.highlight);
        for (int note = 0; note < 128; ++note)
            EXPECT_EQ (input.litNotes[(size_t) note],
                       std::find (step.lit.begin(), step.lit.end(), note) != step.lit.end())
                << note;
    }

    // Without a bank on the keyboard, a chord key of the engine's bank leaves the highlight alone.
    input.setBank (nullptr);
    play ({ noteOn (62) });
    pump (30);
    EXPECT_EQ (input.highlightNote, std::optional<juce::uint8> (63));
    EXPECT_TRUE (input.litNotes[62]);

    // The output keyboard follows notes, not trigger keys, and never highlights.
    EXPECT_FALSE (output.highlightNote.has_value());
}
// The two keyboards in a window of their own, clicked through the window as the system would: JUCE
// finds the key under the pointer only on a keyboard that is on the screen.
class WindowKeyboards : public Keyboards
{
protected:
    void SetUp() override
    {
        Keyboards::SetUp();
        const auto* display = std::getenv ("DISPLAY");
        if (display == nullptr || *display == 0)
            GTEST_SKIP() << "needs a display (tests/support/with-display)";

        window.setSize (keyboardWidth, 3 * keyboardHeight);
        window.addAndMakeVisible (output);
        window.addAndMakeVisible (input);
        output.setTopLeftPosition (0, 0);
        input.setTopLeftPosition (0, 2 * keyboardHeight);
        window.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        window.setVisible (true);
        pump (100);
        ASSERT_NE (window.getPeer(), nullptr);
    }

    void TearDown() override
    {
        window.removeFromDesktop();
        Keyboards::TearDown();
    }

    void mouse (juce::Component& keyboard, juce::Point<float> at, bool down)
    {
        const auto pos = window.getLocalPoint (&keyboard, at);
        window.getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, pos,
                                            down ? juce::ModifierKeys::leftButtonModifier : juce::ModifierKeys(),
                                            juce::MouseInputSource::defaultPressure,
                                            juce::MouseInputSource::defaultOrientation,
                                            juce::Time::currentTimeMillis());
    }

    void click (juce::Component& keyboard, juce::Point<float> at, bool down)
    {
        mouse (keyboard, at, false);
        mouse (keyboard, at, down);
    }

    juce::Component window;
};

TEST_F (WindowKeyboards, OutputKeyboardIgnoresPressesAndDrags)
{
    struct NoteOns final : juce::MidiKeyboardState::Listener
    {
        void handleNoteOn (juce::MidiKeyboardState*, int, int note, float) override { notes.push_back (note); }
        void handleNoteOff (juce::MidiKeyboardState*, int, int, float) override {}
        std::vector<int> notes;
    } seen;
    processor->keyboard1State.addListener (&seen);

    click (output, output.getRectangleForKey (62).getCentre(), true);
    mouse (output, output.getRectangleForKey (65).getCentre(), true);
    mouse (output, output.getRectangleForKey (65).getCentre(), false);
    processor->keyboard1State.removeListener (&seen);

    EXPECT_TRUE (seen.notes.empty());
    EXPECT_TRUE (processor->uiMidi.isEmpty());
}

TEST_F (WindowKeyboards, ClickOnTheInputKeyboardLightsTheChordOnTheOutputKeyboard)
{
    const auto key = input.getRectangleForKey (60);
    click (input, { key.getX() + 3.0f, key.getY() + 50.0f }, true);

    // The key state shows the key at once; the engine gets channel 1, velocity 102.
    EXPECT_TRUE (near (at (snapshot (input), face (input, 60)), blue));
    ASSERT_EQ (processor->uiMidi.size(), 1u);

    auto block = blockOf (play());
    EXPECT_EQ (block, (vexlo::testing::Block { on (60, 80), on (64, 80), on (67, 80) }));

    ASSERT_TRUE (pumpFor ([&] { return output.litNotes[60] && output.litNotes[64] && output.litNotes[67]; }));
    EXPECT_TRUE (input.litNotes[60]);
    EXPECT_EQ (input.highlightNote, std::optional<juce::uint8> (60));
    {
        const auto image = snapshot (output);
        writePng (image, "keyboard-roundtrip-output");
        for (int note : { 60, 64, 67 })
            EXPECT_TRUE (near (at (image, face (output, note)), blue)) << note;
        for (int note : { 62, 65, 69 })
            EXPECT_FALSE (near (at (image, face (output, note)), blue)) << note;
    }

    mouse (input, { key.getX() + 3.0f, key.getY() + 50.0f }, false);
    block = blockOf (play());
    EXPECT_EQ (block, (vexlo::testing::Block { off (60), off (64), off (67) }));

    ASSERT_TRUE (pumpFor ([&] { return !output.litNotes[60] && !output.litNotes[64] && !output.litNotes[67]; }));
    EXPECT_FALSE (input.litNotes[60]);
    {
        // Released: the output keys are dark again; the input key keeps its pale highlight.
        const auto outImage = snapshot (output);
        for (int note : { 60, 64, 67 })
            EXPECT_TRUE (near (at (outImage, face (output, note)), white)) << note;
        const auto inImage = snapshot (input);
        writePng (inImage, "keyboard-roundtrip-input-released");
        EXPECT_TRUE (near (at (inImage, face (input, 60)), highlightOnWhite)) << hexOf (at (inImage, face (input, 60)));
        EXPECT_TRUE (near (at (inImage, bar (input, 60)), blue));
    }
}

// An engine change paints its own key and the keys that overlap it, not the keyboard.
TEST_F (WindowKeyboards, AnEngineChangeRepaintsOnlyItsKey)
{
    class Counting final : public CustomMidiKeyboardComponent
    {
    public:
        using CustomMidiKeyboardComponent::CustomMidiKeyboardComponent;

        void drawWhiteNote (int note, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver,
                            juce::Colour line, juce::Colour text) override
        {
            count (note, g, area);
            CustomMidiKeyboardComponent::drawWhiteNote (note, g, area, isDown, isOver, line, text);
        }

        void drawBlackNote (int note, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver,
                            juce::Colour fill) override
        {
            count (note, g, area);
            CustomMidiKeyboardComponent::drawBlackNote (note, g, area, isDown, isOver, fill);
        }

        std::set<int> drawn;

    private:
        void count (int note, juce::Graphics& g, juce::Rectangle<float> area)
        {
            if (g.clipRegionIntersects (area.getSmallestIntegerContainer()))
                drawn.insert (note);
        }
    };

    Counting keyboard (processor->keyboard1State, juce::KeyboardComponentBase::horizontalKeyboard, *processor, false);
    keyboard.setBounds (0, keyboardHeight, keyboardWidth, keyboardHeight);
    keyboard.setLowestVisibleKey (lowestKey);
    window.addAndMakeVisible (keyboard);
    pump (200);

    // The window manager may expose the whole window at any time on a loaded machine (mapping,
    // raising, focus): wait until nothing is drawn for a while, and strike a key a second time
    // when a whole repaint came in between. A change that repaints more than its key does so on
    // every strike, so it still fails.
    const auto settle = [&]
    {
        for (int waited = 0; waited < 5000; waited += 300)
        {
            keyboard.drawn.clear();
            pump (300);
            if (keyboard.drawn.empty())
                return;
        }
    };

    for (const auto note : { 64, 66 })
    {
        std::set<int> drawn;
        for (int attempt = 0; attempt < 2; ++attempt)
        {
            settle();
            keyboard.drawn.clear();
            play ({ noteOn (note) }); // unmapped in this bank: the engine plays the key itself
            ASSERT_TRUE (pumpFor ([&] { return keyboard.litNotes[(size_t) note] && !keyboard.drawn.empty(); }));
            pump (100);
            drawn = keyboard.drawn;
            play ({ noteOff (note) });
            ASSERT_TRUE (pumpFor ([&] { return !keyboard.litNotes[(size_t) note]; }));
            if (drawn.size() <= 3u)
                break;
        }
        EXPECT_TRUE (drawn.count (note) == 1) << note;
        EXPECT_LE (drawn.size(), 3u) << note;
    }
    window.removeChildComponent (&keyboard);
}

TEST_F (WindowKeyboards, DragAcrossTheInputKeyboardMovesTheTriggerKey)
{
    const auto y = 50.0f;
    click (input, { input.getRectangleForKey (60).getX() + 3.0f, y }, true);
    mouse (input, { input.getRectangleForKey (62).getCentreX(), y }, true);
    mouse (input, { input.getRectangleForKey (62).getCentreX(), y }, false);

    vexlo::ShortMidiMessage m;
    std::vector<std::string> sent;
    while (processor->uiMidi.pop (m))
        sent.push_back (vexlo::testing::hex (m.bytes, m.size));
    EXPECT_EQ (sent, (std::vector<std::string> { "90 3C 66", "80 3C 00", "90 3E 66", "80 3E 00" }));
}
} // namespace
