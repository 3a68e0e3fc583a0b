#include "core/VexloApp.h"

#include "core/JsonValues.h"
#include "core/Languages.h"
#include "platform/SystemLanguage.h"

namespace
{
const char* const failedToGenerateText = "Failed to generate chords. Please try again with a new prompt.";

// atoi's reading of one version part: optional blanks and sign, then digits; anything else is 0.
int versionPart (const juce::StringArray& parts, int index)
{
    return index < parts.size() ? vexlo::leadingInt (parts[index]) : 0;
}

juce::String operatingSystemName()
{
#if JUCE_MAC
    return "Mac OSX " + juce::SystemStats::getOperatingSystemName().fromLastOccurrenceOf (" ", false, false);
#else
    return juce::SystemStats::getOperatingSystemName();
#endif
}
} // namespace

VexloApp& VexloApp::getInstance()
{
    static VexloApp instance; // thread-safe initialisation of a function-local static

    // The plug-in's data.json is written on a thread of its own: a long history takes longer to
    // write than the message thread may wait.
    static const bool writesInBackground = []
    {
        instance.state.writeInBackground = true;
        return true;
    }();
    juce::ignoreUnused (writesInBackground);
    return instance;
}

VexloApp::VexloApp()
{
    state.load();
    apiClient.apiToken = state.apiToken;
    apiClient.installId = state.installId;
}

VexloApp::~VexloApp() = default;

void VexloApp::generateNewSession (juce::String prompt, std::function<void (bool)> done)
{
    if (state.apiToken.isEmpty())
    {
        if (done)
            done (false);
        return;
    }

    generatingChanged.trigger (true);
    requestError.trigger ({ false, {} });

    apiClient.startSessionFromChordBank (
        prompt, {}, [this, done] (ChordBankResponse response) { handleChordBankResponse (response, done, {}); });
}

void VexloApp::modifyChords (juce::String prompt, std::shared_ptr<vexlo::ChordBank> bank,
                             std::function<void (bool)> done)
{
    if (state.apiToken.isEmpty())
    {
        if (done)
            done (false);
        return;
    }

    if (bank == nullptr)
    {
        requestError.trigger ({ true, juce::translate ("Please select a chord bank or start a new session") });
        if (done)
            done (false);
        return;
    }

    if (bank->sessionId.isEmpty() && !bank->fromPack)
    {
        if (done)
            done (false);
        return;
    }

    generatingChanged.trigger (true);
    requestError.trigger ({ false, {} });

    auto callback = [this, done, bank] (ChordBankResponse response) { handleChordBankResponse (response, done, bank); };

    // A pack bank has no session at the service: start a new one seeded with its chords.
    if (bank->fromPack)
        apiClient.startSessionFromChordBank (prompt, bank, callback);
    else
        apiClient.modify (bank->sessionId, prompt, callback);
}

void VexloApp::handleChordBankResponse (ChordBankResponse& response, std::function<void (bool)> done,
                                        std::shared_ptr<vexlo::ChordBank> existing)
{
    const auto storeCredits = [this, &response]
    {
        state.credits = response.credits;
        state.markChanged();
    };

    switch (response.statusCode)
    {
        case ChordBankStatus::success:
            storeCredits();
            if (existing != nullptr && response.chords != nullptr)
            {
                // Favourites survive a modify: each comes back on the key it had.
                const auto previous = existing->chords;
                for (int key = 0; key < vexlo::ChordBank::numKeys; ++key)
                {
                    const auto index = existing->triggerMap[(size_t) key];
                    if (index < 0 || (size_t) index >= previous.size() || !previous[(size_t) index].favorited)
                        continue;
                    response.chords->addChord (previous[(size_t) index], key);
                }
            }
            if (response.chords == nullptr)
                response.chords = std::make_shared<vexlo::ChordBank>(); // no history record without a bank
            state.chordBankHistory.push_back (response);
            state.save();
            break;

        case ChordBankStatus::generationFailed:
            storeCredits();
            response.rawResponse = failedToGenerateText;
            if (response.chords == nullptr)
                response.chords = std::make_shared<vexlo::ChordBank>();
            state.chordBankHistory.push_back (response);
            state.save();
            requestError.trigger ({ true, failedToGenerateText });
            break;

        case ChordBankStatus::notEnoughCredits:
        case ChordBankStatus::verifyAccount:
        {
            // Both refusals carry a balance of 0; the popup they open tells the two apart.
            const bool mustVerify = response.statusCode == ChordBankStatus::verifyAccount;
            storeCredits();
            state.save();
            requestError.trigger (
                { true, mustVerify ? "Verify your account to get additional credits." : "Insufficient credits!" });
            needMoreCredits.send (mustVerify);
            break;
        }

        case ChordBankStatus::clientTooOld:
            requestError.trigger ({ true, "Please update Vexlo to continue generating chords." });
            break;

        case ChordBankStatus::couldNotConnect:
            requestError.trigger ({ true, "Failed to connect to server." });
            break;

        default:
            requestError.trigger ({ true, "Unexpected server error" });
            break;
    }

    creditsChanged.trigger (state.credits);
    generatingChanged.trigger (false);

    if (done)
        done (response.statusCode == ChordBankStatus::success);
}

