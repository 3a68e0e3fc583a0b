// A chord request under way, as the user meets it in real editor windows against the stand-in chord
// service: a second submit from any page of any window sends nothing and shows nothing, the
// generating notice stays until the running request's outcome and then gives way to the toast, and
// while an overlay covers a page the keys never reach the page's controls (the Window* tests, with
// real keyboard focus on a virtual display).
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "overlays/GeneratingComponent.h"
#include "support/StandInServices.h"
#include "ui/PluginEditor.h"
#include "ui/SignedInFixture.h"

#include <cstdlib>
#include <functional>

namespace
{
using namespace vexlo::test::ui;
using vexlo::test::StandInServices;

bool hosted (juce::Component& c) { return c.getParentComponent() != nullptr && c.isVisible(); }

bool showsNotice (OverlayComponent& overlay)
{
    if (!hosted (overlay))
        return false;
    for (auto* child : overlay.getChildren())
        if (dynamic_cast<GeneratingComponent*> (child) != nullptr && child->isVisible())
            return true;
    return false;
}

struct Window
{
    explicit Window (DorvvexloAudioProcessor& processor)
        : editor (processor)
    {
    }

    ModifyChordsComponent& bar() { return editor.mainComponent.modifyChords; }
    juce::TextEditor& modifyField() { return bar().getInputContainer().getPromptEditor(); }
    juce::Button& submitButton() { return bar().getInputContainer().getSubmitButton(); }
    juce::TextEditor& promptField()
    {
        return *dynamic_cast<juce::TextEditor*> (editor.promptBuilder.findChildWithID ("userPrompt"));
    }
    juce::Button& button (juce::Component& page, const juce::String& text)
    {
        for (auto* child : page.getChildren())
            if (auto* b = dynamic_cast<juce::Button*> (child); b != nullptr && b->getButtonText() == text)
                return *b;
        ADD_FAILURE() << "no button " << text;
        return submitButton();
    }
    // Every red message the window's pages could show.
    bool showsAMessage()
    {
        for (auto* page : { (juce::Component*) &bar(), (juce::Component*) &editor.promptBuilder })
            for (auto* child : page->getChildren())
                if (auto* label = dynamic_cast<juce::Label*> (child);
                    label != nullptr && label->isVisible() &&
                    label->findColour (juce::Label::textColourId) == CustomLookAndFeel::errorColour)
                    return true;
        return false;
    }

    // Typed as the window's peer hands keys on: to the focused component, then up its parents.
    void type (const juce::String& text)
    {
        auto* peer = editor.getPeer();
        ASSERT_NE (peer, nullptr);
        for (auto c : text)
            peer->handleKeyPress (juce::KeyPress ((int) c, {}, c));
        peer->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
        pump (50); // the field hands Return on through a posted message
    }

    DorvvexloAudioProcessorEditor editor;
};

class Notice : public SignedInFixture
{
protected:
    Notice()
        : SignedInFixture ("notice@vexlo.test")
    {
    }

    // A bank of a session that the stand-in knows, selected: the windows open on the main view.
    void startSession()
    {
        std::vector<bool> done;
        VexloApp::getInstance().generateNewSession ("pop chords in C major", [&] (bool ok) { done.push_back (ok); });
        ASSERT_TRUE (pumpFor ([&] { return !done.empty(); }, 10000));
        ASSERT_EQ (done, std::vector<bool> { true });
        processor->selectLatestBank();
        pump (20);
    }

    // The next modify takes this long at the service.
    void slowModify (double seconds)
    {
        services->misbehave ("/api/sessions/*", "slow",
                             [=] (juce::DynamicObject& rule)
                             {
                                 rule.setProperty ("delay", seconds);
                                 rule.setProperty ("times", 1);
                             });
    }

