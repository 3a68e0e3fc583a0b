// The modify bar against the stand-in chord service over real HTTP, with a real processor and a
// stand-in main view of 830 x 733 that hosts the bar's notice, popups and toast: what the user sees
// (messages, notice, toast and their bounds and pixels), what the service received and which bank
// ends up selected.
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "overlays/ChordInspirationComponent.h"
#include "overlays/GeneratingComponent.h"
#include "support/StandInServices.h"
#include "ui/ModifyChordsComponent.h"
#include "ui/SignedInFixture.h"

#include <type_traits>

namespace
{
using namespace vexlo::test::ui;
using vexlo::test::StandInServices;

const juce::Colour errorRed { 0xFFFF6262 };
const juce::Colour toastYellow { 0xFFF9CC04 };

// The main view as far as the bar sees it: its size, the bar's place, and the three host calls.
class MainViewStandIn final : public juce::Component
{
public:
    explicit MainViewStandIn (DorvvexloAudioProcessor& processor)
        : bar (processor)
    {
        setSize (830, 733);
        // The bar places its overlay and toast through these three callbacks, so the view's 830 x
        // 733 local bounds are the area an overlay covers (checked at 0, 0, 830, 733 in the
        // success test).
        bar.getHostBounds = [this] { return getLocalBounds(); };
        bar.addToHost = [this] (juce::Component& c) { addAndMakeVisible (c); };
        bar.removeFromHost = [this] (juce::Component& c) { removeChildComponent (&c); };
        addAndMakeVisible (bar);
        // The bar is 780 wide, so its middle is x = 390 in the bar's own coordinates; every
        // centred-message check tests against that value.
        bar.setBounds (25, 533, 780, 117);
    }

    // This is the background that the toast and the bar's rounded corners are checked against.
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xFF262626)); }

    // A component counts as shown only when this view is its parent and it is visible, so a
    // component left in place but hidden does not count.
    bool hosts (juce::Component& c) const { return c.getParentComponent() == this && c.isVisible(); }
    bool onTop (juce::Component& c) const
    {
        // JUCE paints children in order, so the last child is the front-most one; an empty view
        // has nothing on top.
        return getNumChildComponents() > 0 && getChildComponent (getNumChildComponents() - 1) == &c;
    }

    ModifyChordsComponent bar;
};

juce::String failedReply()
{
    // The HTTP status stays 200 (see the rules that use it), so the bar has to treat this as a
    // failure from the body alone: success is false and the chords are empty.
    return R"({"id":"sess-9","chords":[],"success":false,"newCreditBalance":7,"rawResponse":"no"})";
}

class ModifyBar : public SignedInFixture
{
protected:
    ModifyBar()
        : SignedInFixture ("bar@vexlo.test")
    {
    }

    void SetUp() override
    {
        SignedInFixture::SetUp();
        // If the base setup failed fatally, no view is built, and the test body is not run.
        if (HasFatalFailure())
            return;

        // The view is built after the base SetUp because it needs the fixture's processor.
        view = std::make_unique<MainViewStandIn> (*processor);
        // Hit-testing (where a click lands) takes visible components only.
        view->setVisible (true);
    }

    void TearDown() override
    {
        // Any request still open is finished while the view and its bar still exist; the app is
        // restored only after the view is gone.
        finishRequests();
        view.reset();
        restoreApp();
    }

    ModifyChordsComponent& bar() { return view->bar; }
    juce::TextEditor& prompt() { return bar().getInputContainer().getPromptEditor(); }
    juce::Label& message() { return bar().getErrorLabel(); }

    // A bank that the service knows: a new session, selected as the prompt page would.
    std::shared_ptr<vexlo::ChordBank> startSession()
    {
        std::vector<bool> done;
        // The callback's results are collected, so the check below fails both on no call and on
        // more than one call, and on a false result.
        VexloApp::getInstance().generateNewSession ("pop chords in C major", [&] (bool ok) { done.push_back (ok); });
        // EXPECT is used rather than ASSERT because gtest's ASSERT macros only work in functions
        // returning void.
        EXPECT_TRUE (pumpFor ([&] { return !done.empty(); }, 10000));
        EXPECT_EQ (done, std::vector<bool> { true });
        processor->selectLatestBank();
        // Its toast has been shown; start each case without it.
        if (view->hosts (bar().getToast()))
            bar().getToast().getCloseButton().triggerClick();
        pump (20);
        // The returned bank is the one selected above; tests compare against it to see whether a
        // modify replaced it.
        return processor->currentBank;
    }