bool VexloApp::isVersionNewer (juce::String current, juce::String latest)
{
    if (latest.isEmpty())
        return false;

    juce::StringArray currentParts, latestParts;
    currentParts.addTokens (current, ".", "");
    latestParts.addTokens (latest, ".", "");

    for (int i = 0; i < 3; ++i)
    {
        const auto a = versionPart (currentParts, i);
        const auto b = versionPart (latestParts, i);
        if (b > a)
            return true;
        if (b < a)
            return false;
    }
    return false;
}

void VexloApp::setLang (juce::String code)
{
    // Applying the stored language (every processor does at construction) changes nothing, so
    // that an instance that changed nothing writes nothing: a plug-in scan in a process of its
    // own would otherwise write back the state it read, over what another process saved since.
    if (code != state.lang)
    {
        state.lang = code;
        state.markChanged();
    }

    if (code == "en")
    {
        juce::LocalisedStrings::setCurrentMappings (nullptr);
    }
    else
    {
        for (const auto& language : vexlo::languages)
        {
            if (language.code != code || language.translationData == nullptr)
                continue;

            const auto text = juce::String::fromUTF8 (language.translationData, language.translationSize);
            juce::LocalisedStrings::setCurrentMappings (new juce::LocalisedStrings (text, true));
        }
    }

    languageChanged.send (code);
}

void VexloApp::sendTelemetry()
{
    if (telemetrySent || state.apiToken.isEmpty())
        return;

    telemetrySent = true;

    TelemetryRequest request;
    request.pluginHostDesc = pluginHostDesc;
    request.chordTriggerCount = state.chordTriggerCount.load();
    // Taken and reset in one step: the audio thread may be counting a chord right now.
    request.chordTriggerDeltaCount = state.chordTriggerDeltaCount.exchange (0);
    // The reset delta is a change to save; a delta already 0 is none, so that an instance that
    // changed nothing writes nothing (see setLang).
    if (request.chordTriggerDeltaCount != 0)
        state.markChanged();
    request.operatingSystemType = (int) juce::SystemStats::getOperatingSystemType();
    request.operatingSystemName = operatingSystemName();
    const auto system = vexlo::systemLanguage();
    request.userLanguage = system.language;
    request.userRegion = system.region;
    request.vexloLanguage = state.lang;
    request.historySize = (int) state.chordBankHistory.size();
    request.vexloPluginVersion = vexlo::pluginVersion;

    apiClient.sendTelemetry (request, [this] (std::optional<TelemetryResponse> reply)
                             { handleTelemetryReply (std::move (reply)); });
}

void VexloApp::handleTelemetryReply (std::optional<TelemetryResponse> reply)
{
    if (!reply.has_value())
        return;

    // Only a change marks the state: every start is answered, mostly with what is stored already.
    if (state.credits != reply->credits)
    {
        state.credits = reply->credits;
        state.markChanged();
    }
    creditsChanged.trigger (state.credits);

    latestVersion = reply->latestVersion;

    if (isVersionNewer (vexlo::pluginVersion, latestVersion))
    {
        const bool nag = !state.updateHasNagged;
        updateAvailable.send (latestVersion, nag);
        if (!state.updateHasNagged)
        {
            state.updateHasNagged = true;
            state.markChanged();
        }
    }
    else if (state.updateHasNagged)
    {
        state.updateHasNagged = false;
        state.markChanged();
    }
}

void VexloApp::loadPacks()
{
    if (packsRequested || state.apiToken.isEmpty())
        return;

    packsRequested = true;
    apiClient.fetchPacks (true, [this] (std::optional<ChordPackResponse> ids) { handlePackIds (std::move (ids)); });
}

void VexloApp::handlePackIds (std::optional<ChordPackResponse> ids)
{
    if (!ids.has_value() || ids->packs.empty())
    {
        packsRequested = false;
        return;
    }

    const auto isStored = [this] (const vexlo::ChordPack& listed)
    {
        return std::any_of (state.chordPacks.begin(), state.chordPacks.end(),
                            [&] (const vexlo::ChordPack& stored) { return stored.packId == listed.packId; });
    };

    if (std::all_of (ids->packs.begin(), ids->packs.end(), isStored))
    {
        packsRequested = false;
        return;
    }

    apiClient.fetchPacks (false,
                          [this] (std::optional<ChordPackResponse> packs) { handleFullPackList (std::move (packs)); });
}

void VexloApp::handleFullPackList (std::optional<ChordPackResponse> packs)
{
    packsRequested = false;
    if (!packs.has_value())
        return;

    state.chordPacks = std::move (packs->packs);
    state.markChanged();
    state.save();
    packsLoaded.send (true);
}

void VexloApp::startupTask()
{
    sendTelemetry();
    loadPacks();
}
