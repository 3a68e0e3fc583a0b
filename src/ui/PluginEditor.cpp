/*
 * The plug-in window picks its first page from the stored token and bank history, then swaps which
 * of its three prebuilt pages is a child on each posted route. Logout, closing the prompt and a
 * successful login all post routes rather than switching pages directly. A login builds its
 * request from the form's fields and applies the outcome only if the window still exists.
 */
#include "ui/PluginEditor.h"

#include "engine/PluginProcessor.h"

DorvvexloAudioProcessorEditor::DorvvexloAudioProcessorEditor (DorvvexloAudioProcessor& processorToEdit)
    : juce::AudioProcessorEditor (processorToEdit)
    , audioProcessor (processorToEdit)
    , mainComponent (processorToEdit)
    , promptBuilder (processorToEdit)
{
    setLookAndFeel (&lookAndFeel.get());

    auto& app = VexloApp::getInstance();
    auto& state = app.state;
    // loggedIn is set before setSize, whose resized call lays out the login form only while logged
    // out.
    loggedIn = state.apiToken.isNotEmpty();

    // A stored token with an empty history starts on the prompt page; no token starts on the login
    // form whatever the history.
    if (!loggedIn)
        currentRoute = Route::loginForm;
    else if (!state.chordBankHistory.empty())
        currentRoute = Route::mainView;
    else
        currentRoute = Route::promptBuilder;

    routeSubscription = app.routeChanged.subscribe ([this] (Route route) { showRoute (route); });

    mainComponent.onLogout = [this] { logout(); };
    promptBuilder.onClose = [this] { closePrompt(); };
    loginForm.emailEditor.onReturnKey = [this] { attemptLogin(); };
    loginForm.passwordEditor.onReturnKey = [this] { attemptLogin(); };
    loginForm.loginButton.onClick = [this] { attemptLogin(); };

    setResizable (false, false);
    // setSize comes before attach, so the first page takes the final 830 x 733 bounds.
    setSize (windowWidth, windowHeight);
    attach (currentRoute);
}

DorvvexloAudioProcessorEditor::~DorvvexloAudioProcessorEditor()
{
    // No route may reach a window that is going.
    routeSubscription.reset();
    // The window stops using the shared look before lookAndFeel, declared first, is destroyed
    // last.
    setLookAndFeel (nullptr);
}

void DorvvexloAudioProcessorEditor::paint (juce::Graphics& g) { g.fillAll (juce::Colour (0xFF1A1A1A)); }

void DorvvexloAudioProcessorEditor::resized()
{
    if (!loggedIn)
        loginForm.setBounds (getLocalBounds().reduced (10));
}

void DorvvexloAudioProcessorEditor::showRoute (Route route)
{
    currentRoute = route;
    attach (route);
}

void DorvvexloAudioProcessorEditor::attach (Route route)
{
    if (currentPage != nullptr)
        removeChildComponent (currentPage);

    switch (route)
    {
        case Route::loginForm:
            currentPage = &loginForm;
            break;
        case Route::mainView:
            currentPage = &mainComponent;
            break;
        case Route::promptBuilder:
            currentPage = &promptBuilder;
            break;
        default:
            break; // an unknown route keeps the page that was attached
    }

    // Only a first attach can find no page, when the route matches none of the three cases.
    if (currentPage == nullptr)
        return;

    currentPage->setBounds (0, 0, getWidth(), getHeight());
    addAndMakeVisible (currentPage);
}

void DorvvexloAudioProcessorEditor::logout()
{
    auto& app = VexloApp::getInstance();
    // The token is cleared and saved at once; the form appears only when the posted route is
    // delivered.
    app.state.apiToken = {};
    app.state.save();
    loggedIn = false;
    app.routeChanged.sendAsync (Route::loginForm);
}

void DorvvexloAudioProcessorEditor::closePrompt() { VexloApp::getInstance().routeChanged.sendAsync (Route::mainView); }

void DorvvexloAudioProcessorEditor::attemptLogin()
{
    if (login.isRunning())
        return;

    LoginRequest::Request request;
    request.address = LoginRequest::loginAddress();
    request.headers = LoginRequest::makeHeaders (VexloApp::getInstance().apiClient.installId);
    request.body = LoginRequest::makeBody (loginForm.emailEditor.getText(), loginForm.passwordEditor.getText());

    // The button stays disabled until applyLoginOutcome runs; a window closed meanwhile drops the
    // outcome through the SafePointer check.
    loginForm.loginButton.setEnabled (false);
    login.start (std::move (request),
                 [window = juce::Component::SafePointer<DorvvexloAudioProcessorEditor> (this)] (LoginResponse outcome)
                 {
                     if (window != nullptr)
                         window->applyLoginOutcome (outcome);
                 });
}

void DorvvexloAudioProcessorEditor::applyLoginOutcome (const LoginResponse& response)
{
    loginForm.loginButton.setEnabled (true);

    if (!response.success)
    {
        // A failed login shows the returned error and keeps the typed fields for another try.
        loginForm.errorLabel.setText (response.error, juce::dontSendNotification);
        loginForm.errorLabel.setVisible (true);
        return;
    }

    auto& app = VexloApp::getInstance();
    auto& state = app.state;
    // Both the stored state and the API client take the token before the credits are announced and
    // the packs loaded.
    state.apiToken = response.token;
    app.apiClient.apiToken = response.token;
    state.username = response.username;
    state.markChanged();
    state.credits = response.credits;
    state.save();
    app.creditsChanged.trigger (response.credits);
    app.loadPacks();

    loginForm.errorLabel.setVisible (false);
    // Both fields are cleared, so the password does not stay in the form after a success.
    loginForm.emailEditor.clear();
    loginForm.passwordEditor.clear();
    loggedIn = true;

    // Routes are applied in the order they were posted, so a new user ends on the prompt page.
    app.routeChanged.sendAsync (Route::mainView);
    // The history is read now, before either posted route is delivered.
    if (state.chordBankHistory.empty())
        app.routeChanged.sendAsync (Route::promptBuilder);
}