    void submit (const juce::String& text)
    {
        prompt().setText (text, juce::dontSendNotification);
        // The click is delivered as a message; the request's reply cannot have come in this short.
        bar().getInputContainer().getSubmitButton().triggerClick();
        pump (30);
    }

    bool finished()
    {
        // Both conditions must hold: the client reports no request in progress, and the overlay
        // has left the view.
        return !VexloApp::getInstance().apiClient.requestInProgress && !view->hosts (bar().getOverlay());
    }

    // The modify requests received (the new sessions that startSession asks for are not among them).
    juce::Array<juce::var> modifyRequests()
    {
        juce::Array<juce::var> found;
        // Each recorded request is a var with path and body properties; only paths under
        // /api/sessions/ count here.
        for (const auto& r : services->requests())
            if (r["path"].toString().startsWith ("/api/sessions/"))
                found.add (r);
        return found;
    }

    std::unique_ptr<MainViewStandIn> view;
};

TEST_F (ModifyBar, EmptySubmitShowsTheValidationMessageAndSendsNothing)
{
    startSession();

    // Both entry points are tried in turn: the Submit button and Return in the prompt editor.
    for (const auto* how : { "Submit", "Return" })
    {
        SCOPED_TRACE (how);
        // The label is hidden first, so each pass shows that this entry point brings the message
        // up again.
        message().setVisible (false);
        prompt().setText ({}, juce::dontSendNotification);
        if (juce::String (how) == "Submit")
        {
            bar().getInputContainer().getSubmitButton().triggerClick();
            pump (30);
        }
        else
        {
            // The editor hands Return on as a message.
            prompt().keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
            pump (30);
        }

        EXPECT_TRUE (message().isVisible());
        EXPECT_EQ (message().getText(), "No modify prompt was provided");
        // Centred on the bar's middle, above the strip.
        EXPECT_NEAR (message().getBounds().getCentreX(), 390, 1);
        // The label spans y = 6 to 31, which ends above the strip at y = 37 (the layout test's
        // strip bounds), as the next check but one requires.
        EXPECT_EQ (message().getY(), 6);
        EXPECT_EQ (message().getHeight(), 25);
        EXPECT_GT (message().getWidth(), 150);
        EXPECT_LT (message().getBounds().getBottom(), bar().getInputContainer().getY());
        // An empty prompt leaves hasError false, unlike the no-bank case below, and it opens no
        // overlay.
        EXPECT_FALSE (bar().hasError);
        EXPECT_FALSE (view->hosts (bar().getOverlay()));
    }

    const auto image = snapshot (bar());
    writePng (image, "modify-bar-validation");
    int red = 0;
    // The rows 6 to 30 are the label's 25 rows, and x 200 to 580 spans 190 pixels on each side of
    // the centre at 390; more than 30 red-ish pixels stand for the message's text.
    for (int y = 6; y < 31; ++y)
        for (int x = 200; x < 580; ++x)
            red += near (image.getPixelAt (x, y), errorRed, 40) ? 1 : 0;
    EXPECT_GT (red, 30);

    EXPECT_TRUE (modifyRequests().isEmpty());
}

TEST_F (ModifyBar, SubmitWithoutABankShowsItsMessageAndEmptiesTheStrip)
{
    // No startSession here, so the fixture starts with no bank selected.
    ASSERT_EQ (processor->currentBank, nullptr);
    submit ("Make these chords more complex");

    EXPECT_TRUE (message().isVisible());
    EXPECT_EQ (message().getText(), "Please select a chord bank or start a new session");
    EXPECT_NEAR (message().getBounds().getCentreX(), 390, 1);
    // Unlike the empty-prompt case, this message sets hasError, and the prompt has already been
    // cleared.
    EXPECT_TRUE (bar().hasError);
    EXPECT_TRUE (prompt().isEmpty());
    pump (100);
    EXPECT_FALSE (view->hosts (bar().getOverlay()));
    EXPECT_FALSE (view->hosts (bar().getToast()));
    EXPECT_TRUE (modifyRequests().isEmpty());
}

