/*
 * Sends requests to the chord service and brings their results back. Each public request builds
 * its address, header text and body on the message thread and copies them into a job that
 * vexlo::http::launch runs on a worker. There, exchange sends the request only if mayCarryToken
 * accepts the address, and the reply is turned into a result by chordResponseFor, parsePackList or
 * parseTelemetryReply. post then hands the result to vexlo::http::deliver, which drops it once the
 * client's alive pointer has expired. Chord requests share requestInProgress: validate refuses
 * while it is set, startChordRequest sets it, and the delivered callback clears it.
 */
#include "core/APIClient.h"

#include "core/AddressRules.h"
#include "core/HttpRequest.h"
#include "core/JsonValues.h"
#include "core/SafeJson.h"
#include "core/ServiceSettings.h"
#include "core/Version.h"

namespace
{
// Key names made once and shared by the body builders and parsers below.
const juce::Identifier messageId ("message"), existingBankId ("existingBank"), nameId ("name"), chordsId ("chords"),
    notesId ("notes"), idId ("id"), successId ("success"), newCreditBalanceId ("newCreditBalance"),
    rawResponseId ("rawResponse"), packsId ("packs"), userId ("user"), aiChordsCreditsId ("aiChordsCredits"),
    latestVersionId ("latestVersion");

// Only the status and error are set, so chords stays null and credits keeps its default.
ChordBankResponse failure (int status, const juce::String& error)
{
    ChordBankResponse response;
    response.statusCode = status;
    response.error = error;
    return response;
}

// A header line must stay one line whatever a token or install id holds.
juce::String withoutControlCharacters (const juce::String& text)
{
    juce::String clean;
    // Drops every character below 0x20 and DEL, so a value such as "ab\r\nX: y" becomes "abX: y"
    // and cannot start a header line of its own.
    for (auto p = text.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c >= 0x20 && c != 0x7f)
            clean += juce::String::charToString (c);
    }
    return clean;
}

using Reply = vexlo::http::Reply;

// Runs on a worker. Sends nothing when the address may not carry the token.
Reply exchange (const juce::String& address, const juce::String& headerBlock, const juce::String* postBody,
                vexlo::settings::RequestBounds bounds)
{
    if (!APIClient::mayCarryToken (address))
        return {};

    vexlo::http::Request request;
    request.address = address;
    request.headers = headerBlock;
    // The method follows the body pointer: fetchPacks passes nullptr and gets GET, while chord
    // requests and the usage report post a body.
    request.method = postBody != nullptr ? "POST" : "GET";
    if (postBody != nullptr)
        request.body = *postBody + "\r\n";
    request.bounds = bounds;
    return vexlo::http::send (request);
}

template <typename Result>
void post (std::weak_ptr<bool> alive, std::function<void (Result)> callback, Result result)
{
    vexlo::http::deliver (
        [alive = std::move (alive), callback = std::move (callback), result = std::move (result)]
        {
            // The check runs when the result is delivered, not when it is posted, so a client
            // destroyed while the worker ran is never reached; the weak_ptr only observes the flag
            // and does not keep the client alive.
            if (alive.expired() || !callback)
                return;
            callback (result);
        });
}

bool isIPv4Loopback (const juce::String& host)
{
    juce::StringArray parts;
    parts.addTokens (host, ".", {});
    if (parts.size() != 4 || parts[0] != "127")
        return false;

    for (const auto& part : parts)
        if (part.isEmpty() || part.length() > 3 || !part.containsOnly ("0123456789") || part.getIntValue() > 255)
            return false;
    return true;
}
} // namespace

juce::String headersToString (const juce::StringPairArray& headers)
{
    // Keys and values are stripped separately, then each pair is written as "key: value".
    juce::StringArray lines;
    for (int i = 0; i < headers.size(); ++i)
        lines.add (withoutControlCharacters (headers.getAllKeys()[i]) + ": " +
                   withoutControlCharacters (headers.getAllValues()[i]));
    return lines.joinIntoString ("\r\n");
}

// The address and both bounds are read from settings once. alive lives exactly as long as the
// client, so destroying the client expires every weak copy held by pending work.
APIClient::APIClient()
    : baseUrl (vexlo::settings::chordServiceUrl())
    , chordBounds (vexlo::settings::chordRequestBounds())
    , quickBounds (vexlo::settings::quickRequestBounds())
    , alive (std::make_shared<bool> (true))
{
}

APIClient::~APIClient() = default;

