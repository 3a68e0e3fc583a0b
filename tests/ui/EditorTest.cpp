// The editor window, its pages and the account login, as the user meets them: the page shown,
// the bounds and pixels of each page, what a login leaves in the state, the keyring and the fields,
// and what the stand-in account service received.
#include "core/HttpRequest.h"
#include "engine/PluginProcessor.h"
#include "support/RenderSupport.h"
#include "support/StandInServices.h"
#include "support/StateFixtures.h"
#include "support/TestChords.h"
#include "ui/PluginEditor.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <map>
#include <vector>

using vexlo::test::headerOf;
using vexlo::test::pumpFor;
using vexlo::test::pumpUntil;
using vexlo::test::StandInServices;

struct PromptBuilderTestAccess
{
    static juce::TextEditor& prompt (PromptBuilder& p) { return p.promptEditor; }
    static juce::Label& error (PromptBuilder& p) { return p.errorLabel; }
    static juce::TextButton& generate (PromptBuilder& p) { return p.generateButton; }
    static VexloDrawableButton& close (PromptBuilder& p) { return p.closeButton; }
    static CreditsComponent& credits (PromptBuilder& p) { return p.credits; }
    static juce::TextButton& inspiration (PromptBuilder& p) { return p.inspirationButton; }
    static std::vector<std::pair<const char*, juce::Component*>> table (PromptBuilder& p)
    {
        return { { "versionLabel", &p.versionLabel },
                 { "closeButton", &p.closeButton },
                 { "credits", &p.credits },
                 { "titleLabel", &p.titleLabel },
                 { "promptEditor", &p.promptEditor },
                 { "exampleLabel", &p.exampleLabel },
                 { "errorLabel", &p.errorLabel },
                 { "generateButton", &p.generateButton },
                 { "footer", &p.footer } };
    }
};

struct OnlineUnlockFormTestAccess
{
    static juce::ImageComponent& wave (OnlineUnlockForm& f) { return f.waveImageComponent; }
    static std::vector<std::pair<const char*, juce::Component*>> table (OnlineUnlockForm& f)
    {
        return { { "versionLabel", &f.versionLabel },
                 { "poweredByLabel", &f.poweredByLabel },
                 { "makerLink", &f.makerLink },
                 { "helloLabel", &f.helloLabel },
                 { "waveImageComponent", &f.waveImageComponent },
                 { "welcomeLabel", &f.welcomeLabel },
                 { "emailLabel", &f.emailLabel },
                 { "emailEditor", &f.emailEditor },
                 { "passwordLabel", &f.passwordLabel },
                 { "passwordEditor", &f.passwordEditor },
                 { "errorLabel", &f.errorLabel },
                 { "forgotPasswordLink", &f.forgotPasswordLink },
                 { "loginButton", &f.loginButton },
                 { "createAccountLink", &f.createAccountLink } };
    }
};

namespace
{
std::shared_ptr<vexlo::ChordBank> bankNamed (const juce::String& name)
{
    auto bank = std::make_shared<vexlo::ChordBank>();
    bank->name = name;
    bank->addChord (vexlo::test::makeChord ("Cmaj7", { 60, 64, 67, 71 }), 60);
    return bank;
}

ChordBankResponse historyEntry (const juce::String& name)
{
    ChordBankResponse entry;
    entry.statusCode = 0;
    entry.chords = bankNamed (name);
    return entry;
}

// The shared controller's state, set for one test and restored afterwards, with a credential-store
// service name of the test's own.
class EditorTest : public ::testing::Test
{
protected:
    EditorTest()
        : app (VexloApp::getInstance())
        , service (vexlo::testing::uniqueServiceName())
    {
        savedToken = app.state.apiToken;
        savedHistory = app.state.chordBankHistory;
        savedStore = app.state.credentialStore;
        savedClientToken = app.apiClient.apiToken;

        app.state.loaded = true;
        app.state.apiToken = {};
        app.state.chordBankHistory.clear();
        vexlo::CredentialStore::Options options;
        options.service = service;
        app.state.credentialStore = vexlo::CredentialStore (options);
    }

    ~EditorTest() override
    {
        pumpFor (20); // routes still posted
        if (vexlo::testing::secretServiceAvailable())
            app.state.credentialStore.write ({});
        app.state.apiToken = savedToken;
        app.state.chordBankHistory = savedHistory;
        app.state.credentialStore = savedStore;
        app.apiClient.apiToken = savedClientToken;
    }

    void signedIn (bool withHistory)
    {
        app.state.apiToken = "token-of-the-test";
        if (withHistory)
            app.state.chordBankHistory.push_back (historyEntry ("Neo soul"));
    }

    VexloApp& app;
    juce::String service;
    DorvvexloAudioProcessor processor;

private:
    juce::String savedToken, savedClientToken;
    std::vector<ChordBankResponse> savedHistory;
    vexlo::CredentialStore savedStore;
};

juce::String routeName (juce::Component* page, DorvvexloAudioProcessorEditor& editor)
{
    if (page == &editor.loginForm)
        return "login";
    if (page == &editor.mainComponent)
        return "main";
    if (page == &editor.promptBuilder)
        return "prompt";
    return page == nullptr ? "none" : "other";
}

// The one page attached, its bounds the whole window.
::testing::AssertionResult showsOnly (DorvvexloAudioProcessorEditor& editor, const juce::String& page)
{
    int attached = 0;
    for (auto* p : { (juce::Component*) &editor.loginForm, (juce::Component*) &editor.mainComponent,
                     (juce::Component*) &editor.promptBuilder })
        if (p->getParentComponent() == &editor)
            ++attached;
    const auto current = routeName (editor.getCurrentPage(), editor);
    if (attached != 1 || current != page)
        return ::testing::AssertionFailure() << attached << " pages attached, current " << current;

    const auto bounds = editor.getCurrentPage()->getBounds();
    const juce::Rectangle<int> expected =
        page == "login" ? juce::Rectangle<int> (153, 31, 525, 671) : juce::Rectangle<int> (0, 0, 830, 733);
    if (bounds != expected)
        return ::testing::AssertionFailure() << page << " at " << bounds.toString();
    return ::testing::AssertionSuccess();
}
} // namespace

