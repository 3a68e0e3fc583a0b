// The interface's look: each rule of the look-and-feel drawn into an image and read back by pixel.

#include "engine/PluginProcessor.h"
#include "look/CustomLookAndFeel.h"
#include "look/EmbeddedTypeface.h"
#include "support/RenderSupport.h"
#include "ui/PluginEditor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

using uitest::backdrop;
using uitest::pixelIs;

namespace
{
const juce::Colour black { 0xFF000000 };
const juce::Colour white { 0xFFFFFFFF };
const juce::Colour yellow { 0xFFF9CC04 };
const juce::Colour blue { 0xFFA9C1FF };
const juce::Colour grey { 0xFF9F9F9F };
const juce::Colour dark { 0xFF4B4B4B };
const juce::Colour background { 0xFF1A1A1A };

struct LookAndFeelTest : ::testing::Test
{
    SharedLookAndFeel lookAndFeel;
};

// The text a text button should show, drawn independently of the look-and-feel: a flat fill (or
// the backdrop) with the text centred one pixel above the box's middle.
juce::Image referenceTextButton (int w, int h, std::optional<juce::Colour> fill, const juce::String& text,
                                 float fontHeight, juce::Colour textColour)
{
    auto image = uitest::blankImage (w, h);
    juce::Graphics g (image);
    if (fill)
        g.fillAll (*fill);
    g.setFont (juce::Font (fontHeight));
    g.setColour (textColour);
    g.drawText (text, juce::Rectangle<float> (0.0f, -1.0f, (float) w, (float) h), juce::Justification::centred, true);
    return image;
}

int countDifferentPixels (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    int different = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (uitest::distance (a.getPixelAt (x, y), b.getPixelAt (x, y)) > 1)
                ++different;
    return different;
}
} // namespace

TEST_F (LookAndFeelTest, TextButtonsFollowTheStyleTable)
{
    struct Case
    {
        const char* label;
        const char* componentID;
        const char* name;
        bool enabled;
        bool parentEnabled;
        std::optional<juce::Colour> ownButtonColour; // set on the button itself
        std::optional<juce::Colour> fill;            // none: the backdrop shows through
        float corner;                                // 0: square or no fill
        float fontHeight;
        juce::Colour textColour; // as drawn, before any disabled halving
    };

    const juce::Colour red { 0xFFD02020 };

    const Case cases[] = {
        { "unlisted id", "someButton", "", true, true, {}, yellow, 16, 19, black },
        { "own button colour", "someButton", "", true, true, red, red, 16, 19, black },
        { "login", "loginButton", "", true, true, {}, yellow, 25, 24, black },
        { "login disabled", "loginButton", "", false, true, {}, yellow, 25, 24, black },
        { "login in a disabled parent", "loginButton", "", true, false, {}, yellow, 25, 24, black },
        { "yes", "yesButton", "", true, true, {}, yellow, 20, 19, black },
        { "dismiss keeps its grey", "dismissButton", "", true, true, red, dark, 20, 19, white },
        { "start session", "startSession", "", true, true, {}, black, 16, 19, white },
        { "buy now", "packButton", "buyNowButton", true, true, {}, background, 14, 19, yellow },
        { "purchased", "packButton", "purchasedButton", true, true, {}, {}, 14, 19, grey },
        // The fill's tests put "dismissButton" first, the text's put the name first.
        { "buy now named dismiss", "dismissButton", "buyNowButton", true, true, {}, dark, 20, 19, yellow },
        { "reset underlined", "resetButton", "", true, true, {}, {}, 0, 19, grey },
        { "view history underlined", "viewHistoryButton", "", true, true, {}, {}, 0, 19, grey },
        { "example prompts underlined", "examplePromptsButton", "", true, true, {}, {}, 0, 19, grey },
    };

    const int w = 180, h = 40;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        juce::Component parent;
        parent.setSize (w, h);
        parent.setLookAndFeel (&lookAndFeel.get());
        juce::TextButton button (c.name);
        button.setComponentID (c.componentID);
        button.setButtonText ("Go on");
        if (c.ownButtonColour)
            button.setColour (juce::TextButton::buttonColourId, *c.ownButtonColour);
        parent.addAndMakeVisible (button);
        button.setBounds (0, 0, w, h);
        button.setEnabled (c.enabled);
        parent.setEnabled (c.parentEnabled);

        const auto image = uitest::render (parent);
        uitest::savePng (image, juce::String ("text-button-") + juce::String (c.label).replace (" ", "-"));

        const bool disabled = !c.enabled || !c.parentEnabled;
        const auto shownText = disabled ? c.textColour.withMultipliedAlpha (0.5f) : c.textColour;

        // Fill and text together: the middle of the button matches an independent drawing.
        const auto reference = referenceTextButton (w, h, c.fill, "Go on", c.fontHeight, shownText);
        const auto inner = juce::Rectangle<int> (0, 0, w, h).reduced ((int) c.corner + 1, 2);
        EXPECT_EQ (countDifferentPixels (image, reference, inner), 0);

        // The fill stays opaque when disabled.
        if (c.fill)
        {
            EXPECT_TRUE (pixelIs (image, w / 2, 3, *c.fill, 0));
        }

        if (c.fill && c.corner > 0)
        {
            EXPECT_TRUE (pixelIs (image, uitest::lastPixelOutsideCorner (c.corner), 0, backdrop, 0));
            EXPECT_TRUE (pixelIs (image, uitest::firstPixelInsideCorner (c.corner), 0, *c.fill, 0));
            EXPECT_TRUE (pixelIs (image, w - 1 - uitest::lastPixelOutsideCorner (c.corner), h - 1, backdrop, 0));
        }
    }
}