TEST_F (ModifyBar, SuccessCoversTheViewWhileItRunsThenShowsTheToastAndSelectsTheNewBank)
{
    const auto before = startSession();
    ASSERT_NE (before, nullptr);
    // The history count is taken before the modify, so exactly one new entry can be checked
    // afterwards.
    const auto historyBefore = VexloApp::getInstance().state.chordBankHistory.size();

    // Slow enough to see the notice while the request runs.
    services->misbehave ("/api/sessions/*", "slow",
                         [] (juce::DynamicObject& rule) { rule.setProperty ("delay", 0.4); });
    submit ("Make these chords more complex");

    ASSERT_TRUE (view->hosts (bar().getOverlay()));
    EXPECT_EQ (bar().getOverlay().getBounds(), juce::Rectangle<int> (0, 0, 830, 733));
    EXPECT_TRUE (view->onTop (bar().getOverlay()));
    bool generatingShown = false;
    for (auto* child : bar().getOverlay().getChildren())
        generatingShown |= dynamic_cast<GeneratingComponent*> (child) != nullptr && child->isVisible();
    EXPECT_TRUE (generatingShown);
    EXPECT_TRUE (prompt().isEmpty());
    writePng (snapshot (*view), "modify-bar-generating");

    ASSERT_TRUE (pumpFor ([&] { return finished(); }, 10000));
    ASSERT_TRUE (view->hosts (bar().getToast()));
    // The toast is 300 wide and centred in the 830-wide view: (830 - 300) / 2 = 265.
    EXPECT_EQ (bar().getToast().getBounds(), juce::Rectangle<int> (265, 10, 300, 40));
    EXPECT_TRUE (view->onTop (bar().getToast()));
    EXPECT_TRUE (bar().getToast().isCounting());
    EXPECT_FALSE (message().isVisible());

    const auto image = snapshot (*view);
    writePng (image, "modify-bar-toast");
    // x = 275 is 10 pixels inside the toast, so it is yellow fill; x = 265 is the toast's left
    // edge, so it is black border; x = 264 lies just outside, in the view's own background.
    EXPECT_TRUE (near (image.getPixelAt (275, 30), toastYellow)) << hexOf (image.getPixelAt (275, 30));
    EXPECT_TRUE (near (image.getPixelAt (265, 30), juce::Colours::black)) << hexOf (image.getPixelAt (265, 30));
    EXPECT_TRUE (near (image.getPixelAt (264, 30), juce::Colour (0xFF262626)));

    // The newest successful entry is selected: the bank the service's reply built.
    const auto& history = VexloApp::getInstance().state.chordBankHistory;
    ASSERT_EQ (history.size(), historyBefore + 1);
    // Status code 0 marks the entry that the bar is expected to select.
    EXPECT_EQ (history.back().statusCode, 0);
    EXPECT_EQ (processor->currentBank, history.back().chords);
    EXPECT_NE (processor->currentBank, before);

    const auto requests = modifyRequests();
    ASSERT_EQ (requests.size(), 1);
    // The modify goes to the path built from the session id of the bank that startSession
    // selected.
    EXPECT_EQ (requests[0]["path"].toString(), "/api/sessions/" + before->sessionId);
    EXPECT_TRUE (requests[0]["body"].toString().contains ("Make these chords more complex"));
}

TEST_F (ModifyBar, FailureShowsItsMessageAndNoToast)
{
    const auto before = startSession();
    services->misbehave ("/api/sessions/*", "status",
                         [] (juce::DynamicObject& rule)
                         {
                             // The status is 200, so only the reply body tells the bar the request
                             // failed.
                             rule.setProperty ("status", 200);
                             rule.setProperty ("body", failedReply());
                         });
    submit ("Change the voicings");
    ASSERT_TRUE (pumpFor ([&] { return finished(); }, 10000));
    pump (50);

    EXPECT_TRUE (message().isVisible());
    EXPECT_EQ (message().getText(), "Failed to generate chords. Please try again with a new prompt.");
    EXPECT_NEAR (message().getBounds().getCentreX(), 390, 1);
    EXPECT_TRUE (bar().hasError);
    EXPECT_FALSE (view->hosts (bar().getToast()));
    EXPECT_FALSE (view->hosts (bar().getOverlay()));
    // On failure the selection is left on the bank from before.
    EXPECT_EQ (processor->currentBank, before);
    writePng (snapshot (*view), "modify-bar-failure");
}