TEST_F (EditorTest, FirstPageFollowsTheStoredTokenAndHistory)
{
    struct Case
    {
        bool token, history;
        const char* page;
    };
    for (const auto& c : { Case { false, false, "login" }, Case { false, true, "login" },
                           Case { true, false, "prompt" }, Case { true, true, "main" } })
    {
        SCOPED_TRACE (juce::String ("token ") + (c.token ? "yes" : "no") + ", history " + (c.history ? "yes" : "no"));
        app.state.apiToken = c.token ? "t" : "";
        app.state.chordBankHistory.clear();
        if (c.history)
            app.state.chordBankHistory.push_back (historyEntry ("Bank"));

        DorvvexloAudioProcessorEditor editor (processor);
        EXPECT_EQ (editor.getWidth(), 830);
        EXPECT_EQ (editor.getHeight(), 733);
        EXPECT_FALSE (editor.isResizable());
        EXPECT_EQ (editor.isLoggedIn(), c.token);
        EXPECT_TRUE (showsOnly (editor, c.page));
        // Nothing is posted by the construction.
        pumpFor (20);
        EXPECT_TRUE (showsOnly (editor, c.page));
    }
}

TEST_F (EditorTest, ARouteOutsideTheThreeKeepsThePageOnTheWholeWindow)
{
    signedIn (true);
    DorvvexloAudioProcessorEditor editor (processor);
    ASSERT_TRUE (showsOnly (editor, "main"));
    editor.mainComponent.setBounds (5, 5, 10, 10);

    for (int value : { 3, -1, 99 })
    {
        app.routeChanged.sendAsync (static_cast<Route> (value));
        pumpFor (20);
        EXPECT_EQ ((int) editor.getCurrentRoute(), value);
        EXPECT_TRUE (showsOnly (editor, "main")) << value;
    }
}

TEST_F (EditorTest, TwoWindowsFollowEveryRouteAndALogoutInOneSwitchesBoth)
{
    signedIn (true);
    app.state.credentialStore.write ("token-of-the-test");
    DorvvexloAudioProcessorEditor first (processor), second (processor);
    first.loginForm.emailEditor.setText ("kept@first");

    for (auto [route, page] : { std::pair (Route::promptBuilder, "prompt"), std::pair (Route::mainView, "main"),
                                std::pair (Route::loginForm, "login"), std::pair (Route::mainView, "main") })
    {
        app.routeChanged.sendAsync (route);
        // Posted, never applied in place.
        EXPECT_TRUE (showsOnly (first, routeName (first.getCurrentPage(), first)));
        pumpFor (20);
        EXPECT_TRUE (showsOnly (first, page));
        EXPECT_TRUE (showsOnly (second, page));
    }

    second.logout();
    EXPECT_TRUE (showsOnly (first, "main")); // not yet: the route is posted
    pumpFor (20);
    EXPECT_TRUE (showsOnly (first, "login"));
    EXPECT_TRUE (showsOnly (second, "login"));
    EXPECT_EQ (app.state.apiToken, "");
    EXPECT_FALSE (second.isLoggedIn());
    EXPECT_EQ (first.loginForm.emailEditor.getText(), "kept@first");
    if (vexlo::testing::keyringIsChecked())
    {
        EXPECT_TRUE (vexlo::testing::keyringItems (service).empty());
    }
}

TEST_F (EditorTest, ClosedWindowIsNoLongerReachedByRoutes)
{
    signedIn (true);
    auto editor = std::make_unique<DorvvexloAudioProcessorEditor> (processor);
    app.routeChanged.sendAsync (Route::promptBuilder);
    editor.reset();
    pumpFor (20); // would crash if the window were still subscribed
    DorvvexloAudioProcessorEditor other (processor);
    EXPECT_TRUE (showsOnly (other, "main"));
}

//==============================================================================
// The prompt page

TEST_F (EditorTest, PromptPageEmptyPromptShowsTheMessageAndStays)
{
    signedIn (false);
    DorvvexloAudioProcessorEditor editor (processor);
    auto& page = editor.promptBuilder;
    ASSERT_TRUE (showsOnly (editor, "prompt"));

    PromptBuilderTestAccess::generate (page).triggerClick();
    pumpFor (20);
    auto& error = PromptBuilderTestAccess::error (page);
    EXPECT_TRUE (error.isVisible());
    EXPECT_EQ (error.getText(), "No prompt was provided");
    EXPECT_TRUE (showsOnly (editor, "prompt"));

    const auto image = uitest::render (page);
    uitest::savePng (image, "prompt-page-empty-prompt");
    // The red message under the editor, at (335, 459, 150, 25).
    EXPECT_GT (uitest::countNear (image, { 335, 459, 150, 25 }, juce::Colour (0xFFFF6262), 40), 30);

    // Return does the same as Generate and never breaks the line.
    error.setVisible (false);
    auto& prompt = PromptBuilderTestAccess::prompt (page);
    prompt.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    pumpFor (20); // the editor hands Return on through a posted message
    EXPECT_TRUE (error.isVisible());
    EXPECT_EQ (prompt.getText(), "");
}