TEST_F (LookAndFeelTest, OutlineAndUnderlineButtonsDrawOnlyTheirLine)
{
    const int w = 120, h = 36;

    {
        juce::TextButton purchased ("purchasedButton");
        purchased.setLookAndFeel (&lookAndFeel.get());
        purchased.setSize (w, h);
        const auto image = uitest::render (purchased);
        // A 1-px grey outline at (0.5, 0.5, w - 1, h - 1), corner 14; nothing inside.
        EXPECT_TRUE (pixelIs (image, 0, h / 2, grey));
        EXPECT_TRUE (pixelIs (image, w - 1, h / 2, grey));
        EXPECT_TRUE (pixelIs (image, w / 2, 0, grey));
        EXPECT_TRUE (pixelIs (image, 1, h / 2, backdrop, 0));
        EXPECT_TRUE (pixelIs (image, 0, 0, backdrop, 0));
        purchased.setLookAndFeel (nullptr);
    }

    for (int height : { 36, 6, 5, 3 })
    {
        SCOPED_TRACE (height);
        juce::TextButton reset;
        reset.setComponentID ("resetButton");
        reset.setLookAndFeel (&lookAndFeel.get());
        reset.setSize (w, height);
        const auto image = uitest::render (reset);

        // The underline: (3, h - 1, w - 6, 1) when the button is at least 6 high, none below that.
        if (height >= 6)
        {
            EXPECT_TRUE (pixelIs (image, 3, height - 1, grey, 0));
            EXPECT_TRUE (pixelIs (image, w - 4, height - 1, grey, 0));
            EXPECT_TRUE (pixelIs (image, 2, height - 1, backdrop, 0));
            EXPECT_TRUE (pixelIs (image, w - 3, height - 1, backdrop, 0));
            EXPECT_TRUE (pixelIs (image, 3, height - 2, backdrop, 0));
        }
        else
        {
            EXPECT_EQ (uitest::countNear (image, { 0, 0, w, height }, grey, 0), 0);
        }

        // It writes its grey into the button, which keeps it.
        EXPECT_EQ (reset.findColour (juce::TextButton::textColourOnId), grey);
        reset.setLookAndFeel (nullptr);
    }
}