bool APIClient::validate (std::function<void (ChordBankResponse)> callback)
{
    // The in-progress check comes first, so with both conditions a caller sees
    // anotherRequestInProgress. The callback runs synchronously here, and a refusal leaves
    // requestInProgress untouched.
    if (requestInProgress)
    {
        if (callback)
            callback (failure (ChordBankStatus::anotherRequestInProgress, "Another request is already in-progress."));
        return false;
    }

    if (apiToken.isEmpty())
    {
        if (callback)
            callback (failure (ChordBankStatus::notLoggedIn, "Not logged in (API token missing)"));
        return false;
    }
    return true;
}

void APIClient::startSessionFromChordBank (juce::String prompt, std::shared_ptr<vexlo::ChordBank> existingBank,
                                           std::function<void (ChordBankResponse)> callback)
{
    if (!validate (callback))
        return;

    // The seed bank is read here, on the message thread; the worker only gets the text it made.
    const auto bankName = existingBank != nullptr ? existingBank->name + " - " + prompt : prompt;
    startChordRequest (ChordRequestKind::newSession, "/sessions", makeChordRequestBody (prompt, existingBank), bankName,
                       startKeyFor (existingBank), std::move (callback));
}

void APIClient::modify (juce::String sessionId, juce::String message, std::function<void (ChordBankResponse)> callback)
{
    if (!validate (callback))
        return;

    // The message doubles as the bank's name, and 60 is the start key, so the returned chords are
    // placed from key 60 upward.
    startChordRequest (ChordRequestKind::modify, sessionPath (sessionId), makeChordRequestBody (message, nullptr),
                       message, 60, std::move (callback));
}

void APIClient::startChordRequest (ChordRequestKind kind, juce::String path, juce::String body, juce::String bankName,
                                   juce::uint8 startKey, std::function<void (ChordBankResponse)> callback)
{
    // Set before the worker starts and held until deliver runs, so validate refuses a second chord
    // request for the whole round trip.
    requestInProgress = true;

    // The flag is cleared where the result is delivered, before the caller sees it, and only while
    // this client still exists.
    std::function<void (ChordBankResponse)> deliver = [this, callback = std::move (callback)] (ChordBankResponse r)
    {
        requestInProgress = false;
        if (callback)
            callback (std::move (r));
    };

    // Every input is copied now, including the header text built from the current token, so the
    // worker never reads a field of the client.
    auto work = [kind, address = baseUrl + path, headers = headersToString (makeHeaders()), body, bankName, startKey,
                 bounds = chordBounds, alive = std::weak_ptr<bool> (alive), deliver]
    {
        const auto reply = exchange (address, headers, &body, bounds);
        // The reply is parsed on the worker; only the finished response crosses back.
        post (alive, deliver, chordResponseFor (kind, reply.gotStream, reply.status, reply.body, bankName, startKey));
    };

    if (!vexlo::http::launch (work))
        // Without a worker the request never went out; it ends as a failed connection would.
        post (std::weak_ptr<bool> (alive), deliver, chordResponseFor (kind, false, 0, {}, bankName, startKey));
}

void APIClient::fetchPacks (bool idOnly, std::function<void (std::optional<ChordPackResponse>)> callback)
{
    auto work = [address = baseUrl + (idOnly ? "/packs?id-only=1" : "/packs"),
                 headers = headersToString (makeHeaders()), bounds = quickBounds, alive = std::weak_ptr<bool> (alive),
                 callback]
    {
        const auto reply = exchange (address, headers, nullptr, bounds);
        std::optional<ChordPackResponse> result;
        // Only status 200 with an open stream is parsed; any other outcome posts an empty
        // optional.
        if (reply.gotStream && reply.status == 200)
            result = parsePackList (reply.body);
        post (alive, callback, std::move (result));
    };

    if (!vexlo::http::launch (work))
        post (std::weak_ptr<bool> (alive), callback, std::optional<ChordPackResponse>());
}

void APIClient::sendTelemetry (TelemetryRequest& request,
                               std::function<void (std::optional<TelemetryResponse>)> callback)
{
    // A report that cannot start fails like one that cannot connect: nothing is delivered.
    vexlo::http::launch (
        [address = baseUrl + "/telemetry", headers = headersToString (makeHeaders()),
         body = makeTelemetryBody (request), bounds = quickBounds, alive = std::weak_ptr<bool> (alive), callback]
        {
            const auto reply = exchange (address, headers, &body, bounds);
            // Only a 200 reply posts anything. A body that is not JSON posts an empty optional;
            // other statuses leave the callback uncalled.
            if (reply.gotStream && reply.status == 200)
                post (alive, callback, parseTelemetryReply (reply.body));
        });
}