TEST_F (EditorTest, PromptPageSendsAPromptOfSpacesAndSwitchesToTheMainViewSignedOut)
{
    // Signed out (the token went in another window): the page still switches and empties the editor.
    signedIn (false);
    DorvvexloAudioProcessorEditor editor (processor);
    auto& page = editor.promptBuilder;
    app.state.apiToken = {};

    bool generating = false;
    auto remove = app.generatingChanged.on ([&] (bool g) { generating = generating || g; });
    auto& prompt = PromptBuilderTestAccess::prompt (page);
    prompt.setText ("   ");
    prompt.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    pumpUntil ([&] { return prompt.getText().isEmpty(); }, 1000);
    EXPECT_EQ (prompt.getText(), "");
    EXPECT_FALSE (PromptBuilderTestAccess::error (page).isVisible());
    pumpFor (20);
    EXPECT_TRUE (showsOnly (editor, "main"));
    EXPECT_FALSE (generating); // no token: nothing was started
    remove.reset();
}

TEST_F (EditorTest, PromptPageCloseButtonOnlyWithAHistoryAtConstruction)
{
    signedIn (false);
    DorvvexloAudioProcessorEditor without (processor);
    auto& pageWithout = without.promptBuilder;
    app.state.chordBankHistory.push_back (historyEntry ("Later"));
    // Decided at construction: a bank that arrives later adds no Close button to this page.
    pageWithout.resized();
    EXPECT_EQ (PromptBuilderTestAccess::close (pageWithout).getParentComponent(), nullptr);

    DorvvexloAudioProcessorEditor with (processor);
    app.routeChanged.sendAsync (Route::promptBuilder);
    pumpFor (20);
    auto& pageWith = with.promptBuilder;
    auto& close = PromptBuilderTestAccess::close (pageWith);
    EXPECT_EQ (close.getParentComponent(), &pageWith);
    EXPECT_EQ (close.getRight(), 800);

    // The credits pill keeps its place either way.
    EXPECT_EQ (PromptBuilderTestAccess::credits (pageWith).getBounds(),
               PromptBuilderTestAccess::credits (pageWithout).getBounds());
    EXPECT_EQ (PromptBuilderTestAccess::credits (pageWith).getRight(), close.getX() - 10);

    close.triggerClick();
    pumpFor (20);
    EXPECT_TRUE (showsOnly (with, "main"));
}

TEST_F (EditorTest, PromptPageLayoutTable)
{
    signedIn (true);
    DorvvexloAudioProcessorEditor editor (processor);
    app.routeChanged.sendAsync (Route::promptBuilder);
    pumpFor (20);
    auto& page = editor.promptBuilder;
    ASSERT_TRUE (showsOnly (editor, "prompt"));

    const int tw = PromptBuilderTestAccess::close (page).textWidth;
    const int cw = PromptBuilderTestAccess::credits (page).label.textWidth;
    const int tx = (int) std::ceil (juce::Font (19.0f).getStringWidthFloat ("Need inspiration?"));
    ASSERT_GT (tw, 0);
    ASSERT_GT (cw, 0);
    const std::map<juce::String, juce::Rectangle<int>> expected {
        { "versionLabel", { 135, 27, 100, 20 } },
        { "closeButton", { 830 - tw - 66, 19, tw + 36, 30 } },
        { "credits", { 830 - tw - 66 - cw - 27, 19, cw + 17, 28 } },
        { "titleLabel", { 25, 118, 780, 20 } },
        { "promptEditor", { 30, 158, 770, 276 } },
        { "exampleLabel", { 40, 384, 770, 50 } },
        { "errorLabel", { 335, 459, 150, 25 } },
        { "generateButton", { 690, 459, 110, 35 } },
        { "footer", { 0, 703, 830, 30 } },
    };
    for (auto& [name, component] : PromptBuilderTestAccess::table (page))
        EXPECT_EQ (component->getBounds(), expected.at (name)) << name;
    EXPECT_EQ (PromptBuilderTestAccess::inspiration (page).getBounds(), juce::Rectangle<int> (30, 459, tx + 9, 25));
    // The example text lies in front of the editor.
    EXPECT_GT (page.getIndexOfChildComponent (PromptBuilderTestAccess::table (page)[5].second),
               page.getIndexOfChildComponent (&PromptBuilderTestAccess::prompt (page)));
    // Yet the mouse finds the field under it, in every part of the field's bottom 50 px.
    auto& prompt = PromptBuilderTestAccess::prompt (page);
    for (const auto point : { juce::Point<int> (31, 385), juce::Point<int> (45, 390), juce::Point<int> (415, 410),
                              juce::Point<int> (798, 432), juce::Point<int> (400, 433) })
    {
        auto* hit = page.getComponentAt (point);
        EXPECT_TRUE (hit == &prompt || prompt.isParentOf (hit)) << point.toString();
    }

    const auto image = uitest::render (editor);
    uitest::savePng (image, "prompt-page");
    EXPECT_TRUE (uitest::pixelIs (image, 10, 100, juce::Colour (0xFF1A1A1A)));
    EXPECT_TRUE (uitest::pixelIs (image, 10, 720, juce::Colours::black)); // the footer
    // Title in blue, example in grey, credits in yellow, each inside its box.
    EXPECT_GT (uitest::countNear (image, { 25, 118, 780, 20 }, juce::Colour (0xFFA9C1FF), 30), 40);
    EXPECT_GT (uitest::countNear (image, { 40, 384, 770, 50 }, juce::Colour (0xFF808080), 30), 40);
    const auto credits = expected.at ("credits");
    EXPECT_GT (uitest::countNear (image, credits, juce::Colour (0xFFF9CC04), 40), 40);
    EXPECT_EQ (uitest::countNear (image, { 0, 0, 830, 100 }, juce::Colour (0xFFFF6262), 20), 0);
}