TEST_F (LookAndFeelTest, TextButtonsIgnoreHoverAndPressAndMeasureInFontTwenty)
{
    juce::TextButton button;
    button.setButtonText ("Hover");
    button.setLookAndFeel (&lookAndFeel.get());
    button.setSize (100, 30);

    auto draw = [&] (bool over, bool down)
    {
        auto image = uitest::blankImage (100, 30);
        juce::Graphics g (image);
        lookAndFeel->drawButtonBackground (g, button, yellow, over, down);
        lookAndFeel->drawButtonText (g, button, over, down);
        return image;
    };

    const auto idle = draw (false, false);
    EXPECT_EQ (countDifferentPixels (idle, draw (true, false), { 0, 0, 100, 30 }), 0);
    EXPECT_EQ (countDifferentPixels (idle, draw (true, true), { 0, 0, 100, 30 }), 0);

    EXPECT_FLOAT_EQ (lookAndFeel->getTextButtonFont (button, 30).getHeight(), 20.0f);
    EXPECT_FLOAT_EQ (lookAndFeel->getPopupMenuFont().getHeight(), 20.0f);
    button.setLookAndFeel (nullptr);
}

namespace
{
struct StyledDrawable
{
    explicit StyledDrawable (CustomLookAndFeel& lf, const char* id, const juce::String& text, int w = 160, int h = 34)
    {
        button.setComponentID (id);
        button.setButtonText (text);
        button.setLookAndFeel (&lf);
        button.setSize (w, h);
    }
    ~StyledDrawable() { button.setLookAndFeel (nullptr); }

    juce::DrawableButton button { "", juce::DrawableButton::ImageFitted };
};

// The icon box of the rules: A x A at the given x, top (h' - A + 2) / 2.
juce::Rectangle<int> iconBox (float x, int h, float a)
{
    const auto top = ((float) (h - 1) - a + 2.0f) / 2.0f;
    return juce::Rectangle<float> (x, top, a, a).getSmallestIntegerContainer();
}
} // namespace

TEST_F (LookAndFeelTest, DrawableButtonsFollowTheKindTable)
{
    struct Case
    {
        const char* label;
        const char* componentID;
        bool active;
        std::optional<juce::Colour> fill;   // seen inside the box
        std::optional<juce::Colour> border; // seen on the straight left edge
        juce::Colour textColour;
        std::optional<juce::Colour> iconColour; // a colour only the icon has
    };

    const Case cases[] = {
        { "favorite", "favoriteButton", false, dark, {}, white, white },
        { "favorite active", "favoriteButton", true, yellow, {}, black, black },
        { "generated chords", "generatedChordsButton", false, black, grey, blue, blue },
        { "generated chords active", "generatedChordsButton", true, blue, {}, black, black },
        { "unstyled", "anythingElse", false, {}, yellow, yellow, {} },
        { "chord library", "chordLibraryButton", false, {}, yellow, yellow, yellow },
        { "close", "closeButton", false, {}, {}, white, white },
        { "toast close", "closeButtonToast", false, {}, {}, white, black },
        { "back", "backButton", false, {}, {}, white, white },
        { "settings", "settingsButton", false, {}, {}, white, white },
    };

    const int w = 160, h = 34;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        StyledDrawable d (lookAndFeel.get(), c.componentID, "Chords");
        d.button.getProperties().set ("active", c.active);
        const auto image = uitest::render (d.button);
        uitest::savePng (image, juce::String ("drawable-button-") + juce::String (c.label).replace (" ", "-"));

        if (c.fill)
        {
            EXPECT_TRUE (pixelIs (image, w - 20, 3, *c.fill, 0));
        }
        else
        {
            EXPECT_TRUE (pixelIs (image, w - 20, 3, backdrop, 0));
        }

        if (c.border)
        {
            EXPECT_TRUE (pixelIs (image, 0, h / 2, *c.border, 1));
        }
        else if (!c.fill)
        {
            EXPECT_TRUE (pixelIs (image, 0, h / 2, backdrop, 0));
        }

        // The rounded corner leaves the very corner pixel untouched.
        EXPECT_TRUE (pixelIs (image, 0, 0, backdrop, 0));

        EXPECT_GT (uitest::countNear (image, { 0, 0, w, h }, c.textColour, 8), 5);

        if (c.iconColour)
        {
            EXPECT_GT (uitest::countNear (image, { 0, 0, w, h }, *c.iconColour, 8), 3);
        }
    }
}