TEST_F (ModifyBar, AServiceThatNeverAnswersEndsWithTheBoundsMessageAndTheBarWorksAgain)
{
    // A bound short enough for a test; the service's silence is what runs into it.
    auto& client = VexloApp::getInstance().apiClient;
    const auto savedBounds = client.chordBounds;
    client.chordBounds.connectMs = 600;
    client.chordBounds.replyMs = 600;
    // The guard restores the original bounds when the test body ends, including an early return
    // from a failed ASSERT, so later tests keep the normal bounds.
    const juce::ScopeGuard restoreBounds { [&] { client.chordBounds = savedBounds; } };

    const auto before = startSession();
    // With times set to 1, only the first modify hangs; the second submit below gets a normal
    // reply.
    services->misbehave ("/api/sessions/*", "hang", [] (juce::DynamicObject& rule) { rule.setProperty ("times", 1); });
    submit ("Change the key to Cm");
    EXPECT_TRUE (view->hosts (bar().getOverlay()));

    // The longer wait allows for the 600 ms connect bound and the 600 ms reply bound, plus the
    // bar's handling afterwards.
    ASSERT_TRUE (pumpFor ([&] { return finished(); }, 15000));
    EXPECT_TRUE (message().isVisible());
    // A modify without a reply is the "no stream" failure, which the bar shows as the server's error.
    EXPECT_EQ (message().getText(), "Unexpected server error");
    EXPECT_FALSE (view->hosts (bar().getToast()));
    EXPECT_EQ (processor->currentBank, before);

    // This lets go of the hung request at the service, so nothing is left open for the retry or
    // for TearDown.
    services->release();
    submit ("Change the key to Cm");
    // Submitting clears the earlier error message at once, before any reply comes in.
    EXPECT_FALSE (message().isVisible());
    ASSERT_TRUE (pumpFor ([&] { return finished(); }, 10000));
    EXPECT_TRUE (view->hosts (bar().getToast()));
    EXPECT_NE (processor->currentBank, before);
}

TEST_F (ModifyBar, ANewRequestClearsTheMessage)
{
    startSession();

    // The validation message, then a request.
    submit ({});
    ASSERT_TRUE (message().isVisible());
    services->misbehave ("/api/sessions/*", "status",
                         [] (juce::DynamicObject& rule)
                         {
                             rule.setProperty ("status", 200);
                             rule.setProperty ("body", failedReply());
                             // Only the next modify fails; the submit at the end of this test gets
                             // an ordinary success.
                             rule.setProperty ("times", 1);
                             // Later than the checks below look, however fast the loopback answers.
                             rule.setProperty ("delay", 1.0);
                         });
    submit ("Change the voicings");
    // Both the label's visibility and its text are cleared on submit, not just hidden.
    EXPECT_FALSE (message().isVisible());
    EXPECT_TRUE (message().getText().isEmpty());
    EXPECT_TRUE (view->hosts (bar().getOverlay()));
    ASSERT_TRUE (pumpFor ([&] { return finished(); }, 10000));
    ASSERT_TRUE (message().isVisible());

    // A failure's message, then a request that succeeds.
    submit ("Make these chords more complex");
    EXPECT_FALSE (message().isVisible());
    EXPECT_FALSE (bar().hasError);
    ASSERT_TRUE (pumpFor ([&] { return finished(); }, 10000));
    EXPECT_FALSE (message().isVisible());
    EXPECT_TRUE (view->hosts (bar().getToast()));
}

TEST_F (ModifyBar, ToastClosesByItsCross)
{
    startSession();
    submit ("Make these chords more complex");
    ASSERT_TRUE (pumpFor ([&] { return finished(); }, 10000));
    ASSERT_TRUE (view->hosts (bar().getToast()));

    // The black cross stands inside the toast's right end, where a click reaches the button.
    const auto image = snapshot (*view);
    int dark = 0;
    // The scan covers rows 12 to 47 inside the toast's 10 to 50 span, and x 527 to 562, which is
    // the last 36 pixels before the toast's right edge at 565.
    for (int y = 12; y < 48; ++y)
        for (int x = 265 + 262; x < 265 + 298; ++x)
            dark += image.getPixelAt (x, y).getBrightness() < 0.3f ? 1 : 0;
    EXPECT_GT (dark, 8);
    auto& cross = bar().getToast().getCloseButton();
    // x = 553 is 288 pixels into the toast; hit-testing there must land on the close button
    // itself, not on the toast or the label.
    EXPECT_EQ (view->getComponentAt (265 + 288, 30), &cross);
    EXPECT_EQ (cross.getComponentID(), "closeButtonToast");

    cross.triggerClick();
    pump (50);
    EXPECT_FALSE (view->hosts (bar().getToast()));
    EXPECT_FALSE (bar().getToast().isCounting());
}

