#pragma once

#include "core/APIClient.h"
#include "core/State.h"
#include "core/Version.h"
#include "core/VexloBroadcaster.h"

#include <functional>
#include <memory>
#include <tuple>

// The page the editor window shows.
enum class Route : int
{
    loginForm = 0,
    mainView = 1,
    promptBuilder = 2
};

// The process-wide controller: owns the persistent state, the chord-service client and the event
// channels through which pages learn about routes, credits, requests, errors, languages, updates
// and packs. One instance per process, shared by every plug-in instance and editor.
//
// Threads: every operation runs on the message thread; the client delivers every result there.
class VexloApp
{
public:
    // Built on first use; two threads asking at once get the same, fully built instance.
    static VexloApp& getInstance();

    // Public so that tests can build an isolated controller; the plug-in uses getInstance().
    VexloApp();
    ~VexloApp();

    State state; // loaded by the constructor: its users read it without loading it again
    APIClient apiClient;
    juce::String pluginHostDesc;
    juce::String latestVersion;
    bool telemetrySent = false;
    bool packsRequested = false;

    VexloBroadcaster<Route> routeChanged;
    VexloChangeEvent<int> creditsChanged;
    VexloChangeEvent<bool> generatingChanged;
    VexloChangeEvent<std::tuple<bool, juce::String>> requestError;
    VexloBroadcaster<juce::String> languageChanged;
    VexloBroadcaster<juce::String, bool> updateAvailable;
    VexloBroadcaster<bool> needMoreCredits;
    VexloBroadcaster<bool> packsLoaded;

    // From the start of a generate or modify request until its result has been handled. The pages
    // ask it before a submit: one made meanwhile, from any window, does nothing.
    bool isRequestRunning() const noexcept { return apiClient.requestInProgress; }

    // Asks for a new chord bank; done(true) when a new bank was stored in the history.
    void generateNewSession (juce::String prompt, std::function<void (bool)> done);
    // Asks the service to change the given bank as the prompt says; a pack bank starts a new,
    // seeded session instead.
    void modifyChords (juce::String prompt, std::shared_ptr<vexlo::ChordBank> bank, std::function<void (bool)> done);
    // Applies one result: credits, history, save, messages, then done.
    void handleChordBankResponse (ChordBankResponse& response, std::function<void (bool)> done,
                                  std::shared_ptr<vexlo::ChordBank> existing);

    static bool isVersionNewer (juce::String current, juce::String latest);

    // Stores the interface language and switches the process-wide translation; the state is marked
    // changed only when the code differs from the stored one.
    void setLang (juce::String code);

    // Once per process and only with a token: the usage report.
    void sendTelemetry();
    // The two-step pack sync: ids first, the full list only when something new is owned.
    void loadPacks();
    // What every processor schedules 3000 ms after it is built.
    void startupTask();

private:
    void handlePackIds (std::optional<ChordPackResponse> ids);
    void handleFullPackList (std::optional<ChordPackResponse> packs);
    void handleTelemetryReply (std::optional<TelemetryResponse> reply);

    JUCE_DECLARE_NON_COPYABLE (VexloApp)
};