TEST_F (LookAndFeelTest, FilledDrawableButtonsCentreIconAndTextAsAPair)
{
    for (const char* id : { "favoriteButton", "generatedChordsButton" })
    {
        for (const char* text : { "Favorite chord", "Chords", "A much longer label here" })
        {
            SCOPED_TRACE (juce::String (id) + ": " + text);
            const int w = 300, h = 34;
            StyledDrawable d (lookAndFeel.get(), id, text, w, h);
            const auto image = uitest::render (d.button);
            const auto fill = image.getPixelAt (w / 2, 2);

            // Everything drawn on the fill: icon and text, centred as a pair within a pixel.
            // Inside the straight part of the fill, clear of the rounded corners.
            const auto ink = uitest::inkBounds (image, { 14, 3, w - 28, h - 6 }, fill);
            ASSERT_FALSE (ink.isEmpty());
            EXPECT_NEAR (ink.getCentreX(), w / 2, 2);

            // The icon box sits at the left end of the pair: A = 18 here, 10 for all others.
            const float a = juce::String (id) == "generatedChordsButton" ? 18.0f : 10.0f;
            const auto iconArea = iconBox ((float) ink.getX(), h, a).expanded (1);
            const auto iconInk = uitest::inkBounds (image, { ink.getX(), 3, (int) a + 1, h - 6 }, fill);
            EXPECT_TRUE (iconArea.contains (iconInk))
                << iconArea.toString() << " / " << iconInk.toString() << " / " << ink.toString();
        }
    }
}

TEST_F (LookAndFeelTest, TextOnlyButtonPlacesTheResetIconAfterTheMeasuredText)
{
    const juce::String text ("Reset");
    const int w = 160, h = 30;
    StyledDrawable d (lookAndFeel.get(), "", text, w, h);
    d.button.getProperties().set ("button-kind", "text");
    d.button.getProperties().set ("icon-name", "refresh");
    const auto image = uitest::render (d.button);
    uitest::savePng (image, "drawable-button-text-refresh");

    // The width is measured in the drawing context's font on entry: JUCE's default font.
    const auto iconX = std::ceil (juce::Font().getStringWidthFloat (text)) + 23.0f;
    const auto box = iconBox (iconX, h, 10.0f);
    const auto iconInk = uitest::inkBounds (image, { (int) iconX - 1, 0, 13, h }, backdrop);
    ASSERT_FALSE (iconInk.isEmpty());
    EXPECT_TRUE (box.expanded (1).contains (iconInk));

    // The text: white, font 17, centred-left from x = 8.5, and nothing between it and the icon.
    const auto textEnd = (int) std::ceil (8.5f + juce::Font (17.0f).getStringWidthFloat (text));
    const auto textInk = uitest::inkBounds (image, { 0, 0, textEnd + 1, h }, backdrop);
    EXPECT_NEAR (textInk.getX(), 9, 1);
    EXPECT_GT (uitest::countNear (image, textInk, white, 8), 5);
    EXPECT_TRUE (uitest::inkBounds (image, { textEnd + 1, 0, (int) iconX - textEnd - 2, h }, backdrop).isEmpty());
    // No border.
    EXPECT_TRUE (pixelIs (image, 0, h / 2, backdrop, 0));
}

TEST_F (LookAndFeelTest, CloseButtonWithoutTextShowsItsCrossAtTwentyThree)
{
    const int w = 90, h = 34;
    StyledDrawable d (lookAndFeel.get(), "closeButton", "", w, h);
    const auto image = uitest::render (d.button);
    const auto ink = uitest::inkBounds (image, { 0, 0, w, h }, backdrop);
    EXPECT_TRUE (iconBox (23.0f, h, 10.0f).expanded (1).contains (ink));
    EXPECT_GE (ink.getWidth(), 8);
}