juce::String APIClient::makeChordRequestBody (juce::String message, std::shared_ptr<vexlo::ChordBank> existingBank)
{
    // The var takes shared ownership of the DynamicObject, so neither object is deleted by hand.
    auto* object = new juce::DynamicObject();
    juce::var json (object);
    object->setProperty (messageId, message);

    if (existingBank != nullptr)
    {
        juce::Array<juce::var> chords;
        for (const auto& chord : existingBank->chords)
            chords.add (chord.toJson (true));

        auto* bank = new juce::DynamicObject();
        bank->setProperty (nameId, existingBank->name);
        bank->setProperty (chordsId, chords);
        object->setProperty (existingBankId, juce::var (bank));
    }
    // Yields {"message": ...}, plus "existingBank" with the seed's name and chords only when a
    // seed was given.
    return juce::JSON::toString (json);
}

juce::String APIClient::makeTelemetryBody (const TelemetryRequest& request)
{
    auto* object = new juce::DynamicObject();
    juce::var json (object);
    object->setProperty ("pluginHostDesc", request.pluginHostDesc);
    object->setProperty ("chordTriggerCount", request.chordTriggerCount);
    object->setProperty ("chordTriggerDeltaCount", request.chordTriggerDeltaCount);
    object->setProperty ("operatingSystemType", request.operatingSystemType);
    object->setProperty ("operatingSystemName", request.operatingSystemName);
    object->setProperty ("userLanguage", request.userLanguage);
    object->setProperty ("userRegion", request.userRegion);
    object->setProperty ("vexloLanguage", request.vexloLanguage);
    object->setProperty ("historySize", request.historySize);
    object->setProperty ("vexloPluginVersion", request.vexloPluginVersion);
    return juce::JSON::toString (json);
}

ChordBankResponse APIClient::parseChordBank (const juce::String& body, const juce::String& bankName,
                                             juce::uint8 startKey)
{
    const auto reply = vexlo::parseJsonSafely (body);
    // A void parse result is treated as unreadable JSON.
    if (reply.isVoid())
        return failure (ChordBankStatus::unexpectedResponse, "API response could not be parsed as JSON ");

    auto bank = std::make_shared<vexlo::ChordBank>();
    bank->name = bankName;
    bank->sessionId = vexlo::varToText (reply[idId]);

    if (auto* chords = reply[chordsId].getArray())
    {
        for (int i = 0; i < chords->size(); ++i)
        {
            const auto& element = chords->getReference (i);

            // Only the name and the notes are taken: a chord from the service is never transposed
            // or marked as a favourite, whatever else the reply holds.
            vexlo::Chord chord;
            chord.name = vexlo::varToText (element[nameId]);
            if (auto* notes = element[notesId].getArray())
            {
                // A notes list longer than Chord::maxNotes keeps only its first maxNotes entries,
                // and numNotes records how many were kept.
                const auto count = juce::jmin (notes->size(), vexlo::Chord::maxNotes);
                for (int n = 0; n < count; ++n)
                    chord.notes[(size_t) n] = vexlo::lowByteSigned (vexlo::varToInt64 (notes->getReference (n)));
                chord.numNotes = (juce::uint64) count;
            }
            // Chord i is passed key startKey + i: with start key 60, the third chord (i = 2) goes
            // with key 62.
            bank->addChord (chord, (int) startKey + i);
        }
    }

    ChordBankResponse response;
    // A parsed reply without a true "success" becomes generationFailed but still carries the bank,
    // credits and raw text.
    response.statusCode =
        vexlo::varToBool (reply[successId]) ? ChordBankStatus::success : ChordBankStatus::generationFailed;
    response.chords = std::move (bank);
    response.credits = vexlo::varToInt (reply[newCreditBalanceId]);
    response.rawResponse = vexlo::varToText (reply[rawResponseId]);
    return response;
}