// The window never resizes, so only a balance change can lay the pill out again: on both pages
// its outline takes the width of the new text and keeps its right end, and the whole text shows
// inside the outline, clear of it.
TEST_F (EditorTest, CreditsPillTakesTheWidthOfEveryNewBalanceOnBothPages)
{
    signedIn (true);
    const auto savedCredits = app.state.credits;
    app.state.credits = 9;
    DorvvexloAudioProcessorEditor editor (processor);

    struct Page
    {
        const char* name;
        Route route;
        juce::Component* page;
        CreditsComponent* pill;
        std::function<int()> rightEnd; // where the pill must end
        juce::Colour background;
    };
    const Page pages[] = {
        { "main", Route::mainView, &editor.mainComponent, &editor.mainComponent.credits,
          [&] { return editor.mainComponent.settingsButton.getX(); }, juce::Colours::black },
        { "prompt", Route::promptBuilder, &editor.promptBuilder,
          &PromptBuilderTestAccess::credits (editor.promptBuilder),
          [&] { return PromptBuilderTestAccess::close (editor.promptBuilder).getX() - 10; },
          juce::Colour (0xFF1A1A1A) },
    };

    for (const auto& page : pages)
    {
        app.routeChanged.sendAsync (page.route);
        pumpFor (20);
        ASSERT_EQ (editor.getCurrentPage(), page.page);

        for (int credits : { 1000, 100001, 9, 1234567 })
        {
            SCOPED_TRACE (juce::String (page.name) + ", " + juce::String (credits));
            app.creditsChanged.trigger (credits);

            const auto text =
                credits > 100000 ? juce::String ("Unlimited Credits") : juce::String (credits) + " Credits";
            ASSERT_EQ (page.pill->label.getText(), text);
            const int textWidth = (int) std::ceil (juce::Font (19.0f).getStringWidthFloat (text));
            const auto pill = page.pill->getBounds();
            EXPECT_EQ (pill, juce::Rectangle<int> (page.rightEnd() - (textWidth + 17), 19, textWidth + 17, 28));
            EXPECT_TRUE (page.pill->getLocalBounds().contains (page.pill->label.getBounds()));

            const auto image = uitest::render (*page.pill, page.background);
            uitest::savePng (image, juce::String ("credits-pill-") + page.name + "-" + juce::String (credits));
            // The outline's two round ends at mid-height, and the text between them (looked for in
            // the middle rows, clear of the rounding): as wide as it measures (its ink a few pixels
            // narrower), and 4 px or more inside the outline.
            EXPECT_TRUE (uitest::pixelIs (image, 0, 14, juce::Colour (0xFFF9CC04), 80));
            EXPECT_TRUE (uitest::pixelIs (image, pill.getWidth() - 1, 14, juce::Colour (0xFFF9CC04), 80));
            const auto ink = uitest::inkBounds (image, { 3, 8, pill.getWidth() - 6, 12 }, page.background, 40);
            EXPECT_GE (ink.getWidth(), textWidth - 4) << ink.toString();
            EXPECT_GE (ink.getX(), 5) << ink.toString();
            EXPECT_LE (ink.getRight(), pill.getWidth() - 5) << ink.toString();
        }
        uitest::savePng (uitest::render (*page.page).getClippedImage ({ 0, 0, 830, 60 }),
                         juce::String ("credits-pill-on-") + page.name);
    }

    app.state.credits = savedCredits;
}

// A real window on the (virtual) display, clicked as the system would: JUCE finds the component
// under the pointer itself. Named Window* so that the `window` test runs it under Xvfb.
class WindowPromptPage : public EditorTest
{
protected:
    void SetUp() override
    {
        const auto* display = std::getenv ("DISPLAY");
        if (display == nullptr || *display == 0)
            GTEST_SKIP() << "no display";
    }
};

TEST_F (WindowPromptPage, AClickOverTheExampleTextPlacesTheCaretInThePromptField)
{
    signedIn (true);
    DorvvexloAudioProcessorEditor editor (processor);
    editor.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    editor.setVisible (true);
    app.routeChanged.sendAsync (Route::promptBuilder);
    pumpFor (200);
    auto* peer = editor.getPeer();
    ASSERT_NE (peer, nullptr);
    ASSERT_TRUE (showsOnly (editor, "prompt"));

    auto& prompt = PromptBuilderTestAccess::prompt (editor.promptBuilder);
    prompt.setText ("Lofi chords in D minor", false);
    prompt.setCaretPosition (0);
    prompt.giveAwayKeyboardFocus();

    // Over the example's grey text, 24 px above the field's bottom edge and below the typed line.
    const juce::Point<float> where (415.0f, 410.0f);
    for (auto mods :
         { juce::ModifierKeys(), juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), juce::ModifierKeys() })
    {
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, where, mods,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                juce::Time::currentTimeMillis());
        pumpFor (20);
    }

    // Below the text, the click puts the caret at its end; the field takes the focus when the
    // window manager lets the window have it.
    EXPECT_EQ (prompt.getCaretPosition(), prompt.getText().length());
    if (peer->isFocused())
    {
        EXPECT_TRUE (prompt.hasKeyboardFocus (true));
    }

    editor.removeFromDesktop();
}