TEST_F (LookAndFeelTest, ToggleButtonsShowARingAndADotWhenOn)
{
    const int w = 140, h = 30; // cy = 5: ring in (3, 8, 14, 14), dot in (5.5, 10.5, 9, 9), centre (10, 15)

    for (bool on : { false, true })
    {
        SCOPED_TRACE (on);
        juce::ToggleButton toggle ("Option");
        toggle.setLookAndFeel (&lookAndFeel.get());
        toggle.setSize (w, h);
        toggle.setToggleState (on, juce::dontSendNotification);
        const auto image = uitest::render (toggle);
        uitest::savePng (image, on ? "toggle-on" : "toggle-off");

        const auto accent = on ? yellow : grey;
        EXPECT_TRUE (pixelIs (image, 10, 15, on ? yellow : backdrop, 0));
        // The ring crosses x = 3 on the centre line; the gap between ring and dot is empty.
        EXPECT_LT (uitest::distance (image.getPixelAt (3, 15), accent),
                   uitest::distance (image.getPixelAt (3, 15), backdrop));
        EXPECT_TRUE (pixelIs (image, 4, 15, backdrop, 0));
        // The label from x = 24, yellow when on, white when off.
        const auto label = uitest::inkBounds (image, { 20, 0, w - 20, h }, backdrop);
        EXPECT_GE (label.getX(), 24);
        EXPECT_GT (uitest::countNear (image, label, on ? yellow : white, 8), 5);
    }
}

TEST_F (LookAndFeelTest, TextEditorsByComponentID)
{
    const juce::Colour panel { 0xFF3F3F3F };
    const juce::Colour fieldOutline { 0xFF808080 };
    const juce::Colour promptOutline { 0xFF555555 };

    struct Case
    {
        const char* componentID;
        bool enabled;
        std::optional<juce::Colour> inside, edge;
        bool cornerUntouched;
    };

    const Case cases[] = {
        { "emailEditor", true, panel, fieldOutline, true },
        { "passwordEditor", true, panel, fieldOutline, true },
        { "userPrompt", true, black, promptOutline, true },
        { "userPrompt", false, black, black.overlaidWith (promptOutline.withMultipliedAlpha (0.5f)), true },
        { "", true, {}, {}, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.componentID) + (c.enabled ? "" : " disabled"));
        juce::TextEditor editor;
        editor.setComponentID (c.componentID);
        editor.setLookAndFeel (&lookAndFeel.get());
        editor.setSize (200, 60);
        editor.setEnabled (c.enabled);
        editor.setText ("i", false);
        const auto image = uitest::render (editor);

        EXPECT_TRUE (pixelIs (image, 100, 50, c.inside.value_or (backdrop), 0));
        EXPECT_TRUE (pixelIs (image, 0, 30, c.edge.value_or (backdrop), 1));
        EXPECT_TRUE (pixelIs (image, 199, 30, c.edge.value_or (backdrop), 1));
        EXPECT_TRUE (pixelIs (image, 0, 0, backdrop, 0));
        editor.setLookAndFeel (nullptr);
    }
}

// The prompt's hint shows only over an empty field without the focus (never over typed text).
TEST_F (LookAndFeelTest, PromptHintOnlyWhileEmptyAndUnfocused)
{
    const juce::Colour hint = black.overlaidWith (white.withMultipliedAlpha (0.5f));

    for (const char* text : { "", "i" })
    {
        SCOPED_TRACE (text);
        juce::TextEditor editor;
        editor.setComponentID ("userPrompt");
        editor.setLookAndFeel (&lookAndFeel.get());
        editor.setSize (300, 80);
        editor.setText (text, false);
        const auto image = uitest::render (editor);
        uitest::savePng (image, juce::String ("prompt-unfocused-") + (*text == 0 ? "empty" : "typed"));

        // "Type something" starts at (10, 10) and runs well past the narrow typed "i".
        const juce::Rectangle<int> beyondTypedText (30, 8, 200, 30);
        if (*text == 0)
        {
            EXPECT_FALSE (uitest::inkBounds (image, beyondTypedText, black).isEmpty());
            EXPECT_GT (uitest::countNear (image, beyondTypedText, hint, 6), 3);
            EXPECT_NEAR (uitest::inkBounds (image, { 2, 2, 296, 70 }, black).getX(), 10, 1);
        }
        else
        {
            EXPECT_TRUE (uitest::inkBounds (image, beyondTypedText, black).isEmpty());
        }
        editor.setLookAndFeel (nullptr);
    }
}

