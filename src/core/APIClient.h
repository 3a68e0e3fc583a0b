#pragma once

#include <JuceHeader.h>

#include "core/ChordBankResponse.h"
#include "core/ChordModel.h"
#include "core/ServiceSettings.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The packs the account owns, in the order of the reply; an id-only list fills only each packId.
struct ChordPackResponse
{
    std::vector<vexlo::ChordPack> packs;
};

// The start-up usage report; each field is sent under the JSON key of the same name, in this order.
struct TelemetryRequest
{
    juce::String pluginHostDesc;
    int chordTriggerCount = 0;
    int chordTriggerDeltaCount = 0;
    int operatingSystemType = 0;
    juce::String operatingSystemName;
    juce::String userLanguage;
    juce::String userRegion;
    juce::String vexloLanguage;
    int historySize = 0;
    juce::String vexloPluginVersion;
};

// The usage report's reply.
struct TelemetryResponse
{
    int credits = 0;
    juce::String latestVersion;
};

// The header block of a request: "name: value" lines joined by CR LF, no line end after the last.
juce::String headersToString (const juce::StringPairArray& headers);

// The one client of the chord service. Every request runs on a worker thread of its own with copies
// of its inputs; its result is posted back to the message thread, where the callback runs. A result
// that arrives after the client is gone is dropped without calling anything.
//
// Threads: every member is called and every field read or written on the message thread only.
class APIClient final
{
public:
    APIClient();
    ~APIClient();

    juce::String baseUrl;           // the chord service; its path ends in "/api"
    juce::String apiToken;          // empty = not signed in; never logged or shown
    std::string installId;          // sent with every request
    bool requestInProgress = false; // a generate or modify request is under way

    // Bounds of each request (see ServiceSettings.h); a request that runs into one ends as one that
    // could not connect. Copied when a request starts.
    vexlo::settings::RequestBounds chordBounds; // new session, modify
    vexlo::settings::RequestBounds quickBounds; // pack lists, usage report

    // Refuses (calling the callback at once) while a chord request is under way or without a token.
    bool validate (std::function<void (ChordBankResponse)> callback);

    // A new session from a prompt, seeded with existingBank's chords when one is given.
    void startSessionFromChordBank (juce::String prompt, std::shared_ptr<vexlo::ChordBank> existingBank,
                                    std::function<void (ChordBankResponse)> callback);

    // Asks the service to change the bank of a session as the message says.
    void modify (juce::String sessionId, juce::String message, std::function<void (ChordBankResponse)> callback);

    // The owned packs (only their ids when idOnly); an empty optional when the request failed or
    // the reply cannot be read.
    void fetchPacks (bool idOnly, std::function<void (std::optional<ChordPackResponse>)> callback);

    // The usage report; an empty optional when the reply is not JSON; nothing at all when it fails.
    void sendTelemetry (TelemetryRequest& request, std::function<void (std::optional<TelemetryResponse>)> callback);

    static juce::String makeChordRequestBody (juce::String message, std::shared_ptr<vexlo::ChordBank> existingBank);

    // The response for a reply with HTTP status 200.
    static ChordBankResponse parseChordBank (const juce::String& body, const juce::String& bankName,
                                             juce::uint8 startKey);

    //==============================================================================
    // The pieces the workers are built from; public so that tests and the fuzzer reach them.

    enum class ChordRequestKind
    {
        newSession,
        modify
    };

    // What came back from the wire, mapped to a response: no stream, or a status with its body.
    static ChordBankResponse chordResponseFor (ChordRequestKind kind, bool gotStream, int status,
                                               const juce::String& body, const juce::String& bankName,
                                               juce::uint8 startKey);

    // The pack list in a reply with status 200; nothing when it cannot be read (not a JSON object
    // with a "packs" array), so that such a reply never replaces the stored packs.
    static std::optional<ChordPackResponse> parsePackList (const juce::String& body);

    // The report's reply with status 200; empty when it is not JSON.
    static std::optional<TelemetryResponse> parseTelemetryReply (const juce::String& body);

    static juce::String makeTelemetryBody (const TelemetryRequest& request);

    // The four request headers, in order.
    juce::StringPairArray makeHeaders() const;

    // The modify path for a session: the id becomes one percent-encoded path segment, so no id can
    // reach another path or add a query.
    static juce::String sessionPath (const juce::String& sessionId);

    // Whether an address may receive the bearer token: https anywhere, plain http only on loopback
    // (127.0.0.0/8, ::1, localhost).
    static bool mayCarryToken (const juce::String& address);

    // The start key of a new session: 60 without a seed bank, else the seed's lowest mapped key
    // (at most 81; 81 when it maps none).
    static juce::uint8 startKeyFor (const std::shared_ptr<vexlo::ChordBank>& existingBank);

private:
    void startChordRequest (ChordRequestKind kind, juce::String path, juce::String body, juce::String bankName,
                            juce::uint8 startKey, std::function<void (ChordBankResponse)> callback);

    // Dies with the client; posted results check it before touching the client.
    std::shared_ptr<bool> alive;

    JUCE_DECLARE_NON_COPYABLE (APIClient)
};