TEST_F (EditorTest, LoginFormLayoutTableAndPassword)
{
    DorvvexloAudioProcessorEditor editor (processor);
    auto& form = editor.loginForm;
    ASSERT_TRUE (showsOnly (editor, "login"));

    // Given any size first (the window's resize gives it the window less 10 pixels), it ends
    // centred at its fixed size once the route gives it the whole window.
    app.routeChanged.sendAsync (Route::loginForm);
    pumpFor (20);
    EXPECT_EQ (form.getBounds(), juce::Rectangle<int> (153, 31, 525, 671));

    const std::map<juce::String, juce::Rectangle<int>> expected {
        { "versionLabel", { 430, 75, 50, 19 } },        { "poweredByLabel", { 352, 94, 85, 25 } },
        { "makerLink", { 437, 92, 38, 28 } },           { "helloLabel", { 45, 155, 435, 20 } },
        { "waveImageComponent", { 133, 151, 22, 22 } }, { "welcomeLabel", { 45, 195, 435, 50 } },
        { "emailLabel", { 45, 275, 435, 20 } },         { "emailEditor", { 50, 300, 425, 35 } },
        { "passwordLabel", { 45, 355, 435, 20 } },      { "passwordEditor", { 50, 380, 425, 35 } },
        { "errorLabel", { 159, 420, 250, 30 } },        { "forgotPasswordLink", { 25, 441, 170, 30 } },
        { "loginButton", { 50, 507, 425, 50 } },        { "createAccountLink", { 162, 582, 200, 30 } },
    };
    for (auto& [name, component] : OnlineUnlockFormTestAccess::table (form))
        EXPECT_EQ (component->getBounds(), expected.at (name)) << name;
    // The error label is the form's top child.
    EXPECT_EQ (form.getChildComponent (form.getNumChildComponents() - 1), &form.errorLabel);
    EXPECT_FALSE (form.errorLabel.isVisible());

    form.passwordEditor.setText ("abc");
    form.errorLabel.setText ("Incorrect username or password", juce::dontSendNotification);
    form.errorLabel.setVisible (true);
    const auto image = uitest::render (editor);
    uitest::savePng (image, "login-form");

    const juce::Colour page (0xFF1A1A1A);
    EXPECT_TRUE (uitest::pixelIs (image, 100, 360, page));                          // left of the form
    EXPECT_TRUE (uitest::pixelIs (image, 153, 366, juce::Colour (0xFF555555), 40)); // its outline
    EXPECT_TRUE (uitest::pixelIs (image, 160, 366, juce::Colours::black));          // its fill
    EXPECT_TRUE (uitest::pixelIs (image, 153 + 5, 31 + 5, page, 12));               // outside the corner
    EXPECT_GT (uitest::countNear (image, { 153 + 159, 31 + 420, 250, 30 }, juce::Colour (0xFFFF6262), 40), 30);
    EXPECT_GT (uitest::countNear (image, { 153 + 45, 31 + 155, 435, 20 }, juce::Colour (0xFFA9C1FF), 30), 30);
    EXPECT_GT (uitest::countNear (image, { 153 + 162, 31 + 582, 200, 30 }, juce::Colour (0xFFF9CC04), 40), 30);

    // The password field draws one bullet per character: the same pixels as a plain field
    // holding three bullets.
    juce::TextEditor plain;
    plain.setComponentID ("passwordEditor");
    plain.setFont (juce::Font (19.0f));
    plain.setLookAndFeel (&form.passwordEditor.getLookAndFeel());
    plain.setBounds (form.passwordEditor.getLocalBounds());
    plain.setText (juce::String::repeatedString (juce::String::charToString ((juce::juce_wchar) 0x2022), 3));
    const auto shown = uitest::render (form.passwordEditor);
    const auto reference = uitest::render (plain);
    plain.setLookAndFeel (nullptr);
    int differing = 0;
    for (int y = 0; y < shown.getHeight(); ++y)
        for (int x = 0; x < shown.getWidth(); ++x)
            differing += uitest::distance (shown.getPixelAt (x, y), reference.getPixelAt (x, y)) > 8 ? 1 : 0;
    EXPECT_EQ (differing, 0);
    EXPECT_GT (uitest::countNear (shown, shown.getBounds().reduced (4), juce::Colours::white, 60), 10);
}

// The image beside "Hi, hello" is drawn 22 x 22 from a 641 x 634 picture: at that size it must
// read as a shape (a waving hand in amber), not as thin strokes shrunk into a smudge. Seen in the
// form as drawn: most of the hand's pixels are full amber, they hang together as one piece, and
// many lie inside it (all four neighbours amber too), which thin strokes never give.
TEST_F (EditorTest, TheImageBesideTheGreetingReadsAsOneSolidShapeAt22Pixels)
{
    DorvvexloAudioProcessorEditor editor (processor);
    auto& form = editor.loginForm;
    app.routeChanged.sendAsync (Route::loginForm);
    pumpFor (20);
    ASSERT_EQ (OnlineUnlockFormTestAccess::wave (form).getBounds(), juce::Rectangle<int> (133, 151, 22, 22));

    const auto image = uitest::render (editor).getClippedImage ({ 153 + 133, 31 + 151, 22, 22 });
    uitest::savePng (uitest::render (editor).getClippedImage ({ 153 + 25, 31 + 130, 300, 60 }), "login-greeting");
    juce::Image large (juce::Image::RGB, 220, 220, true);
    {
        juce::Graphics g (large);
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
        g.drawImage (image, large.getBounds().toFloat());
    }
    uitest::savePng (large, "login-wave-22px-enlarged");

    std::array<std::array<bool, 22>, 22> amber {};
    int count = 0;
    for (int y = 0; y < 22; ++y)
        for (int x = 0; x < 22; ++x)
            if (uitest::distance (image.getPixelAt (x, y), juce::Colour (0xFFF9CC04)) <= 40)
            {
                amber[(size_t) y][(size_t) x] = true;
                ++count;
            }

    int inner = 0;
    for (int y = 1; y < 21; ++y)
        for (int x = 1; x < 21; ++x)
            inner += amber[(size_t) y][(size_t) x] && amber[(size_t) y - 1][(size_t) x] &&
                             amber[(size_t) y + 1][(size_t) x] && amber[(size_t) y][(size_t) x - 1] &&
                             amber[(size_t) y][(size_t) x + 1]
                         ? 1
                         : 0;

    // The largest 4-connected piece of amber.
    std::array<std::array<bool, 22>, 22> seen {};
    int largest = 0;
    for (int y0 = 0; y0 < 22; ++y0)
        for (int x0 = 0; x0 < 22; ++x0)
        {
            if (!amber[(size_t) y0][(size_t) x0] || seen[(size_t) y0][(size_t) x0])
                continue;
            std::vector<juce::Point<int>> todo { { x0, y0 } };
            seen[(size_t) y0][(size_t) x0] = true;
            int size = 0;
            while (!todo.empty())
            {
                const auto p = todo.back();
                todo.pop_back();
                ++size;
                for (const auto d : { juce::Point<int> (1, 0), juce::Point<int> (-1, 0), juce::Point<int> (0, 1),
                                      juce::Point<int> (0, -1) })
                {
                    const auto q = p + d;
                    if (q.x >= 0 && q.y >= 0 && q.x < 22 && q.y < 22 && amber[(size_t) q.y][(size_t) q.x] &&
                        !seen[(size_t) q.y][(size_t) q.x])
                    {
                        seen[(size_t) q.y][(size_t) q.x] = true;
                        todo.push_back (q);
                    }
                }
            }
            largest = juce::jmax (largest, size);
        }

    // The hand covers about a third of the box.
    EXPECT_GE (count, 110);
    EXPECT_GE (largest, count * 9 / 10);
    EXPECT_GE (inner, 50);
    // Nothing is drawn at the box's corners: the picture keeps its transparent margin.
    EXPECT_TRUE (uitest::pixelIs (image, 0, 0, juce::Colours::black, 8));
}