// Focus needs a real window: runs in the `window` test under a virtual display.
TEST (WindowPromptHint, DisappearsWhileTheFieldHasTheFocus)
{
    const auto* display = std::getenv ("DISPLAY");
    if (display == nullptr || *display == 0)
        GTEST_SKIP() << "no display";

    SharedLookAndFeel lookAndFeel;
    const juce::Colour focused { 0xFF20D020 };
    juce::TextEditor editor;
    editor.setComponentID ("userPrompt");
    editor.setLookAndFeel (&lookAndFeel.get());
    editor.setColour (juce::TextEditor::focusedOutlineColourId, focused);
    editor.setSize (300, 80);
    editor.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    editor.setVisible (true);
    editor.toFront (true);

    // The window manager maps and focuses the window in its own time, slower on a loaded machine:
    // ask again until the field has the focus.
    const auto deadline = juce::Time::getMillisecondCounter() + 10000;
    while (!editor.hasKeyboardFocus (true) && juce::Time::getMillisecondCounter() < deadline)
    {
        editor.grabKeyboardFocus();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    }

    if (!editor.hasKeyboardFocus (true))
    {
        editor.removeFromDesktop();
        editor.setLookAndFeel (nullptr);
        GTEST_SKIP() << "the window manager gave no focus";
    }

    const auto image = uitest::render (editor);
    uitest::savePng (image, "prompt-focused-empty");
    EXPECT_TRUE (uitest::inkBounds (image, { 30, 8, 200, 30 }, black).isEmpty());
    EXPECT_TRUE (pixelIs (image, 0, 40, focused, 1));

    editor.removeFromDesktop();
    editor.setLookAndFeel (nullptr);
}

TEST_F (LookAndFeelTest, GroupsDrawAnOutlineAFillAndNeverTheirTitle)
{
    const juce::Colour own { 0xFFC04080 };

    struct Case
    {
        const char* groupType;
        std::optional<juce::Colour> ownOutline;
        juce::Colour inside, edge;
    };

    const Case cases[] = {
        { "filledGroup", {}, background, dark },
        { "transparentGroup", {}, backdrop, dark },
        { "", own, backdrop, own },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.groupType);
        juce::GroupComponent group ("group", "A title that is never drawn");
        group.setLookAndFeel (&lookAndFeel.get());
        group.getProperties().set ("groupType", c.groupType);
        if (c.ownOutline)
            group.setColour (juce::GroupComponent::outlineColourId, *c.ownOutline);
        group.setSize (240, 80);
        const auto image = uitest::render (group);
        uitest::savePng (image, juce::String ("group-") + (*c.groupType ? c.groupType : "own-outline"));

        EXPECT_TRUE (pixelIs (image, 0, 40, c.edge, 1));
        EXPECT_TRUE (pixelIs (image, 120, 0, c.edge, 1));
        EXPECT_TRUE (pixelIs (image, 0, 0, backdrop, 0));
        // Inside, one flat colour: no title anywhere.
        EXPECT_TRUE (uitest::inkBounds (image, { 12, 2, 216, 76 }, c.inside, 0).isEmpty());
        group.setLookAndFeel (nullptr);
    }
}