TEST_F (ModifyBar, ToastClosesByItsTimerAfterThreeAndAHalfSeconds)
{
    // The toast alone, shown as a request's end shows it.
    auto& app = VexloApp::getInstance();
    // A true-then-false pair on generatingChanged reproduces the end of a request, so the toast is
    // shown without any service call.
    app.generatingChanged.trigger (true);
    app.generatingChanged.trigger (false);
    const auto shownAt = juce::Time::getMillisecondCounter();
    ASSERT_TRUE (view->hosts (bar().getToast()));

    // The condition is never true, so this simply waits 3200 ms, short of the toast's lifetime.
    pumpFor ([] { return false; }, 3200);
    EXPECT_TRUE (view->hosts (bar().getToast()));

    // A second success while it shows: it stays in place and counts anew.
    app.generatingChanged.trigger (true);
    app.generatingChanged.trigger (false);
    const auto restartedAt = juce::Time::getMillisecondCounter();
    // The restarted toast is still the front-most child, with no second copy added.
    EXPECT_TRUE (view->onTop (bar().getToast()));
    pumpFor ([] { return false; }, 3200);
    EXPECT_TRUE (view->hosts (bar().getToast())) << (juce::Time::getMillisecondCounter() - shownAt);

    // JUCE's timers may come a tick early; the toast was still there 3200 ms after the restart.
    ASSERT_TRUE (pumpFor ([&] { return !view->hosts (bar().getToast()); }, 3000));
    // 3300 leaves 200 ms under three and a half seconds; the literal is unsigned to match the
    // millisecond counter.
    EXPECT_GE (juce::Time::getMillisecondCounter() - restartedAt, 3300u);
    EXPECT_FALSE (bar().getToast().isCounting());
}

TEST_F (ModifyBar, ButtonsOpenTheirPopupsAndTheNoticeReplacesThem)
{
    auto popupSizeShown = [&]
    {
        for (auto* child : bar().getOverlay().getChildren())
            if (dynamic_cast<PopupComponent*> (child) != nullptr && child->isVisible())
                return juce::Point<int> (child->getWidth(), child->getHeight());
        // A zero point means that no popup is visible in the overlay.
        return juce::Point<int>();
    };
    auto sizeOf = [] (Popup p)
    {
        // The Popup value is cast to int to ask OverlayComponent for that popup's size.
        const auto r = OverlayComponent::popupSize ((int) p);
        return juce::Point<int> (r.getWidth(), r.getHeight());
    };

    auto& buttons = bar().getChildren();
    juce::Button* inspiration = nullptr;
    juce::Button* history = nullptr;
    for (auto* child : buttons)
    {
        // The buttons are found by component ID among the bar's direct children.
        if (child->getComponentID() == "examplePromptsButton")
            inspiration = dynamic_cast<juce::Button*> (child);
        if (child->getComponentID() == "viewHistoryButton")
            history = dynamic_cast<juce::Button*> (child);
    }
    ASSERT_NE (inspiration, nullptr);
    ASSERT_NE (history, nullptr);

    inspiration->triggerClick();
    pump (30);
    ASSERT_TRUE (view->hosts (bar().getOverlay()));
    EXPECT_EQ (bar().getOverlay().getBounds(), view->getLocalBounds());
    EXPECT_EQ (popupSizeShown(), sizeOf (Popup::chordInspiration));

    history->triggerClick();
    pump (30);
    EXPECT_EQ (popupSizeShown(), sizeOf (Popup::viewHistory));
    // There are two children, the bar and a single overlay: the second popup replaced the first in
    // the same overlay instead of stacking a new one.
    EXPECT_EQ (view->getNumChildComponents(), 2);

    VexloApp::getInstance().generatingChanged.trigger (true);
    // The notice takes the overlay's place right away, with no pump, replacing the history popup.
    EXPECT_EQ (popupSizeShown(), sizeOf (Popup::generating));
    VexloApp::getInstance().generatingChanged.trigger (false);
    // Ending generation removes the overlay and shows the toast, even though this test sent no
    // request.
    EXPECT_FALSE (view->hosts (bar().getOverlay()));
    EXPECT_TRUE (view->hosts (bar().getToast()));
}

