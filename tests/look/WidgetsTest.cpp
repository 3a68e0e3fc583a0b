// The small shared widgets: measuring labels and buttons, the direction toggle, the credits pill,
// the footer with its link, and the start-new-session bar.

#include "BinaryData.h"
#include "core/VexloApp.h"
#include "look/ButtonHandler.h"
#include "look/CreditsComponent.h"
#include "look/CustomLookAndFeel.h"
#include "look/DirectionComponent.h"
#include "look/FooterComponent.h"
#include "look/StartSessionComponent.h"
#include "look/VexloDrawableButton.h"
#include "look/VexloTextButton.h"
#include "support/RenderSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

using uitest::backdrop;
using uitest::pixelIs;

namespace
{
const juce::Colour yellow { 0xFFF9CC04 };
const juce::Colour grey { 0xFF9F9F9F };

// Fixture for every test here; TearDown drops any translation a test installed, so French text set
// in one test cannot reach later tests that expect English.
struct WidgetsTest : ::testing::Test
{
    // Holding the look also installs the embedded typeface, which every measure below uses.
    SharedLookAndFeel lookAndFeel;

    void TearDown() override { juce::LocalisedStrings::setCurrentMappings (nullptr); }
};

// Rounds the measured string width up to a whole pixel, the same integer the widgets are expected
// to keep in textWidth; a measured width of 80.2 gives 81.
int ceilWidth (float fontHeight, const juce::String& text)
{
    return (int) std::ceil (juce::Font (fontHeight).getStringWidthFloat (text));
}

// Builds French mappings from the embedded translation text, with case-insensitive keys (the true
// argument); the result is handed straight to setCurrentMappings.
juce::LocalisedStrings* frenchStrings()
{
    return new juce::LocalisedStrings (juce::String::fromUTF8 (BinaryData::French_txt, BinaryData::French_txtSize),
                                       true);
}
} // namespace

TEST_F (WidgetsTest, ButtonsMeasureTheirTextWhenItIsSetThroughThem)
{
    // The Vexlo text button measures at font height 19, so its stored width must equal ceilWidth
    // at 19 for the same text.
    VexloTextButton text;
    text.setButtonText ("Start new session");
    EXPECT_EQ (text.getButtonText(), "Start new session");
    EXPECT_EQ (text.textWidth, ceilWidth (19.0f, "Start new session"));

    VexloDrawableButton drawable ("", juce::DrawableButton::ImageFitted);
    drawable.setButtonText ("Reset");
    EXPECT_EQ (drawable.getButtonText(), "Reset");
    // A default label's font, height 15, not the font the button is drawn with.
    EXPECT_EQ (drawable.textWidth, ceilWidth (15.0f, "Reset"));
    EXPECT_NE (drawable.textWidth, ceilWidth (17.0f, "Reset"));

    // Through JUCE's base the text changes but nothing is measured.
    static_cast<juce::Button&> (text).setButtonText ("Longer text than before");
    EXPECT_EQ (text.textWidth, ceilWidth (19.0f, "Start new session"));

    // The same text again measures again (here after the width was changed behind its back).
    text.setButtonText ("Start new session");
    // The width is spoiled to -1 on purpose; the repeat call with identical text must still
    // re-measure rather than skip because the text did not change.
    text.textWidth = -1;
    text.setButtonText ("Start new session");
    EXPECT_EQ (text.textWidth, ceilWidth (19.0f, "Start new session"));
}

TEST_F (WidgetsTest, ButtonHandlerForwardsEachClickWithItsButton)
{
    std::vector<juce::Button*> clicked;
    // The handler passes each click on with the pointer of the button that was clicked, so one
    // handler can serve several buttons.
    ButtonHandler handler ([&] (juce::Button* b) { clicked.push_back (b); });
    juce::TextButton a, b;
    a.addListener (&handler);
    b.addListener (&handler);

    // triggerClick delivers its click through the message queue, so nothing is recorded until the
    // dispatch loop below runs; the record must keep the order b then a.
    b.triggerClick();
    a.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

    EXPECT_EQ (clicked, (std::vector<juce::Button*> { &b, &a }));
    // Listeners are removed before the buttons and the handler go out of scope.
    a.removeListener (&handler);
    b.removeListener (&handler);
}