ChordBankResponse APIClient::chordResponseFor (ChordRequestKind kind, bool gotStream, int status,
                                               const juce::String& body, const juce::String& bankName,
                                               juce::uint8 startKey)
{
    const bool isNew = kind == ChordRequestKind::newSession;

    // A missing stream is unexpectedResponse for both kinds; only the message differs. A failed
    // launch also ends here.
    if (!gotStream)
        return failure (ChordBankStatus::unexpectedResponse,
                        isNew ? "Could not open input stream" : "Could not open HTTP stream");

    // Statuses 200, 402 and 428 map the same way for both kinds.
    switch (status)
    {
        case 200:
            return parseChordBank (body, bankName, startKey);
        case 402:
            return failure (ChordBankStatus::notEnoughCredits, "Not enough credits");
        case 428:
            return failure (ChordBankStatus::verifyAccount, "Not enough credits, please verify account");
        default:
            break;
    }

    // Modify folds every other status into unexpectedResponse. Only a new session tells apart 409,
    // a status below 100 (for example 0 gives couldNotConnect) and the rest, which carry their
    // code in the message.
    if (!isNew)
        return failure (ChordBankStatus::unexpectedResponse, "Failed to get a response from the server");
    if (status == 409)
        return failure (ChordBankStatus::clientTooOld, "Client is too old");
    if (status < 100)
        return failure (ChordBankStatus::couldNotConnect, "Could not connect to server");
    return failure (ChordBankStatus::unexpectedResponse, "Unexpected response from server: " + juce::String (status));
}

std::optional<ChordPackResponse> APIClient::parsePackList (const juce::String& body)
{
    const auto reply = vexlo::parseJsonSafely (body);
    // A reply that is not an object, or has no "packs" array, gives nothing. An empty array gives
    // a response with no packs.
    auto* packs = reply.isObject() ? reply[packsId].getArray() : nullptr;
    if (packs == nullptr)
        return std::nullopt;

    ChordPackResponse response;
    for (const auto& pack : *packs)
        response.packs.push_back (vexlo::ChordPack::fromJson (pack));
    return response;
}

std::optional<TelemetryResponse> APIClient::parseTelemetryReply (const juce::String& body)
{
    const auto reply = vexlo::parseJsonSafely (body);
    // Any JSON that parses yields a response; credits are read from the nested
    // user.aiChordsCredits.
    if (reply.isVoid())
        return std::nullopt;

    TelemetryResponse response;
    response.credits = vexlo::varToInt (reply[userId][aiChordsCreditsId]);
    response.latestVersion = vexlo::varToText (reply[latestVersionId]);
    return response;
}

juce::StringPairArray APIClient::makeHeaders() const
{
    // Keys are compared ignoring case, so setting a name again replaces its value instead of
    // adding a line.
    juce::StringPairArray headers (true);
    headers.set ("Content-Type", "application/json");
    // Without a token this sends "Bearer " alone. Only chord requests go through validate;
    // fetchPacks and sendTelemetry send whatever is set.
    headers.set ("Authorization", "Bearer " + apiToken);
    headers.set ("X-Vexlo-Version", vexlo::pluginVersion);
    headers.set ("X-Vexlo-InstallId", juce::String (installId));
    return headers;
}

juce::String APIClient::sessionPath (const juce::String& sessionId)
{
    // Only unreserved characters stay as they are; '.' is encoded too, so "." and ".." cannot act
    // as dot segments.
    juce::String segment;
    // Works on the UTF-8 bytes, so one non-ASCII character becomes several escapes: "é" gives
    // "%C3%A9", and "a.b" gives "a%2Eb".
    const auto utf8 = sessionId.toStdString();
    for (const auto byte : utf8)
    {
        const auto c = (unsigned char) byte;
        const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '_' || c == '~';
        if (unreserved)
            segment += juce::String::charToString ((juce::juce_wchar) c);
        else
            segment += "%" + juce::String::toHexString ((int) c).paddedLeft ('0', 2).toUpperCase();
    }
    return "/sessions/" + segment;
}

bool APIClient::mayCarryToken (const juce::String& address)
{
    // Anything but a plain host with an optional port (user info, odd characters) has no origin, so
    // no parser can read another host into it.
    const auto origin = vexlo::http::originOf (address);
    if (!origin.has_value())
        return false;
    if (origin->scheme == "https")
        return true;
    if (origin->scheme != "http")
        return false;

    // The host is compared in lower case, and IPv6 keeps its brackets; the port is not checked, so
    // any loopback port is accepted.
    return origin->host == "localhost" || origin->host == "[::1]" || isIPv4Loopback (origin->host);
}

juce::uint8 APIClient::startKeyFor (const std::shared_ptr<vexlo::ChordBank>& existingBank)
{
    constexpr int highestStart = 81;
    if (existingBank == nullptr)
        return 60;

    // Keys are scanned upward and the first mapped one wins: a seed whose lowest mapped key is 36
    // starts at 36, and one starting at 90 is capped to 81.
    for (int key = 0; key < vexlo::ChordBank::numKeys; ++key)
        if (existingBank->chordIndexForKey (key) >= 0)
            return (juce::uint8) juce::jmin (key, highestStart);
    return highestStart;
}