TEST_F (LookAndFeelTest, RotarySliderOfSixtyPixels)
{
    // R = 26, centre (30, 30): knob (10, 10, 40, 40); arcs 2.6 wide at radius 24.7 (23.4 to 26 from
    // the centre); pointer from about 8.6 to 16 px from the centre. At value 0.5 the angle is
    // straight up; the value arc runs from the lower left through the left to the top.
    const juce::Colour ownFill { 0x40E02020 }; // its opacity is replaced by 0xFF

    for (bool enabled : { true, false })
    {
        SCOPED_TRACE (enabled);
        juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
        slider.setLookAndFeel (&lookAndFeel.get());
        slider.setColour (juce::Slider::rotarySliderFillColourId, ownFill);
        slider.setRange (0.0, 1.0);
        slider.setValue (0.5, juce::dontSendNotification);
        slider.setSize (60, 60);
        slider.setEnabled (enabled);
        const auto image = uitest::render (slider);
        uitest::savePng (image, enabled ? "rotary-60" : "rotary-60-disabled");

        const auto track = backdrop.overlaidWith (dark.withAlpha ((juce::uint8) (enabled ? 0xFF : 0x80)));
        // The value arc is drawn over the track.
        const auto value = track.overlaidWith (ownFill.withAlpha ((juce::uint8) (enabled ? 0xFF : 0x80)));

        // Left: the value arc covers x 4 to 6.6; right: the track covers 53.4 to 56.
        EXPECT_TRUE (pixelIs (image, 3, 30, backdrop, 0));
        EXPECT_TRUE (pixelIs (image, 4, 30, value, 4));
        EXPECT_TRUE (pixelIs (image, 5, 30, value, 4));
        EXPECT_TRUE (pixelIs (image, 54, 30, track, 4));
        EXPECT_TRUE (pixelIs (image, 55, 30, track, 4));
        EXPECT_TRUE (pixelIs (image, 56, 30, backdrop, 0));
        // The gap at the bottom.
        EXPECT_TRUE (pixelIs (image, 30, 55, backdrop, 0));

        // The knob and its grey ring (at radius 20).
        EXPECT_TRUE (pixelIs (image, 30, 45, dark, 0));
        EXPECT_TRUE (pixelIs (image, 8, 30, backdrop, 0));
        for (int y : { 49, 50 }) // the ring straddles y = 50
        {
            EXPECT_GT (uitest::distance (image.getPixelAt (30, y), dark), 20);
            EXPECT_GT (uitest::distance (image.getPixelAt (30, y), backdrop), 20);
        }

        // The yellow pointer, whatever the slider's fill: x 29 to 31, y 14 to about 21.4.
        EXPECT_TRUE (pixelIs (image, 29, 15, yellow, 0));
        EXPECT_TRUE (pixelIs (image, 30, 20, yellow, 0));
        EXPECT_TRUE (pixelIs (image, 30, 12, dark, 0));
        EXPECT_TRUE (pixelIs (image, 30, 22, dark, 0));
        EXPECT_TRUE (pixelIs (image, 28, 17, dark, 0));
        slider.setLookAndFeel (nullptr);
    }
}

TEST_F (LookAndFeelTest, PopupMenuBackgroundAndScrollbarThumb)
{
    {
        auto image = uitest::blankImage (120, 60);
        juce::Graphics g (image);
        lookAndFeel->drawPopupMenuBackground (g, 120, 60);
        EXPECT_TRUE (pixelIs (image, 0, 0, white, 0));
        EXPECT_TRUE (pixelIs (image, 119, 59, white, 0));
        EXPECT_TRUE (pixelIs (image, 1, 1, juce::Colour (0xFF3F3F3F), 0));
        EXPECT_TRUE (pixelIs (image, 60, 30, juce::Colour (0xFF3F3F3F), 0));
    }

    juce::ScrollBar bar (true);
    bar.setLookAndFeel (&lookAndFeel.get());
    bar.setSize (12, 200);
    bar.setRangeLimits (0.0, 100.0);
    bar.setCurrentRange (0.0, 50.0);
    const auto image = uitest::render (bar);
    uitest::savePng (image, "scrollbar");
    EXPECT_TRUE (pixelIs (image, 6, 50, dark, 0));
    EXPECT_TRUE (pixelIs (image, 0, 50, dark, 0));
    EXPECT_TRUE (pixelIs (image, 6, 150, backdrop, 0));
    EXPECT_TRUE (pixelIs (image, 0, 0, backdrop, 0)); // the thumb's corner of 5

    // Hovered or dragged, the thumb looks the same.
    auto draw = [&] (bool over, bool down)
    {
        auto out = uitest::blankImage (12, 200);
        juce::Graphics g (out);
        lookAndFeel->drawScrollbar (g, bar, 0, 0, 12, 200, true, 20, 80, over, down);
        return out;
    };
    const auto idle = draw (false, false);
    EXPECT_EQ (countDifferentPixels (idle, draw (true, false), { 0, 0, 12, 200 }), 0);
    EXPECT_EQ (countDifferentPixels (idle, draw (true, true), { 0, 0, 12, 200 }), 0);
    EXPECT_TRUE (pixelIs (idle, 6, 60, dark, 0));
    EXPECT_TRUE (pixelIs (idle, 6, 10, backdrop, 0));
    bar.setLookAndFeel (nullptr);
}