TEST_F (WidgetsTest, DirectionToggleCyclesAndOnlyRandomIsGrey)
{
    DirectionComponent direction;
    direction.setSize (40, 30);
    std::vector<int> reported;
    direction.onChange = [&] (int i) { reported.push_back (i); };

    // Builds a one-click mouse event whose source and origin are the component itself and calls
    // mouseUp directly, so no real pointer or window is needed.
    const auto click = [&]
    {
        const juce::MouseEvent event (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0.0f, 0.0f, 0.0f,
                                      0.0f, &direction, &direction, juce::Time(), {}, juce::Time(), 1, false);
        direction.mouseUp (event);
    };

    // From each start state, four clicks must report the next three indices modulo 4 and end back
    // at the start; start 2 reports 3, 0, 1, 2.
    for (int start = 0; start < 4; ++start)
    {
        SCOPED_TRACE (start);
        direction.index = (size_t) start;
        reported.clear();
        for (int i = 0; i < 4; ++i)
            click();
        EXPECT_EQ (reported, (std::vector<int> { (start + 1) % 4, (start + 2) % 4, (start + 3) % 4, start }));
        EXPECT_EQ (direction.index, (size_t) start);
    }

    // Each state draws its own icon; the outline is grey only at random (0).
    std::vector<juce::Image> images;
    for (size_t i = 0; i < 4; ++i)
    {
        direction.index = i;
        images.push_back (uitest::render (direction));
        uitest::savePng (images.back(), "direction-" + juce::String ((int) i));
        // Pixel (0, 15) lies on the left edge halfway down the 30-high component; its outline must
        // be grey at index 0 and yellow at every other index.
        EXPECT_TRUE (pixelIs (images.back(), 0, 15, i == 0 ? grey : yellow, 1));
        EXPECT_TRUE (pixelIs (images.back(), 3, 3, juce::Colour (0xFF1A1A1A), 0));
        // The corner pixel stays backdrop, so the outline does not reach the component's corner.
        EXPECT_TRUE (pixelIs (images.back(), 0, 0, backdrop, 8));
    }
    // Index 0 draws both arrows grey; index 3 both yellow; 1 and 2 one of each.
    const juce::Rectangle<int> iconArea (6, 6, 28, 18);
    EXPECT_EQ (uitest::countNear (images[0], iconArea, yellow, 30), 0);
    EXPECT_EQ (uitest::countNear (images[3], iconArea, grey, 30), 0);
    EXPECT_GT (uitest::countNear (images[1], iconArea, yellow, 30), 0);
    EXPECT_GT (uitest::countNear (images[1], iconArea, grey, 30), 0);
    EXPECT_GT (uitest::countNear (images[2], iconArea, yellow, 30), 0);

    // An empty onChange still steps.
    direction.onChange = nullptr;
    direction.index = 2;
    click();
    EXPECT_EQ (direction.index, 3u);
}

// A stored direction outside 1..3 plays as random in the engine, so it shows as random here.
TEST_F (WidgetsTest, DirectionOutOfRangeShowsAndStepsAsRandom)
{
    DirectionComponent reference;
    reference.setSize (40, 30);
    reference.index = 0;
    const auto randomImage = uitest::render (reference);

    struct Case
    {
        int stored;
        size_t index;
    };
    // Stored values 1 and 3 keep their index; -1, 0, 4 and 99 all map to index 0.
    for (const auto& c : { Case { -1, 0 }, Case { 0, 0 }, Case { 1, 1 }, Case { 3, 3 }, Case { 4, 0 }, Case { 99, 0 } })
    {
        SCOPED_TRACE (c.stored);
        DirectionComponent direction;
        direction.setIndex (c.stored);
        EXPECT_EQ (direction.index, c.index);
    }

    // Written directly (as the owner may, without a check): drawn as random, next click ascending.
    DirectionComponent direction;
    direction.setSize (40, 30);
    // Index 7 is written past setIndex, so the drawing and the click below have to handle an index
    // outside 0..3 themselves.
    direction.index = 7;
    const auto image = uitest::render (direction);
    int different = 0;
    // Counts every pixel that differs at all from the index-0 reference; zero means the two images
    // are identical.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            different += uitest::distance (image.getPixelAt (x, y), randomImage.getPixelAt (x, y)) > 0 ? 1 : 0;
    EXPECT_EQ (different, 0);

    int reported = -1;
    direction.onChange = [&] (int i) { reported = i; };
    const juce::MouseEvent event (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0.0f, 0.0f, 0.0f,
                                  0.0f, &direction, &direction, juce::Time(), {}, juce::Time(), 1, false);
    // One click from index 7 reports 1, the same step a click makes from index 0.
    direction.mouseUp (event);
    EXPECT_EQ (reported, 1);
    EXPECT_EQ (direction.index, 1u);
}