TEST (LoginResponse, StatusesAndBodiesMapToTheOutcome)
{
    struct Case
    {
        bool stream;
        int status;
        const char* body;
        const char* error; // empty: success
    };
    const char* withToken = R"({"token":"abc","user":{"username":"ann","aiChordsCredits":7}})";
    for (const auto& c : {
             Case { false, 0, "", "Failed to open http stream" },
             Case { false, 200, withToken, "Failed to open http stream" },
             Case { true, 404, withToken, "Incorrect username or password" },
             Case { true, 401, withToken, "Incorrect username or password" },
             Case { true, 403, withToken, "Incorrect username or password" },
             Case { true, 500, withToken, "Server Error" },
             Case { true, 503, "", "Server Error" },
             Case { true, 199, withToken, "Could not connect to server" },
             Case { true, 0, withToken, "Could not connect to server" },
             Case { true, 302, withToken, "Got an unepxected response from server" },
             Case { true, 400, withToken, "Got an unepxected response from server" },
             Case { true, 200, "<html></html>", "Got an unepxected response from server" },
             Case { true, 200, R"({"user":{"username":"ann"}})", "Got an unepxected response from server" },
             Case { true, 200, R"({"token":""})", "Got an unepxected response from server" },
             Case { true, 200, R"({"token":{"a":1}})", "Got an unepxected response from server" },
             Case { true, 200, R"(["token"])", "Got an unepxected response from server" },
             Case { true, 200, withToken, "" },
             Case { true, 201, R"({"token":"abc"})", "" },
         })
    {
        SCOPED_TRACE (juce::String (c.status) + " " + c.body);
        LoginRequest::Reply reply;
        reply.gotStream = c.stream;
        reply.status = c.status;
        reply.body = c.body;
        const auto outcome = LoginRequest::responseFor (reply);
        EXPECT_EQ (outcome.success, juce::String (c.error).isEmpty());
        EXPECT_EQ (outcome.error, juce::String (c.error));
        if (!outcome.success)
        {
            EXPECT_EQ (outcome.token, "");
            EXPECT_EQ (outcome.username, "");
            EXPECT_EQ (outcome.credits, 0);
        }
    }
    LoginRequest::Reply good { true, 200, withToken };
    const auto outcome = LoginRequest::responseFor (good);
    EXPECT_EQ (outcome.token, "abc");
    EXPECT_EQ (outcome.username, "ann");
    EXPECT_EQ (outcome.credits, 7);
}

//==============================================================================
// The login against the stand-in account service

namespace
{
class LoginTest : public EditorTest
{
public:
    static void SetUpTestSuite() { services = std::make_unique<StandInServices>(); }
    static void TearDownTestSuite() { services.reset(); }

protected:
    LoginTest()
        : accountEnv ("VEXLO_ACCOUNT_SERVICE_URL", services->address().toRawUTF8())
        , timeoutEnv ("VEXLO_LOGIN_TIMEOUT_MS", "1000")
    {
        services->reset();
        savedBase = app.apiClient.baseUrl;
        app.apiClient.baseUrl = services->chordServiceUrl();
        app.apiClient.installId = "install-of-the-test";
    }

    ~LoginTest() override
    {
        services->release();
        pumpFor (50);
        app.apiClient.baseUrl = savedBase;
    }

    // Types into the fields, presses Login, checks the button is disabled and a second press and
    // Return start nothing, then waits for the outcome.
    void loginWith (DorvvexloAudioProcessorEditor& editor, const juce::String& email, const juce::String& password)
    {
        auto& form = editor.loginForm;
        form.emailEditor.setText (email);
        form.passwordEditor.setText (password);
        // The button's own click handler, called at once (a real click arrives through a posted
        // message): the button is disabled before the request can have come back.
        form.loginButton.onClick();
        EXPECT_FALSE (form.loginButton.isEnabled());
        form.passwordEditor.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        form.emailEditor.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        form.loginButton.onClick();
        EXPECT_TRUE (pumpUntil ([&] { return form.loginButton.isEnabled(); }, 8000));
        pumpFor (30); // the routes a success posts
    }