TEST_F (LookAndFeelTest, ColourTableAndTheEmbeddedTypefaceAsDefault)
{
    auto& lf = lookAndFeel.get();
    EXPECT_EQ (lf.findColour (juce::Slider::rotarySliderFillColourId), yellow);
    EXPECT_EQ (lf.findColour (juce::TextEditor::backgroundColourId), black);
    EXPECT_EQ (lf.findColour (juce::TextEditor::textColourId), white);
    EXPECT_EQ (lf.findColour (juce::TextEditor::highlightColourId).getARGB(), 0x800000FFu);
    EXPECT_EQ (lf.findColour (juce::TextEditor::outlineColourId).getARGB(), 0xFF555555u);
    EXPECT_EQ (lf.findColour (juce::TextEditor::focusedOutlineColourId).getARGB(), 0xFF555555u);
    EXPECT_EQ (lf.findColour (juce::TextButton::buttonColourId), yellow);
    EXPECT_EQ (lf.findColour (juce::TextButton::textColourOnId), black);

    // Fonts resolve through JUCE's default look-and-feel, which now holds the embedded typeface.
    const auto typeface = juce::Font (19.0f).getTypefacePtr();
    ASSERT_NE (typeface, nullptr);
    EXPECT_EQ (typeface->getName(), vexlo::getEmbeddedTypeface()->getName());
}

// One look for every window; the last window to close releases it, leaving nothing of ours.
// (Counted through the holders: a weak reference of the test's own would count as a user.)
TEST (SharedLookAndFeel, OneInstanceForEveryWindowReleasedWithTheLast)
{
    // Whatever an earlier caller without a holder kept alive goes with this pass.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

    {
        DorvvexloAudioProcessor processor;
        std::unique_ptr<juce::AudioProcessorEditor> first (processor.createEditor());
        std::unique_ptr<juce::AudioProcessorEditor> second (processor.createEditor());

        auto& shared = SharedResources::getCustomLookAndFeel();
        EXPECT_EQ (&first->getLookAndFeel(), &shared);
        EXPECT_EQ (&second->getLookAndFeel(), &shared);
        // Each window holds the same number of references (the window and its pages' widgets), so
        // closing one of two takes away half of them.
        int withTwo = 0, withOne = 0;
        {
            SharedLookAndFeel probe;
            withTwo = probe.getReferenceCount() - 1;
        }

        first.reset();
        {
            SharedLookAndFeel probe;
            withOne = probe.getReferenceCount() - 1;
        }
        EXPECT_GE (withOne, 1);
        EXPECT_EQ (withTwo, 2 * withOne);
        second.reset();
    }

    {
        // Nobody held it any more, so this one is built afresh.
        SharedLookAndFeel probe;
        EXPECT_EQ (probe.getReferenceCount(), 1);
    }

    // Asked for with no window open, it lives until the message thread's next pass.
    SharedResources::getCustomLookAndFeel();
    {
        SharedLookAndFeel probe;
        EXPECT_EQ (probe.getReferenceCount(), 2);
    }
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    SharedLookAndFeel probe;
    EXPECT_EQ (probe.getReferenceCount(), 1);
}