TEST_F (ModifyBar, LayoutAndPaint)
{
    auto& bar = this->bar();
    auto& strip = bar.getInputContainer();
    auto& submitButton = strip.getSubmitButton();
    auto& toast = bar.getToast();
    // The toast is given fixed bounds without being hosted, so its children are laid out at known
    // sizes for the checks below.
    toast.setBounds (0, 0, 300, 40);

    juce::Component* label = nullptr;
    juce::Component* history = nullptr;
    juce::Component* inspiration = nullptr;
    for (auto* child : bar.getChildren())
    {
        // Any label other than the error label counts as the heading; if there are several, the
        // last one found wins.
        if (auto* l = dynamic_cast<juce::Label*> (child); l != nullptr && l != &bar.getErrorLabel())
            label = l;
        if (child->getComponentID() == "viewHistoryButton")
            history = child;
        if (child->getComponentID() == "examplePromptsButton")
            inspiration = child;
    }
    ASSERT_TRUE (label != nullptr && history != nullptr && inspiration != nullptr);

    EXPECT_EQ (label->getBounds(), juce::Rectangle<int> (16, 10, 370, 20));
    EXPECT_EQ (dynamic_cast<juce::Label*> (label)->getText(), "Modify chords:");
    EXPECT_EQ (history->getRight(), 760);
    EXPECT_EQ (history->getY(), 10);
    EXPECT_EQ (history->getHeight(), 20);
    EXPECT_EQ (strip.getBounds(), juce::Rectangle<int> (20, 37, 740, 43));
    EXPECT_EQ (inspiration->getPosition(), juce::Point<int> (20, 92));
    EXPECT_EQ (inspiration->getHeight(), 14);
    EXPECT_EQ (strip.getPromptEditor().getBounds(), juce::Rectangle<int> (10, 9, 651, 22));
    // The button's right edge is fixed at 698 + 35 = 733: with textWidth 60, for example, it sits
    // at x = 638 with width 95.
    EXPECT_EQ (submitButton.getBounds(),
               juce::Rectangle<int> (698 - submitButton.textWidth, 7, submitButton.textWidth + 35, 30));
    EXPECT_EQ (submitButton.getComponentID(), "modifyButton");
    // These bounds are relative to the toast's 300 x 40 set above.
    EXPECT_EQ (toast.getCloseButton().getBounds(), juce::Rectangle<int> (260, 3, 90, 34));
    EXPECT_EQ (toast.getMessageLabel().getBounds(), juce::Rectangle<int> (75, 7, 150, 25));
    EXPECT_EQ (toast.getMessageLabel().getText(), "Chords generated!");
    EXPECT_EQ (strip.getPromptEditor().getTextToShowWhenEmpty(),
               "E.g. \"Make these chords more complex\", \"Change the voicings\", \"Change the key to Cm\"");

    const auto barImage = snapshot (bar);
    writePng (barImage, "modify-bar");
    EXPECT_TRUE (near (barImage.getPixelAt (5, 60), juce::Colour (0xFF1A1A1A)));
    // The bar's edge column blends its 0xFF1A1A1A fill with the 0xFF4B4B4B border about half and
    // half, within 12.
    EXPECT_TRUE (near (barImage.getPixelAt (0, 60),
                       juce::Colour (0xFF1A1A1A).interpolatedWith (juce::Colour (0xFF4B4B4B), 0.5f), 12))
        << hexOf (barImage.getPixelAt (0, 60));
    // Outside the rounded corner the bar leaves the view's own colour.
    EXPECT_EQ (barImage.getPixelAt (0, 0).getAlpha(), 0);
    // This pixel, 30 pixels in and 3 down from the strip's corner, should be the strip's own fill.
    EXPECT_TRUE (near (barImage.getPixelAt (20 + 30, 37 + 3), juce::Colour (0xFF3F3F3F)));
    // The strip's top edge at its middle, x = 20 + 370, is a light border, checked within a wider
    // tolerance of 40.
    EXPECT_TRUE (near (barImage.getPixelAt (20 + 370, 37), juce::Colour (0xFF9F9F9F), 40))
        << hexOf (barImage.getPixelAt (20 + 370, 37));

    const auto toastImage = snapshot (toast);
    writePng (toastImage, "toast");
    EXPECT_TRUE (near (toastImage.getPixelAt (10, 20), toastYellow));
    // The four points are the midpoints of the toast's left, right, top and bottom edges; each
    // must be black border.
    for (auto p : { juce::Point<int> (0, 20), juce::Point<int> (299, 20), juce::Point<int> (150, 0),
                    juce::Point<int> (150, 39) })
        EXPECT_TRUE (near (toastImage.getPixelAt (p.x, p.y), juce::Colours::black)) << p.toString();
}
} // namespace