TEST_F (WidgetsTest, CreditsTexts)
{
    struct Case
    {
        int credits;
        const char* english;
        const char* french;
    };
    // Balances up to 100000 print as the number, zero and negatives included; 100001 and above
    // read Unlimited, and French replaces only the words.
    const Case cases[] = {
        { 100000, "100000 Credits", "100000 Crédits" },
        { 100001, "Unlimited Credits", "Illimité Crédits" },
        { 0, "0 Credits", "0 Crédits" },
        { -3, "-3 Credits", "-3 Crédits" },
        { 250, "250 Credits", "250 Crédits" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (CreditsComponent::makeCreditsText (c.credits), juce::String::fromUTF8 (c.english));

    // Once the mappings are installed the same function returns French text; TearDown removes them
    // afterwards.
    juce::LocalisedStrings::setCurrentMappings (frenchStrings());
    for (const auto& c : cases)
        EXPECT_EQ (CreditsComponent::makeCreditsText (c.credits), juce::String::fromUTF8 (c.french));
}

TEST_F (WidgetsTest, CreditsPillFollowsTheBalanceAndRecentresAtOnce)
{
    auto& app = VexloApp::getInstance();
    // The app is one shared instance that other tests also subscribe to, so the handler count is
    // checked relative to this starting value.
    const auto handlersBefore = app.creditsChanged.numHandlersForTesting();

    {
        CreditsComponent pill;
        EXPECT_EQ (app.creditsChanged.numHandlersForTesting(), handlersBefore + 1);
        EXPECT_EQ (pill.label.getText(), CreditsComponent::makeCreditsText (app.state.credits));

        // The label is read straight after trigger with no dispatch loop, so the change must reach
        // the pill synchronously; ASSERT stops here because the width checks below depend on this
        // text.
        app.creditsChanged.trigger (9);
        ASSERT_EQ (pill.label.getText(), "9 Credits");
        EXPECT_EQ (pill.label.textWidth, ceilWidth (19.0f, "9 Credits"));
        EXPECT_FLOAT_EQ (pill.label.getFont().getHeight(), 19.0f);
        EXPECT_EQ (pill.label.findColour (juce::Label::textColourId), yellow);

        // The parent sizes the pill from the width: textWidth + 17 by 28.
        pill.setSize (pill.label.textWidth + 17, 28);
        const auto small = pill.label.textWidth;
        EXPECT_EQ (pill.label.getBounds(),
                   juce::Rectangle<int> ((pill.getWidth() - (small + 10)) / 2, (28 - 19) / 2, small + 10, 19));

        const auto image = uitest::render (pill);
        uitest::savePng (image, "credits-pill");
        // Corner 14 on a 28-high pill rounds its ends fully; the top edge is straight.
        EXPECT_TRUE (pixelIs (image, pill.getWidth() / 2, 0, yellow, 1));
        EXPECT_TRUE (pixelIs (image, 3, 14, backdrop, 0));
        EXPECT_TRUE (pixelIs (image, 0, 0, backdrop, 0));

        // A change re-centres the label in the pill's current bounds at once; the pill keeps its size.
        const auto pillWidth = pill.getWidth();
        // The longer text widens the label while the pill keeps its old width, so the label is
        // re-centred within the unchanged bounds, still at y 4.
        app.creditsChanged.trigger (1000);
        const auto wide = ceilWidth (19.0f, "1000 Credits");
        EXPECT_EQ (pill.label.textWidth, wide);
        EXPECT_EQ (pill.getWidth(), pillWidth);
        EXPECT_EQ (pill.label.getBounds(), juce::Rectangle<int> ((pillWidth - (wide + 10)) / 2, 4, wide + 10, 19));
    }

    // Released with the pill: a later change reaches no dead component.
    EXPECT_EQ (app.creditsChanged.numHandlersForTesting(), handlersBefore);
    // Triggering after the pill is destroyed must not touch it; the test relies on this not
    // crashing.
    app.creditsChanged.trigger (5);
}

TEST_F (WidgetsTest, FooterCentresLabelAndLinkAsAPair)
{
    FooterComponent footer;
    EXPECT_EQ (footer.poweredByLabel.getText(), "Powered by ");
    EXPECT_EQ (footer.makerLink.getButtonText(), "Dorv");

    // Widths 830, 400 and 101 each check the same centring formula.
    for (int width : { 830, 400, 101 })
    {
        SCOPED_TRACE (width);
        footer.setSize (width, 30);
        const auto a = ceilWidth (19.0f, "Powered by ");
        const auto b = ceilWidth (19.0f, "Dorv");
        // The pair is centred as one block; with a = 90, b = 40 and width 830, x0 = 350, so the
        // link box starts at 433, 7 pixels before the label ends, and is 49 wide.
        const auto x0 = (width - (a + b)) / 2;
        EXPECT_EQ (footer.poweredByLabel.getBounds(), juce::Rectangle<int> (x0, 0, a, 30));
        EXPECT_EQ (footer.makerLink.getBounds(), juce::Rectangle<int> (x0 + a - 7, 3, b + 9, 24));
    }

    footer.setSize (830, 30);
    const auto image = uitest::render (footer);
    uitest::savePng (image, "footer");
    EXPECT_TRUE (pixelIs (image, 5, 15, juce::Colours::black, 0));
    // White text in the middle of the bar, nothing at its ends.
    const auto ink = uitest::inkBounds (image, image.getBounds(), juce::Colours::black);
    EXPECT_NEAR (ink.getCentreX(), 415, 8);
    EXPECT_GT (uitest::countNear (image, ink, juce::Colours::white, 8), 10);
}

TEST_F (WidgetsTest, StartBarKeepsItsButtonSeventeenFromTheRight)
{
    StartSessionComponent bar;
    EXPECT_EQ (bar.button.getComponentID(), "startSession");
    EXPECT_EQ (bar.button.getButtonText(), "Start new session");
    EXPECT_EQ (bar.button.textWidth, ceilWidth (19.0f, "Start new session"));
    EXPECT_EQ (bar.label.getText(), "Have a different idea? Start a new session instead.");

    // Includes a 12-high and a zero-high bar and one only 10 wide, so the button's offsets and the
    // label's clamping are checked at the extremes.
    for (auto size : { juce::Point<int> (830, 40), juce::Point<int> (830, 80), juce::Point<int> (500, 12),
                       juce::Point<int> (10, 0) })
    {
        SCOPED_TRACE (size.toString());
        bar.setSize (size.x, size.y);
        const auto button = bar.button.getBounds();
        // The button's right edge is always 17 in from the bar's right, even when that goes
        // negative: at width 10 it is -7.
        EXPECT_EQ (button.getRight(), size.x - 17);
        EXPECT_EQ (button.getY(), 5);
        EXPECT_EQ (button.getHeight(), 30);
        EXPECT_EQ (button.getWidth(), bar.button.textWidth + 45);
        // The label is inset 10 on each side, with its width clamped at zero and its height to
        // 0..40; at width 10 it is 0 wide.
        EXPECT_EQ (bar.label.getBounds(),
                   juce::Rectangle<int> (10, 0, juce::jmax (size.x - 20, 0), juce::jlimit (0, 40, size.y)));
    }

    bar.setSize (830, 40);
    const auto image = uitest::render (bar);
    uitest::savePng (image, "start-session-bar");
    EXPECT_TRUE (pixelIs (image, 400, 2, juce::Colour (0xFFA9C1FF), 0));
    // The button: black, rounded by 16, white text.
    const auto button = bar.button.getBounds();
    EXPECT_TRUE (pixelIs (image, button.getX() + 20, button.getY() + 2, juce::Colours::black, 0));
    // The button's top-left pixel shows the bar colour, because the 16-pixel rounding leaves that
    // corner unpainted.
    EXPECT_TRUE (pixelIs (image, button.getX(), button.getY(), juce::Colour (0xFFA9C1FF), 0));
    EXPECT_GT (uitest::countNear (image, button, juce::Colours::white, 8), 10);
}

TEST_F (WidgetsTest, StartButtonAsksForThePromptPage)
{
    auto& app = VexloApp::getInstance();
    std::vector<Route> routes;
    // The subscription token is kept for the whole test so the route handler stays registered
    // while the click is delivered.
    auto token = app.routeChanged.subscribe ([&] (Route r) { routes.push_back (r); });

    StartSessionComponent bar;
    bar.button.triggerClick();
    // The click arrives through the message queue, so the loop must run before exactly one
    // promptBuilder route can be seen.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (routes, std::vector<Route> { Route::promptBuilder });
}

// The maker's link opens the web site's address in the default browser: JUCE runs xdg-open,
// here a stand-in first on PATH that writes down what it was given.
TEST_F (WidgetsTest, FooterLinkReachesTheBrowserWithTheSettingsAddress)
{
    // createTempFile gives an unused name in the temp folder, which is then used as a directory.
    const auto folder = juce::File::createTempFile ("vexlo-browser");
    folder.createDirectory();
    const auto record = folder.getChildFile ("opened.txt");
    const auto script = folder.getChildFile ("xdg-open");
    // The script writes its first argument to a .part file and then renames it, so the polling
    // loop sees the record only once it is complete.
    script.replaceWithText ("#!/bin/sh\nprintf '%s' \"$1\" > \"" + record.getFullPathName() + ".part\"\nmv \"" +
                                record.getFullPathName() + ".part\" \"" + record.getFullPathName() + "\"\n",
                            false, false, "\n");
    ASSERT_TRUE (script.setExecutePermission (true));
    ASSERT_TRUE (script.existsAsFile()) << script.getFullPathName();

    // The old values are saved, and an unset site variable is told apart from an empty one, so
    // each can be put back exactly as it was.
    const juce::String oldPath (std::getenv ("PATH"));
    const auto* oldSite = std::getenv ("VEXLO_WEB_SITE_URL");
    const juce::String savedSite (oldSite != nullptr ? oldSite : "");
    // The temporary folder goes first on PATH, so its xdg-open is found before any other.
    setenv ("PATH", (folder.getFullPathName() + ":" + oldPath).toRawUTF8(), 1);
    setenv ("VEXLO_WEB_SITE_URL", "http://127.0.0.1:9/maker", 1);

    {
        FooterComponent footer;
        footer.makerLink.triggerClick();

        // Polls up to 100 times at 50 ms, about five seconds, stopping once the record exists; the
        // dispatch loop lets the click be delivered.
        for (int i = 0; i < 100 && !record.existsAsFile(); ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    }

    // The environment is restored before the check, so later tests see the original PATH and site
    // variable whether or not the expectation passes.
    setenv ("PATH", oldPath.toRawUTF8(), 1);
    if (oldSite != nullptr)
        setenv ("VEXLO_WEB_SITE_URL", savedSite.toRawUTF8(), 1);
    else
        unsetenv ("VEXLO_WEB_SITE_URL");

    EXPECT_EQ (record.loadFileAsString(), "http://127.0.0.1:9/maker");
    // The folder and the script and record inside it are removed.
    folder.deleteRecursively();
}
