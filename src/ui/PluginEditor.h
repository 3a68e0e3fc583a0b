#pragma once

#include <JuceHeader.h>

#include "core/VexloApp.h"
#include "look/CustomLookAndFeel.h"
#include "ui/LoginRequest.h"
#include "ui/OnlineUnlockForm.h"
#include "ui/PromptBuilder.h"

#include "ui/MainComponent.h"

#include <memory>

class DorvvexloAudioProcessor;

// The plug-in window: a fixed 830 x 733 pixels showing one of three pages, named by the route
// that VexloApp::routeChanged last posted. Every open window of the process follows every route,
// so a login or a logout in one switches them all. The window also carries the account login.
//
// Threads: message thread only; the login's network exchange runs on a worker of its own.
class DorvvexloAudioProcessorEditor final : public juce::AudioProcessorEditor
{
public:
    static constexpr int windowWidth = 830;
    static constexpr int windowHeight = 733;

    explicit DorvvexloAudioProcessorEditor (DorvvexloAudioProcessor& processorToEdit);
    ~DorvvexloAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // The handler of VexloApp::routeChanged: detaches the page shown and attaches the route's.
    void showRoute (Route route);
    // Forgets the token (here and in the credential store) and posts the login form.
    void logout();
    // Posts the main view.
    void closePrompt();
    // Sends the login form's two fields to the account service; the outcome comes back here. Does
    // nothing while a login of this window is under way.
    void attemptLogin();

    Route getCurrentRoute() const noexcept { return currentRoute; }
    juce::Component* getCurrentPage() const noexcept { return currentPage; }
    bool isLoggedIn() const noexcept { return loggedIn; }

private:
    void attach (Route route);
    void applyLoginOutcome (const LoginResponse& response);

    // Declared first so it outlives every child: the last window to close releases the look.
    SharedLookAndFeel lookAndFeel;

    DorvvexloAudioProcessor& audioProcessor;

public:
    // The pages, built once per window; switching only detaches one and attaches another.
    MainComponent mainComponent;
    PromptBuilder promptBuilder;
    OnlineUnlockForm loginForm;

private:
    Route currentRoute = Route::loginForm;
    vexlo::Subscription routeSubscription;
    juce::Component* currentPage = nullptr;
    bool loggedIn = false;

    // Declared last: destroyed first, so a login in flight is cancelled before the pages go.
    LoginRequest login;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DorvvexloAudioProcessorEditor)
};