    static std::unique_ptr<StandInServices> services;
    vexlo::testing::ScopedEnv accountEnv, timeoutEnv;
    juce::String savedBase;
};

std::unique_ptr<StandInServices> LoginTest::services;

} // namespace

TEST_F (LoginTest, OutcomeTable)
{
    ASSERT_TRUE (services->isRunning());
    const bool checkKeyring = vexlo::testing::keyringIsChecked();
    struct Case
    {
        const char* what;
        std::function<void()> arrange;
        const char* password;
        const char* error; // empty: success
        bool reachesService = true;
    };
    const auto rule = [] (const char* mode, int status, const char* body)
    {
        return [=]
        {
            services->misbehave ("/api/v1/login", mode,
                                 [=] (juce::DynamicObject& r)
                                 {
                                     r.setProperty ("status", status);
                                     if (body != nullptr)
                                         r.setProperty ("body", body);
                                     r.setProperty ("times", 1);
                                 });
        };
    };
    const std::vector<Case> cases {
        { "404, wrong password", [] {}, "wrong", "Incorrect username or password" },
        { "401 carrying a token", rule ("status", 401, R"({"token":"sneaky"})"), "demo",
          "Incorrect username or password" },
        { "403", rule ("status", 403, nullptr), "demo", "Incorrect username or password" },
        { "503", rule ("status", 503, nullptr), "demo", "Server Error" },
        // libcurl takes a status below 200 as an interim reply and then finds the connection
        // closed: to the plug-in no reply was opened.
        { "199 then closed", rule ("raw", 0, "HTTP/1.1 199 Odd\r\nContent-Length: 2\r\n\r\n{}"), "demo",
          "Failed to open http stream" },
        { "never answers", rule ("hang", 0, nullptr), "demo", "Failed to open http stream" },
        { "200 not JSON", rule ("not-json", 200, nullptr), "demo", "Got an unepxected response from server" },
        { "200 JSON without token", rule ("status", 200, R"({"user":{"username":"demo","aiChordsCredits":9}})"), "demo",
          "Got an unepxected response from server" },
        { "unreachable", [] { setenv ("VEXLO_ACCOUNT_SERVICE_URL", "http://127.0.0.1:1", 1); }, "demo",
          "Failed to open http stream", false },
        { "plain http to another machine", [] { setenv ("VEXLO_ACCOUNT_SERVICE_URL", "http://192.0.2.1:9", 1); },
          "demo", "Failed to open http stream", false },
    };

    DorvvexloAudioProcessorEditor editor (processor);
    DorvvexloAudioProcessorEditor other (processor);
    auto& form = editor.loginForm;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        services->reset();
        setenv ("VEXLO_ACCOUNT_SERVICE_URL", services->address().toRawUTF8(), 1);
        c.arrange();

        const auto clientBefore = app.apiClient.apiToken;
        const auto started = juce::Time::getMillisecondCounter();
        loginWith (editor, "demo@vexlo.test", c.password);
        const auto took = juce::Time::getMillisecondCounter() - started;

        EXPECT_TRUE (form.errorLabel.isVisible());
        EXPECT_EQ (form.errorLabel.getText(), c.error);
        // Nothing stored, the typed texts kept, no page switched.
        EXPECT_EQ (app.state.apiToken, "");
        EXPECT_EQ (app.apiClient.apiToken, clientBefore);
        EXPECT_EQ (form.emailEditor.getText(), "demo@vexlo.test");
        EXPECT_EQ (form.passwordEditor.getText(), c.password);
        EXPECT_TRUE (showsOnly (editor, "login"));
        EXPECT_TRUE (showsOnly (other, "login"));
        EXPECT_FALSE (editor.isLoggedIn());
        if (checkKeyring)
        {
            EXPECT_TRUE (vexlo::testing::keyringItems (service).empty());
        }

        const auto received = services->requests();
        EXPECT_EQ (received.size(), c.reachesService ? 1 : 0) << "one request, whatever was pressed meanwhile";
        if (juce::String (c.what) == "never answers")
        {
            EXPECT_LT (took, 5000u) << "the bound ends the wait";
        }
        services->release();
    }
}