    int chordRequests()
    {
        int n = 0;
        for (const auto& r : services->requests())
            n += r["path"].toString().startsWith ("/api/sessions") ? 1 : 0;
        return n;
    }
};

TEST_F (Notice, ASubmitWhileARequestRunsDoesNothingInAnyPageOfAnyWindow)
{
    startSession();
    const auto requestsBefore = chordRequests();
    Window a (*processor);
    ASSERT_EQ (a.editor.getCurrentPage(), &a.editor.mainComponent);

    slowModify (2.5);
    a.modifyField().setText ("Make these chords more complex", juce::dontSendNotification);
    a.submitButton().triggerClick();
    pump (30);
    ASSERT_TRUE (showsNotice (a.bar().getOverlay()));
    ASSERT_TRUE (VexloApp::getInstance().isRequestRunning());
    ASSERT_TRUE (pumpFor ([&] { return chordRequests() == requestsBefore + 1; }, 3000));

    // A window opened meanwhile has no notice of its own: its controls can be used.
    Window b (*processor);
    ASSERT_FALSE (hosted (b.bar().getOverlay()));

    struct Case
    {
        const char* what;
        std::function<juce::TextEditor&()> field;
        juce::String text;
        std::function<void()> submit;
    };
    const auto returnIn = [] (juce::TextEditor& field)
    { field.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)); };
    const std::vector<Case> cases {
        { "Return in the modify field under the notice", [&]() -> juce::TextEditor& { return a.modifyField(); },
          "Change the voicings", [&] { returnIn (a.modifyField()); } },
        { "Submit under the notice", [&]() -> juce::TextEditor& { return a.modifyField(); }, "Change the voicings",
          [&] { a.submitButton().triggerClick(); } },
        { "Return in a second window's modify field", [&]() -> juce::TextEditor& { return b.modifyField(); },
          "Change the key to Cm", [&] { returnIn (b.modifyField()); } },
        { "an empty Submit in a second window", [&]() -> juce::TextEditor& { return b.modifyField(); }, "",
          [&] { b.submitButton().triggerClick(); } },
        { "Return on a second window's prompt page", [&]() -> juce::TextEditor& { return b.promptField(); },
          "Jazz chords", [&] { returnIn (b.promptField()); } },
        { "Generate on a second window's prompt page", [&]() -> juce::TextEditor& { return b.promptField(); },
          "Jazz chords", [&] { b.button (b.editor.promptBuilder, "Generate").triggerClick(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const bool onPromptPage = &c.field() == &b.promptField();
        if (onPromptPage && b.editor.getCurrentPage() != &b.editor.promptBuilder)
            b.editor.showRoute (Route::promptBuilder); // this window only

        c.field().setText (c.text, juce::dontSendNotification);
        c.submit();
        pump (50);

        EXPECT_TRUE (VexloApp::getInstance().isRequestRunning());
        EXPECT_TRUE (showsNotice (a.bar().getOverlay())) << "the notice stays until the first request ends";
        EXPECT_FALSE (a.showsAMessage());
        EXPECT_FALSE (b.showsAMessage());
        EXPECT_EQ (c.field().getText(), c.text) << "the typed text waits for a later submit";
        EXPECT_EQ (a.editor.getCurrentPage(), &a.editor.mainComponent);
        EXPECT_EQ (b.editor.getCurrentPage(), onPromptPage ? (juce::Component*) &b.editor.promptBuilder
                                                           : (juce::Component*) &b.editor.mainComponent);
        EXPECT_EQ (chordRequests(), requestsBefore + 1);
    }

    // The first request's outcome: the notice gives way to the toast, no message, its bank selected.
    ASSERT_TRUE (pumpFor ([&] { return !VexloApp::getInstance().isRequestRunning(); }, 10000));
    pump (20);
    EXPECT_FALSE (hosted (a.bar().getOverlay()));
    EXPECT_TRUE (hosted (a.bar().getToast()));
    EXPECT_TRUE (a.bar().getToast().isCounting());
    EXPECT_FALSE (a.showsAMessage());
    EXPECT_FALSE (b.showsAMessage());
    const auto& history = VexloApp::getInstance().state.chordBankHistory;
    ASSERT_EQ (history.size(), 2u);
    EXPECT_EQ (history.back().statusCode, 0);
    EXPECT_EQ (processor->currentBank, history.back().chords);
    EXPECT_EQ (chordRequests(), requestsBefore + 1);
    writePng (snapshot (a.editor), "notice-then-toast");
}

//==============================================================================
// Keys and focus need real windows: the `window` test runs these under Xvfb with a window manager.

class WindowNotice : public Notice
{
protected:
    void SetUp() override
    {
        const auto* display = std::getenv ("DISPLAY");
        if (display == nullptr || *display == 0)
            GTEST_SKIP() << "no display";
        Notice::SetUp();
    }

    static void open (Window& w, int x)
    {
        w.editor.setOpaque (true);
        w.editor.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        w.editor.setTopLeftPosition (x, 20);
        w.editor.setVisible (true);
        pump (300);
    }

    // False when the window manager gave the window no focus within 10 s. It maps and focuses
    // windows in its own time, slower on a loaded machine, so the component asks again until then.
    static bool focus (juce::Component& c)
    {
        c.getTopLevelComponent()->toFront (true);
        pump (100);
        auto lastAsked = juce::Time::getMillisecondCounter() - 1000;
        return pumpFor (
            [&]
            {
                if (c.hasKeyboardFocus (false))
                    return true;
                if (juce::Time::getMillisecondCounter() - lastAsked >= 200)
                {
                    lastAsked = juce::Time::getMillisecondCounter();
                    c.getTopLevelComponent()->toFront (true);
                    c.grabKeyboardFocus();
                }
                return false;
            },
            10000);
    }
};

TEST_F (WindowNotice, KeysUnderTheNoticeReachNoControlAndTheFocusComesBackAfterIt)
{
    startSession();
    const auto requestsBefore = chordRequests();
    Window w (*processor);
    open (w, 20);
    if (!focus (w.modifyField()))
        GTEST_SKIP() << "the window manager gave no focus";

    slowModify (2.5);
    w.type ("Make these chords more complex");
    ASSERT_TRUE (showsNotice (w.bar().getOverlay()));
    EXPECT_TRUE (w.modifyField().isEmpty());
    EXPECT_TRUE (w.bar().getOverlay().hasKeyboardFocus (true));
    ASSERT_TRUE (pumpFor ([&] { return chordRequests() == requestsBefore + 1; }, 3000));

    // Typing and Return under the notice: nothing reaches the field, nothing is sent or shown.
    w.type ("Change the voicings");
    EXPECT_TRUE (w.modifyField().isEmpty());
    EXPECT_TRUE (showsNotice (w.bar().getOverlay()));
    EXPECT_FALSE (w.showsAMessage());
    EXPECT_EQ (chordRequests(), requestsBefore + 1);

    ASSERT_TRUE (pumpFor ([&] { return !VexloApp::getInstance().isRequestRunning(); }, 10000));
    pump (20);
    EXPECT_TRUE (hosted (w.bar().getToast()));
    EXPECT_FALSE (w.showsAMessage());
    EXPECT_TRUE (w.modifyField().hasKeyboardFocus (false)) << "the focus goes back where it was";

    // And the field takes keys again.
    slowModify (0.2);
    w.type ("Change the key to Cm");
    EXPECT_TRUE (showsNotice (w.bar().getOverlay()));
    EXPECT_TRUE (pumpFor ([&] { return chordRequests() == requestsBefore + 2; }, 3000));
    ASSERT_TRUE (pumpFor ([&] { return !VexloApp::getInstance().isRequestRunning(); }, 10000));
}

TEST_F (WindowNotice, KeysUnderThePromptPagesExamplesReachNoControl)
{
    // A user without a bank yet: the window opens on the prompt page.
    Window w (*processor);
    ASSERT_EQ (w.editor.getCurrentPage(), &w.editor.promptBuilder);
    open (w, 20);
    if (!focus (w.promptField()))
        GTEST_SKIP() << "the window manager gave no focus";

    w.button (w.editor.promptBuilder, "Need inspiration?").triggerClick();
    pump (50);
    juce::Component* overlay = nullptr;
    for (auto* child : w.editor.promptBuilder.getChildren())
        if (dynamic_cast<OverlayComponent*> (child) != nullptr)
            overlay = child;
    ASSERT_NE (overlay, nullptr);
    EXPECT_TRUE (overlay->hasKeyboardFocus (true));

    w.type ("Jazz chords");
    EXPECT_TRUE (w.promptField().isEmpty());
    EXPECT_EQ (chordRequests(), 0);
    EXPECT_EQ (w.editor.getCurrentPage(), &w.editor.promptBuilder);

    // Closed with its cross: the field has the focus again and takes the prompt.
    for (auto* child : overlay->getChildren())
        if (auto* cross = dynamic_cast<juce::DrawableButton*> (child))
            cross->triggerClick();
    pump (50);
    EXPECT_EQ (overlay->getParentComponent(), nullptr);
    EXPECT_TRUE (w.promptField().hasKeyboardFocus (false));
    w.type ("Jazz chords");
    EXPECT_TRUE (pumpFor ([&] { return chordRequests() == 1; }, 3000));
    ASSERT_TRUE (pumpFor ([&] { return !VexloApp::getInstance().isRequestRunning(); }, 10000));
}

TEST_F (WindowNotice, ANoticeNeverTakesTheFocusFromAnotherWindowAndTakesItWhenItsWindowComesBack)
{
    startSession();
    Window a (*processor), b (*processor);
    open (a, 20);
    open (b, 420);
    // The user types in B, then goes to A. The window system's focus events reach each peer through
    // handleFocusLoss and handleFocusGain; they are handed over here, as Xvfb delivers them late.
    if (!focus (b.modifyField()))
        GTEST_SKIP() << "the window manager gave no focus";
    b.editor.getPeer()->handleFocusLoss();
    if (!focus (a.modifyField()))
        GTEST_SKIP() << "the window manager gave no focus";

    // A's request puts the notice over both windows; the focus stays in A, on A's notice.
    slowModify (3.0);
    a.type ("Make these chords more complex");
    ASSERT_TRUE (showsNotice (a.bar().getOverlay()));
    ASSERT_TRUE (showsNotice (b.bar().getOverlay()));
    EXPECT_TRUE (a.bar().getOverlay().hasKeyboardFocus (true));
    EXPECT_TRUE (a.editor.getPeer()->isFocused());

    // B made the active window again gives the focus back to its field, under B's notice: the notice
    // takes it, so typing there sends nothing.
    a.editor.getPeer()->handleFocusLoss();
    auto lastAsked = juce::Time::getMillisecondCounter() - 1000;
    const auto bFocused = pumpFor (
        [&]
        {
            if (b.editor.getPeer()->isFocused())
                return true;
            if (juce::Time::getMillisecondCounter() - lastAsked >= 200)
            {
                lastAsked = juce::Time::getMillisecondCounter();
                b.editor.getPeer()->grabFocus();
            }
            return false;
        },
        10000);
    if (!bFocused)
        GTEST_SKIP() << "the window manager gave the second window no focus";
    b.editor.getPeer()->handleFocusGain();
    // The window system's own focus events for both windows may still be on their way: what the
    // user finds is where the focus settles.
    EXPECT_TRUE (pumpFor ([&] { return b.bar().getOverlay().hasKeyboardFocus (true); }, 2000));
    b.type ("Change the voicings");
    EXPECT_TRUE (b.modifyField().isEmpty());
    EXPECT_FALSE (b.showsAMessage());
    EXPECT_TRUE (showsNotice (a.bar().getOverlay()));

    ASSERT_TRUE (pumpFor ([&] { return !VexloApp::getInstance().isRequestRunning(); }, 10000));
    pump (20);
    EXPECT_TRUE (hosted (a.bar().getToast()));
    EXPECT_TRUE (hosted (b.bar().getToast()));
    EXPECT_TRUE (b.modifyField().hasKeyboardFocus (false)) << "the focus goes back to B's field";
}
} // namespace