TEST_F (LoginTest, SuccessStoresTheTokenSwitchesEveryWindowAndSendsTheDocumentedRequest)
{
    ASSERT_TRUE (services->isRunning());
    // Without the private keyring the token's way into it goes unchecked (a failure under scripts/test).
    const bool checkKeyring = vexlo::testing::keyringIsChecked();
    if (checkKeyring)
    {
        ASSERT_TRUE (vexlo::testing::keyringItems (service).empty());
    }
    int pillCredits = -1;
    auto remove = app.creditsChanged.on ([&] (int c) { pillCredits = c; });

    // A user without any bank ends on the prompt page; one with banks on the main view.
    for (bool withHistory : { false, true })
    {
        SCOPED_TRACE (withHistory ? "with history" : "without history");
        services->reset();
        app.state.apiToken = {};
        app.state.chordBankHistory.clear();
        if (withHistory)
            app.state.chordBankHistory.push_back (historyEntry ("Earlier"));

        DorvvexloAudioProcessorEditor editor (processor);
        DorvvexloAudioProcessorEditor other (processor);
        auto& form = editor.loginForm;
        form.errorLabel.setText ("Server Error", juce::dontSendNotification);
        form.errorLabel.setVisible (true);
        loginWith (editor, "demo@vexlo.test", "demo");

        const auto account = services->control ("accounts")["accounts"];
        juce::String token;
        for (const auto& a : *account.getArray())
            if (a["email"] == "demo@vexlo.test")
                token = a["token"].toString();
        ASSERT_TRUE (token.isNotEmpty());

        EXPECT_EQ (app.state.apiToken, token);
        EXPECT_EQ (app.apiClient.apiToken, token);
        EXPECT_EQ (app.state.username, "demo");
        EXPECT_EQ (app.state.credits, 50);
        EXPECT_EQ (pillCredits, 50);
        EXPECT_FALSE (form.errorLabel.isVisible());
        EXPECT_EQ (form.emailEditor.getText(), "");
        EXPECT_EQ (form.passwordEditor.getText(), "");
        EXPECT_TRUE (editor.isLoggedIn());
        const auto page = withHistory ? "main" : "prompt";
        EXPECT_TRUE (showsOnly (editor, page));
        EXPECT_TRUE (showsOnly (other, page));
        if (checkKeyring)
        {
            const auto items = vexlo::testing::keyringItems (service);
            ASSERT_EQ (items.size(), 1u);
            EXPECT_EQ (juce::String (items[0].secret), token);
        }
        // The password is never written into data.json.
        EXPECT_FALSE (State::getDataFile().loadFileAsString().contains ("\"demo\"\r\n}"));
        EXPECT_FALSE (State::getDataFile().loadFileAsString().contains (token));

        const auto received = services->requests();
        ASSERT_GE (received.size(), 1);
        const auto& login = received.getReference (0);
        EXPECT_EQ (login["method"].toString(), "POST");
        EXPECT_EQ (login["path"].toString(), "/api/v1/login");
        EXPECT_EQ (login["body"].toString(),
                   "{\r\n  \"email\": \"demo@vexlo.test\",\r\n  \"password\": \"demo\"\r\n}\r\n");
        EXPECT_EQ (headerOf (login, "Content-Type"), "application/json");
        EXPECT_EQ (headerOf (login, "X-Vexlo-Version"), "1.4.2");
        EXPECT_EQ (headerOf (login, "X-Vexlo-InstallId"), "install-of-the-test");
        EXPECT_EQ (headerOf (login, "Authorization"), "");
        // The pack-list sync started after the login.
        EXPECT_TRUE (pumpUntil (
            [&]
            {
                for (const auto& r : services->requests())
                    if (r["path"].toString().startsWith ("/api/packs"))
                        return true;
                return false;
            },
            3000));
        pumpFor (100);

        app.state.apiToken = {};
        app.state.save();
    }
    remove.reset();
}

TEST_F (LoginTest, WindowClosedDuringALoginAppliesNothing)
{
    services->misbehave ("/api/v1/login", "slow", [] (juce::DynamicObject& r) { r.setProperty ("delay", 0.5); });
    {
        DorvvexloAudioProcessorEditor editor (processor);
        editor.loginForm.emailEditor.setText ("demo@vexlo.test");
        editor.loginForm.passwordEditor.setText ("demo");
        editor.attemptLogin();
        pumpFor (50);
    } // cancelled here; its worker ends on its own
    pumpFor (1000);
    EXPECT_EQ (app.state.apiToken, "");
}

TEST_F (LoginTest, ClosingTheWindowNeverWaitsForTheNetwork)
{
    // The login's own bound, long enough that a wait for it shows: a window that waited for its
    // login froze the host until the bound ran out (libcurl notices a cancel in the TLS handshake
    // only then).
    setenv ("VEXLO_LOGIN_TIMEOUT_MS", "5000", 1);
    const auto clientToken = app.apiClient.apiToken;
    const auto silent = "127.0.0.1:" + juce::String (services->silentPort());
    struct Case
    {
        const char* what;
        juce::String address;
        std::function<void()> arrange;
    };
    const std::vector<Case> cases {
        // A listener on an https address that never speaks: the handshake waits.
        { "silent TLS listener", "https://" + silent, [] {} },
        { "silent plain listener", "http://" + silent, [] {} },
        { "slow reply", services->address(),
          [] {
              services->misbehave ("/api/v1/login", "slow",
                                   [] (juce::DynamicObject& r) { r.setProperty ("delay", 3); });
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        setenv ("VEXLO_ACCOUNT_SERVICE_URL", c.address.toRawUTF8(), 1);
        c.arrange();
        auto editor = std::make_unique<DorvvexloAudioProcessorEditor> (processor);
        editor->loginForm.emailEditor.setText ("demo@vexlo.test");
        editor->loginForm.passwordEditor.setText ("demo");
        editor->attemptLogin();
        pumpFor (600); // well into the handshake, or waiting for the reply

        const auto started = juce::Time::getMillisecondCounterHiRes();
        editor.reset();
        const auto tookMs = juce::Time::getMillisecondCounterHiRes() - started;
        // The product's bound is 50 ms; a loaded test machine gets slack, a wait for the network
        // (seconds) does not.
        EXPECT_LT (tookMs, 1000.0);
        // The handshake's worker runs on to its bound, as one of the process's request workers:
        // the last instance's teardown waits for those (bounded) and keeps the library loaded
        // while one runs on.
        if (c.address.startsWith ("https"))
        {
            EXPECT_GE (vexlo::http::runningWorkers(), 1);
        }
        std::cout << "[ figure   ] closing the window during a login, " << c.what << ": " << juce::String (tookMs, 1)
                  << " ms" << std::endl;
    }

    // Each worker ends on its own, by its bound at the latest, and what it brings back finds no window.
    EXPECT_TRUE (pumpUntil ([] { return vexlo::http::runningWorkers() == 0; }, 10000));
    pumpFor (50);
    EXPECT_EQ (app.state.apiToken, "");
    EXPECT_EQ (app.apiClient.apiToken, clientToken);
    int logins = 0;
    for (const auto& r : services->requests())
        logins += r["path"].toString() == "/api/v1/login" ? 1 : 0;
    EXPECT_EQ (logins, 1) << "the slow reply's request reached the stand-in";
}
