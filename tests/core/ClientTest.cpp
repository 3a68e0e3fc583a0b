// The chord-service client against the stand-in services over real HTTP on 127.0.0.1, plus the
// pure pieces (reply parsing, outcome mapping, path and address rules) as tables.

#include "core/APIClient.h"
#include "core/HttpRequest.h"
#include "support/TestChords.h"

#include "support/StandInServices.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <vector>

using vexlo::test::pumpFor;
using vexlo::test::pumpUntil;
using vexlo::test::StandInServices;

using vexlo::test::makeChord;
using vexlo::test::notesOf;

namespace
{
// The address of the account each test creates in a fresh standIn.
const char* const demoEmail = "client@vexlo.test";

// Key -> chord index for every mapped key.
std::map<int, int> mappedKeys (const vexlo::ChordBank& bank)
{
    // Same rule as the model tests: only non-negative entries, as key to chord index.
    std::map<int, int> keys;
    for (int k = 0; k < vexlo::ChordBank::numKeys; ++k)
        if (bank.triggerMap[(size_t) k] >= 0)
            keys[k] = bank.triggerMap[(size_t) k];
    return keys;
}

juce::StringArray propertyNames (const juce::var& object)
{
    // Names come out in the object's property order, so comparing against a StringArray also
    // checks the order in which fields were written.
    juce::StringArray names;
    if (auto* o = object.getDynamicObject())
        for (const auto& p : o->getProperties())
            names.add (p.name.toString());
    return names;
}

// The values of the named headers of a recorded request, in the order they were received.
juce::StringArray headerLines (const juce::var& request, const juce::StringArray& names)
{
    juce::StringArray lines;
    // Each recorded header is a two-element array of name and value. Names match without regard to
    // case, and other headers that the HTTP layer adds are left out.
    if (auto* headers = request["headers"].getArray())
        for (const auto& h : *headers)
            if (names.contains (h[0].toString(), true))
                lines.add (h[0].toString() + ": " + h[1].toString());
    return lines;
}

// The four headers the client itself sets, in the order makeHeaders writes them.
const juce::StringArray ourHeaders { "Content-Type", "Authorization", "X-Vexlo-Version", "X-Vexlo-InstallId" };

// One shared stand-in for the suite; each test starts from its reset state.
class Client : public ::testing::Test
{
public:
    // One StandInServices serves the whole suite. It is started once, and every test shares its
    // ports.
    static void SetUpTestSuite() { standIn = std::make_unique<StandInServices>(); }
    static void TearDownTestSuite() { standIn.reset(); }

    // Clears the recorded requests, accounts and misbehaviour, then creates an account with 50
    // credits, so each reply's credit count can be predicted. OutcomeTableOfBothOperations calls
    // this again for every row.
    void SetUp() override
    {
        ASSERT_TRUE (standIn->isRunning()) << "the stand-in services did not start";
        standIn->reset();
        token = standIn->addAccount (demoEmail, 50);
        client.baseUrl = standIn->chordServiceUrl();
        client.apiToken = token;
        client.installId = "install-123";
    }

    // Ends any reply standIn is still holding back, so a hung request from one test cannot outlast
    // it.
    void TearDown() override { standIn->release(); }

    // Starts a new session and waits for its result.
    ChordBankResponse generate (const juce::String& prompt, std::shared_ptr<vexlo::ChordBank> seed = nullptr)
    {
        // The callback runs from the message loop, which pumpUntil drives. If no result arrives in
        // time, the expectation fails and a default response comes back, so the test goes on
        // instead of crashing.
        std::optional<ChordBankResponse> result;
        client.startSessionFromChordBank (prompt, seed, [&] (ChordBankResponse r) { result = r; });
        EXPECT_TRUE (pumpUntil ([&] { return result.has_value(); })) << "no result for " << prompt;
        return result.value_or (ChordBankResponse {});
    }

    ChordBankResponse modify (const juce::String& sessionId, const juce::String& message)
    {
        std::optional<ChordBankResponse> result;
        client.modify (sessionId, message, [&] (ChordBankResponse r) { result = r; });
        EXPECT_TRUE (pumpUntil ([&] { return result.has_value(); })) << "no result for " << message;
        return result.value_or (ChordBankResponse {});
    }

    std::optional<ChordPackResponse> packs (bool idOnly)
    {
        // A separate flag is needed because the callback may deliver an empty optional, which
        // result alone could not tell apart from never being called.
        bool called = false;
        std::optional<ChordPackResponse> result;
        client.fetchPacks (idOnly,
                           [&] (std::optional<ChordPackResponse> r)
                           {
                               called = true;
                               result = std::move (r);
                           });
        EXPECT_TRUE (pumpUntil ([&] { return called; }));
        return result;
    }

    static inline std::unique_ptr<StandInServices> standIn;
    APIClient client;
    juce::String token;
};
} // namespace

//==============================================================================
TEST (ClientHeaders, BlockHasFourLinesInOrderWithoutTrailingLineEnd)
{
    // makeHeaders builds four lines joined by CRLF with no CRLF after the last, with the version
    // fixed at 1.4.2 and the token after Bearer.
    APIClient client;
    client.apiToken = "tok";
    client.installId = "inst";
    EXPECT_EQ (headersToString (client.makeHeaders()),
               "Content-Type: application/json\r\nAuthorization: Bearer tok\r\nX-Vexlo-Version: 1.4.2\r\n"
               "X-Vexlo-InstallId: inst");

    // A value with line breaks stays on its own line.
    client.installId = "a\r\nX-Evil: 1";
    // CR and LF are removed from a value, so "a" and "X-Evil: 1" run together on the InstallId
    // line and the block keeps four lines.
    EXPECT_EQ (juce::StringArray::fromLines (headersToString (client.makeHeaders())).size(), 4);
    EXPECT_TRUE (headersToString (client.makeHeaders()).endsWith ("X-Vexlo-InstallId: aX-Evil: 1"));
}

TEST (ClientValidate, RefusesAtOnceWhileBusyOrSignedOut)
{
    struct Case
    {
        bool inProgress;
        juce::String token;
        int status;
        const char* error;
    };
    // Busy is checked before the token, so the second row, with no token, still reports another
    // request in progress.
    const Case cases[] = {
        { true, "tok", ChordBankStatus::anotherRequestInProgress, "Another request is already in-progress." },
        { true, "", ChordBankStatus::anotherRequestInProgress, "Another request is already in-progress." },
        { false, "", ChordBankStatus::notLoggedIn, "Not logged in (API token missing)" },
    };

    for (const auto& c : cases)
    {
        APIClient client;
        client.requestInProgress = c.inProgress;
        client.apiToken = c.token;
        std::optional<ChordBankResponse> result;
        EXPECT_FALSE (client.validate ([&] (ChordBankResponse r) { result = r; }));
        // validate calls the callback itself, synchronously, when it refuses, with no chords and 0
        // credits.
        ASSERT_TRUE (result.has_value()); // before validate returned
        EXPECT_EQ (result->statusCode, c.status);
        EXPECT_EQ (result->error, c.error);
        EXPECT_EQ (result->chords, nullptr);
        EXPECT_EQ (result->credits, 0);
        // A refusal leaves requestInProgress as it found it; validate does not claim the slot.
        EXPECT_EQ (client.requestInProgress, c.inProgress);
    }

    APIClient ready;
    ready.apiToken = "tok";
    bool called = false;
    // When ready, validate returns true and calls nothing, leaving the caller to start the
    // request.
    EXPECT_TRUE (ready.validate ([&] (ChordBankResponse) { called = true; }));
    EXPECT_FALSE (called);
}

//==============================================================================
TEST (ClientParse, ChordBankReplies)
{
    struct Case
    {
        const char* name;
        const char* body;
        int status;
        std::vector<std::pair<juce::String, std::vector<int>>> chords;
        juce::String sessionId;
        int credits;
        juce::String raw;
    };
    // Each row gives the body, the status expected, the chords expected, the session id, the
    // credits and rawResponse. Parsing is lenient. success false gives generationFailed but keeps
    // the chords. A non-array chords gives none, a non-object chord gives an empty one, a numeric
    // id becomes the text "42", and text numbers such as "12" and "61" are read. Notes use the
    // model's rule, so 300 gives 44 and 1e300 gives -1.
    const Case cases[] = {
        { "failed generation keeps its chords",
          R"({"id":"s1","chords":[{"name":"C","notes":[60,64,67]},{"name":"G","notes":[55,59,62]}],
              "success":false,"newCreditBalance":7,"rawResponse":"why"})",
          ChordBankStatus::generationFailed,
          { { "C", { 60, 64, 67 } }, { "G", { 55, 59, 62 } } },
          "s1",
          7,
          "why" },
        { "every key missing", "{}", ChordBankStatus::generationFailed, {}, "", 0, "" },
        { "an array root", "[1,2]", ChordBankStatus::generationFailed, {}, "", 0, "" },
        { "chords not an array", R"({"success":true,"chords":{"name":"C"}})", ChordBankStatus::success, {}, "", 0, "" },
        { "notes not an array",
          R"({"success":true,"chords":[{"name":"X","notes":5}]})",
          ChordBankStatus::success,
          { { "X", {} } },
          "",
          0,
          "" },
        { "a chord that is not an object",
          R"({"success":true,"chords":[7]})",
          ChordBankStatus::success,
          { { "", {} } },
          "",
          0,
          "" },
        { "numbers as text and out of range",
          R"({"success":true,"id":42,"newCreditBalance":"12","chords":[{"name":"N","notes":[300,-1,"61",1e300]}]})",
          ChordBankStatus::success,
          { { "N", { 44, -1, 61, -1 } } },
          "42",
          12,
          "" },
        { "legal numbers at the edge of the int64 range, and long fractions",
          R"({"success":true,"id":9223372036854775807,"newCreditBalance":41,"seed":-9223372036854775807,
              "score":0.12345678901234567890123,"ratio":1.5e-300,"chords":[{"name":"F","notes":[65,69.00000000000000000001]}]})",
          ChordBankStatus::success,
          { { "F", { 65, 69 } } },
          "9223372036854775807",
          41,
          "" },
        { "more than ten notes keeps ten",
          R"({"success":true,"chords":[{"name":"Big","notes":[1,2,3,4,5,6,7,8,9,10,11,12]}]})",
          ChordBankStatus::success,
          { { "Big", { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 } } },
          "",
          0,
          "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The bank name and start key are passed in, not read from the body. Chord i is mapped to
        // key 60 + i, so the expected keys are built the same way.
        const auto r = APIClient::parseChordBank (c.body, "Bank", 60);
        EXPECT_EQ (r.statusCode, c.status);
        EXPECT_EQ (r.credits, c.credits);
        EXPECT_EQ (r.rawResponse, c.raw);
        // Any reply that parses leaves error empty, even a failed generation.
        EXPECT_TRUE (r.error.isEmpty());
        ASSERT_NE (r.chords, nullptr);
        EXPECT_EQ (r.chords->name, "Bank");
        EXPECT_EQ (r.chords->sessionId, c.sessionId);
        EXPECT_FALSE (r.chords->fromPack);
        ASSERT_EQ (r.chords->chords.size(), c.chords.size());

        std::map<int, int> expectedKeys;
        for (size_t i = 0; i < c.chords.size(); ++i)
        {
            EXPECT_EQ (r.chords->chords[i].name, c.chords[i].first);
            EXPECT_EQ (notesOf (r.chords->chords[i]), c.chords[i].second);
            expectedKeys[60 + (int) i] = (int) i;
        }
        EXPECT_EQ (mappedKeys (*r.chords), expectedKeys);
    }
}

TEST (ClientParse, ServiceChordsAreNeverTransposedOrFavourite)
{
    // The service's transpose and favorited are ignored, so every chord starts untransposed and
    // not favourite.
    const auto r = APIClient::parseChordBank (
        R"({"success":true,"chords":[{"name":"C","notes":[60],"transpose":5,"favorited":true}]})", "B", 60);
    ASSERT_EQ (r.chords->chords.size(), 1u);
    EXPECT_EQ (r.chords->chords[0].transpose.load(), 0);
    EXPECT_FALSE (r.chords->chords[0].favorited);
}

TEST (ClientParse, StartKeyNearTheTopLeavesLaterChordsWithoutKeys)
{
    // Starting at 126, three chords get keys 126 and 127. The third is kept in chords but has no
    // key.
    const auto r = APIClient::parseChordBank (
        R"({"success":true,"chords":[{"name":"A","notes":[1]},{"name":"B","notes":[2]},{"name":"C","notes":[3]}]})",
        "B", 126);
    EXPECT_EQ (r.chords->chords.size(), 3u);
    EXPECT_EQ (mappedKeys (*r.chords), (std::map<int, int> { { 126, 0 }, { 127, 1 } }));
}

TEST (ClientParse, RepliesThatAreNotJson)
{
    // 200000 nested brackets must fail to parse without exhausting the stack.
    const juce::String deep = juce::String::repeatedString ("[", 200000) + juce::String::repeatedString ("]", 200000);
    for (const juce::String& body :
         { juce::String ("<html>oops</html>"), juce::String(), juce::String ("{\"success\":tr"), deep,
           juce::String ("{\"credits\":123456789012345678901234}") })
    {
        SCOPED_TRACE (body.substring (0, 40));
        const auto r = APIClient::parseChordBank (body, "B", 60);
        EXPECT_EQ (r.statusCode, ChordBankStatus::unexpectedResponse);
        // The message ends with a space, and the tests compare it as it is.
        EXPECT_EQ (r.error, "API response could not be parsed as JSON ");
        EXPECT_EQ (r.chords, nullptr);
        EXPECT_EQ (r.credits, 0);
        EXPECT_TRUE (r.rawResponse.isEmpty());
    }
}

TEST (ClientParse, OutcomesWithoutAReadableStatus)
{
    // curl never hands over a stream with a status below 100, so these rows are checked here.
    using Kind = APIClient::ChordRequestKind;
    struct Case
    {
        Kind kind;
        int status;
        int expected;
        const char* error;
    };
    // Status 0, 99 and -1 all give couldNotConnect for a new session. For a modify, status 0 gives
    // the generic failure instead. A 3xx status is reported with its number in the text.
    const Case cases[] = {
        { Kind::newSession, 0, ChordBankStatus::couldNotConnect, "Could not connect to server" },
        { Kind::newSession, 99, ChordBankStatus::couldNotConnect, "Could not connect to server" },
        { Kind::newSession, -1, ChordBankStatus::couldNotConnect, "Could not connect to server" },
        { Kind::modify, 0, ChordBankStatus::unexpectedResponse, "Failed to get a response from the server" },
        { Kind::newSession, 301, ChordBankStatus::unexpectedResponse, "Unexpected response from server: 301" },
    };
    for (const auto& c : cases)
    {
        // The arguments are the kind, true, the status, the body, the bank name and the start key.
        // The body "{}" would parse, so these rows show that the status alone decides.
        const auto r = APIClient::chordResponseFor (c.kind, true, c.status, "{}", "B", 60);
        EXPECT_EQ (r.statusCode, c.expected) << c.status;
        EXPECT_EQ (r.error, c.error);
        EXPECT_EQ (r.chords, nullptr);
    }
}

TEST (ClientParse, PackListsAndReports)
{
    // Fields the client does not model, such as price, are ignored even when they are too large
    // for an int.
    const auto list = APIClient::parsePackList (
        R"({"packs":[{"packId":"p1","name":"One","artist":"A","artist_url":"u","price":1234567890123456789,
             "chord_banks":[{"name":"b","chords":[{"name":"C","notes":[60]}]}]},{"packId":"p2"}]})");
    ASSERT_TRUE (list.has_value());
    const auto& full = *list;
    ASSERT_EQ (full.packs.size(), 2u);
    EXPECT_EQ (full.packs[0].name, "One");
    EXPECT_EQ (full.packs[0].artistUrl, "u");
    ASSERT_EQ (full.packs[0].chordBanks.size(), 1u);
    EXPECT_EQ (full.packs[0].chordBanks[0].chords[0].name, "C");
    EXPECT_EQ (full.packs[1].packId, "p2");
    EXPECT_TRUE (full.packs[1].name.isEmpty());

    // Only an object with a "packs" array is a list; anything else is a reply that cannot be read.
    for (const char* unreadable :
         { "{}", "[]", "not json", R"({"packs":{"packId":"p"}})", "", "{\"packs\":[1e99999999999]}" })
        EXPECT_FALSE (APIClient::parsePackList (unreadable).has_value()) << unreadable;

    const auto none = APIClient::parsePackList (R"({"packs":[]})");
    ASSERT_TRUE (none.has_value());
    EXPECT_TRUE (none->packs.empty());

    // Credits come from user.aiChordsCredits. A reply of "{}" still counts as a report, with 0
    // credits and no version, while text that is not JSON gives nothing.
    const auto report = APIClient::parseTelemetryReply (R"({"user":{"aiChordsCredits":17},"latestVersion":"1.5.0"})");
    ASSERT_TRUE (report.has_value());
    EXPECT_EQ (report->credits, 17);
    EXPECT_EQ (report->latestVersion, "1.5.0");

    const auto bare = APIClient::parseTelemetryReply ("{}");
    ASSERT_TRUE (bare.has_value());
    EXPECT_EQ (bare->credits, 0);
    EXPECT_TRUE (bare->latestVersion.isEmpty());

    EXPECT_FALSE (APIClient::parseTelemetryReply ("<html>").has_value());
}

TEST (ClientRules, StartKeyOfANewSession)
{
    // Builds a shared bank by adding one chord per listed key through addChord, so the insert rule
    // applies.
    auto bankWithKeys = [] (std::initializer_list<int> keys)
    {
        auto bank = std::make_shared<vexlo::ChordBank>();
        for (auto k : keys)
            bank->addChord (makeChord ("C", { 60 }), k);
        return bank;
    };
    // With no seed the session starts at 60. With a seed, every row fits this rule: the lowest
    // mapped key, but no higher than 81, and 81 when the bank has no mapped key. {70, 52} gives 52
    // and {90, 91} gives 81. Key 0 maps nothing, so {0, 0} counts as no keys.
    EXPECT_EQ (APIClient::startKeyFor (nullptr), 60);
    EXPECT_EQ (APIClient::startKeyFor (bankWithKeys ({ 48, 49, 50 })), 48);
    EXPECT_EQ (APIClient::startKeyFor (bankWithKeys ({ 70, 52 })), 52);
    EXPECT_EQ (APIClient::startKeyFor (bankWithKeys ({ 90, 91 })), 81);
    EXPECT_EQ (APIClient::startKeyFor (bankWithKeys ({ 0, 0 })), 81); // chords without keys
    EXPECT_EQ (APIClient::startKeyFor (std::make_shared<vexlo::ChordBank>()), 81);
}

TEST (ClientRules, SessionIdIsOnePercentEncodedSegment)
{
    // The id becomes exactly one path segment. Letters, digits and "-_~" stay as they are, while
    // "/", "?", "#", "%", spaces, control bytes, each byte of a multi-byte UTF-8 character and the
    // dots of ".." are percent-encoded. An empty id gives a path ending in "/".
    const std::pair<const char*, const char*> cases[] = {
        { "0f3a9c-77_b~", "/sessions/0f3a9c-77_b~" },
        { "", "/sessions/" },
        { "a/b", "/sessions/a%2Fb" },
        { "..", "/sessions/%2E%2E" },
        { "x?id-only=1#top", "/sessions/x%3Fid-only%3D1%23top" },
        { "50%", "/sessions/50%25" },
        { "a b\r\n", "/sessions/a%20b%0D%0A" },
        { "\xc3\xa9", "/sessions/%C3%A9" },
    };
    for (const auto& [id, path] : cases)
        EXPECT_EQ (APIClient::sessionPath (juce::String::fromUTF8 (id)), path) << id;
}

TEST (ClientRules, TokenGoesOnlyToHttpsOrLoopback)
{
    // https carries the token to any host, whatever the case of the scheme. http carries it only
    // to 127.x.x.x, localhost or [::1]. Any user-info, backslash, fragment trick, look-alike host,
    // invalid octet, non-numeric or out-of-range port, other scheme, missing scheme or empty
    // address refuses it.
    const std::pair<const char*, bool> cases[] = {
        { "https://chords.example.com/api", true },
        { "HTTPS://chords.example.com/api", true },
        { "http://127.0.0.1:8080/api", true },
        { "http://127.1.2.3/api", true },
        { "http://localhost:9000/api", true },
        { "http://LOCALHOST/api", true },
        { "http://[::1]:8080/api", true },
        { "http://chords.example.com/api", false },
        { "http://10.0.0.1/api", false },
        { "http://128.0.0.1/api", false },
        { "http://127.0.0.1.example.com/api", false },
        { "http://localhost.example.com/api", false },
        { "http://127.0.0.1@example.com/api", false },
        { "http://example.com#@127.0.0.1/api", false },
        { "http://user@127.0.0.1/api", false },
        { "https://user@chords.example.com/api", false },
        { "https://chords.example.com\\@evil.example/api", false },
        // An empty port is the scheme's own and leading zeros change nothing (RFC 3986, 3.2.3): this
        // machine still; a port that is no number names no origin.
        { "http://127.0.0.1:/api", true },
        { "http://127.0.0.1:00080/api", true },
        { "http://127.0.0.1:65536/api", false },
        { "http://127.0.0.1:80x/api", false },
        { "http://127.0.0.256/api", false },
        { "http://[::2]/api", false },
        { "ftp://127.0.0.1/api", false },
        { "127.0.0.1/api", false },
        { "", false },
    };
    for (const auto& [address, allowed] : cases)
        EXPECT_EQ (APIClient::mayCarryToken (address), allowed) << address;
}

//==============================================================================
TEST_F (Client, NewSessionSendsPromptHeadersAndGetsABankFromKey60)
{
    // The account had 50 credits, so one generation leaves 49. standIn answers with eight chords,
    // which take keys 60 to 67, and a 32-character session id.
    const auto r = generate ("pop song in G major");

    EXPECT_EQ (r.statusCode, ChordBankStatus::success);
    EXPECT_TRUE (r.error.isEmpty());
    EXPECT_EQ (r.credits, 49);
    EXPECT_TRUE (r.rawResponse.contains ("G major"));
    ASSERT_NE (r.chords, nullptr);
    EXPECT_EQ (r.chords->name, "pop song in G major");
    EXPECT_EQ (r.chords->sessionId.length(), 32);
    ASSERT_EQ (r.chords->chords.size(), 8u);
    EXPECT_EQ (r.chords->chords[0].name, "G");
    EXPECT_EQ (mappedKeys (*r.chords).begin()->first, 60);
    EXPECT_EQ (mappedKeys (*r.chords).rbegin()->first, 67);
    // The in-progress flag is cleared again by the time the result arrives.
    EXPECT_FALSE (client.requestInProgress);

    const auto requests = standIn->requests();
    ASSERT_EQ (requests.size(), 1);
    const auto& sent = requests[0];
    EXPECT_EQ (sent["method"].toString(), "POST");
    EXPECT_EQ (sent["path"].toString(), "/api/sessions");
    juce::StringArray expectedHeaders;
    expectedHeaders.add ("Content-Type: application/json");
    expectedHeaders.add ("Authorization: Bearer " + token);
    expectedHeaders.add ("X-Vexlo-Version: 1.4.2");
    expectedHeaders.add ("X-Vexlo-InstallId: install-123");
    EXPECT_EQ (headerLines (sent, ourHeaders), expectedHeaders);
    // The recorded body is the client's JSON followed by CRLF, so the request body is compared
    // exactly against makeChordRequestBody.
    EXPECT_EQ (sent["body"].toString(), APIClient::makeChordRequestBody ("pop song in G major", nullptr) + "\r\n");

    const auto body = juce::JSON::parse (sent["body"].toString());
    // Without a seed the body holds only "message", with no existingBank field.
    EXPECT_EQ (propertyNames (body), juce::StringArray (juce::String ("message")));
    EXPECT_TRUE (sent["body"].toString().contains ("\n  ")); // JUCE's multi-line form
}

TEST_F (Client, SeededSessionSendsTheBankAndStartsAtItsLowestKey)
{
    // The seed uses keys 48 to 50. The third chord is favourite and transposed, and neither flag
    // may reach the service.
    auto seed = std::make_shared<vexlo::ChordBank>();
    seed->name = "Midnight Soul - Slow Burn";
    seed->addChord (makeChord ("Am7", { 45, 55, 60, 64 }), 48);
    seed->addChord (makeChord ("D9", { 50, 54, 57, 60, 64 }), 49);
    auto third = makeChord ("Gmaj7", { 43, 54, 59, 62 });
    third.favorited = true;
    third.transpose = 3;
    seed->addChord (third, 50);

    const auto r = generate ("keep going", seed);

    ASSERT_EQ (r.statusCode, ChordBankStatus::success);
    // A seeded session's bank name is the seed's name, " - ", then the prompt.
    EXPECT_EQ (r.chords->name, "Midnight Soul - Slow Burn - keep going");
    ASSERT_EQ (r.chords->chords.size(), 3u);
    EXPECT_EQ (r.chords->chords[2].name, "Gmaj7");
    EXPECT_EQ (notesOf (r.chords->chords[1]), (std::vector<int> { 50, 54, 57, 60, 64 }));
    // The new bank starts at the seed's lowest key, 48, not at 60.
    EXPECT_EQ (mappedKeys (*r.chords), (std::map<int, int> { { 48, 0 }, { 49, 1 }, { 50, 2 } }));

    const auto body = juce::JSON::parse (standIn->requests()[0]["body"].toString());
    // existingBank carries only name and chords, and each chord only name and notes, the same form
    // that toJson(true) produces.
    EXPECT_EQ (propertyNames (body), juce::StringArray ({ "message", "existingBank" }));
    const auto bank = body["existingBank"];
    EXPECT_EQ (propertyNames (bank), juce::StringArray ({ "name", "chords" }));
    EXPECT_EQ (bank["name"].toString(), "Midnight Soul - Slow Burn");
    ASSERT_EQ (bank["chords"].size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (propertyNames (bank["chords"][i]), juce::StringArray ({ "name", "notes" }));
    EXPECT_EQ (juce::JSON::toString (bank["chords"][2], true), R"({"name": "Gmaj7", "notes": [43, 54, 59, 62]})");
}

TEST_F (Client, ModifyWorksOnTheSessionsBankAndStartsAt60)
{
    const auto first = generate ("pop song in G major");
    ASSERT_EQ (first.statusCode, ChordBankStatus::success);
    const auto sessionId = first.chords->sessionId;

    // The modify goes to the session created above, and standIn answers for that session's bank.
    const auto r = modify (sessionId, "change the key to Cm");

    EXPECT_EQ (r.statusCode, ChordBankStatus::success);
    // A second charged request: 50, then 49, then 48.
    EXPECT_EQ (r.credits, 48);
    // A modified bank is named by the message alone, and its keys start at 60 again.
    EXPECT_EQ (r.chords->name, "change the key to Cm");
    EXPECT_EQ (r.chords->sessionId, sessionId);
    EXPECT_EQ (r.chords->chords[0].name, "Cm");
    EXPECT_EQ (mappedKeys (*r.chords).begin()->first, 60);

    const auto sent = standIn->requests()[1];
    EXPECT_EQ (sent["method"].toString(), "POST");
    EXPECT_EQ (sent["path"].toString(), "/api/sessions/" + sessionId);
    EXPECT_EQ (sent["body"].toString(), APIClient::makeChordRequestBody ("change the key to Cm", nullptr) + "\r\n");
    EXPECT_EQ (headerLines (sent, ourHeaders).size(), 4);

    // The second modify builds on the result of the first, so the session carries state on the
    // service side.
    const auto richer = modify (sessionId, "make these chords more complex");
    EXPECT_EQ (richer.chords->chords[0].name, "Cm7");
}

TEST_F (Client, SessionIdCannotLeaveItsPathSegment)
{
    // The id tries to climb out of the sessions path and add a query. Encoding keeps it as one
    // segment, which standIn does not know.
    const auto r = modify ("../packs?id-only=1#x", "simpler");

    EXPECT_EQ (standIn->requests()[0]["path"].toString(), "/api/sessions/%2E%2E%2Fpacks%3Fid-only%3D1%23x");
    EXPECT_EQ (r.statusCode, ChordBankStatus::unexpectedResponse); // the stand-in knows no such session
    EXPECT_EQ (r.error, "Failed to get a response from the server");
}

TEST_F (Client, OutcomeTableOfBothOperations)
{
    using Kind = APIClient::ChordRequestKind;
    struct Row
    {
        const char* outcome;
        Kind kind;
        std::function<void (Client&, juce::String& sessionId)> setUp;
        int status;
        juce::String error;
    };

    // A session of a fresh account that then runs out of credits.
    auto spentSession = [] (Client& t, juce::String& sessionId, bool verified)
    {
        const auto email = juce::String ("spent-") + (verified ? "v" : "u") + "@vexlo.test";
        t.client.apiToken = standIn->addAccount (email, 1, verified);
        sessionId = t.generate ("pop").chords->sessionId;
    };

    // Each row gives the outcome, the kind of request, the setup, and the status and error
    // expected. The two kinds report the same failures differently: a new session says "input
    // stream" where a modify says "HTTP stream", and a modify reports 409, 500 and 404 only as a
    // generic failure. Only a new session gets clientTooOld or the status number in its text.
    const Row rows[] = {
        { "dropped", Kind::newSession, [] (Client&, juce::String&) { standIn->misbehave ("/api/sessions", "drop"); },
          ChordBankStatus::unexpectedResponse, "Could not open input stream" },
        { "dropped", Kind::modify, [] (Client&, juce::String&) { standIn->misbehave ("/api/sessions/*", "drop"); },
          ChordBankStatus::unexpectedResponse, "Could not open HTTP stream" },
        { "refused", Kind::newSession, [] (Client& t, juce::String&) { t.client.baseUrl = "http://127.0.0.1:1/api"; },
          ChordBankStatus::unexpectedResponse, "Could not open input stream" },
        { "refused", Kind::modify, [] (Client& t, juce::String&) { t.client.baseUrl = "http://127.0.0.1:1/api"; },
          ChordBankStatus::unexpectedResponse, "Could not open HTTP stream" },
        { "402", Kind::newSession,
          [] (Client& t, juce::String&) { t.client.apiToken = standIn->addAccount ("b@x", 0); },
          ChordBankStatus::notEnoughCredits, "Not enough credits" },
        { "402", Kind::modify, [=] (Client& t, juce::String& id) { spentSession (t, id, true); },
          ChordBankStatus::notEnoughCredits, "Not enough credits" },
        { "428", Kind::newSession,
          [] (Client& t, juce::String&) { t.client.apiToken = standIn->addAccount ("u@x", 0, false); },
          ChordBankStatus::verifyAccount, "Not enough credits, please verify account" },
        { "428", Kind::modify, [=] (Client& t, juce::String& id) { spentSession (t, id, false); },
          ChordBankStatus::verifyAccount, "Not enough credits, please verify account" },
        { "409", Kind::newSession,
          [] (Client&, juce::String&)
          { standIn->control ("min-version", juce::JSON::parse (R"({"minVersion":"9.0"})")); },
          ChordBankStatus::clientTooOld, "Client is too old" },
        { "409", Kind::modify,
          [] (Client&, juce::String&)
          { standIn->control ("min-version", juce::JSON::parse (R"({"minVersion":"9.0"})")); },
          ChordBankStatus::unexpectedResponse, "Failed to get a response from the server" },
        { "500", Kind::newSession, [] (Client&, juce::String&) { standIn->misbehave ("/api/sessions", "status"); },
          ChordBankStatus::unexpectedResponse, "Unexpected response from server: 500" },
        { "500", Kind::modify, [] (Client&, juce::String&) { standIn->misbehave ("/api/sessions/*", "status"); },
          ChordBankStatus::unexpectedResponse, "Failed to get a response from the server" },
        { "404", Kind::newSession,
          [] (Client&, juce::String&) {
              standIn->misbehave ("/api/sessions", "status",
                                  [] (juce::DynamicObject& o) { o.setProperty ("status", 404); });
          },
          ChordBankStatus::unexpectedResponse, "Unexpected response from server: 404" },
        { "404", Kind::modify, [] (Client&, juce::String& id) { id = "no-such-session"; },
          ChordBankStatus::unexpectedResponse, "Failed to get a response from the server" },
        { "200 not JSON", Kind::newSession,
          [] (Client&, juce::String&) { standIn->misbehave ("/api/sessions", "not-json"); },
          ChordBankStatus::unexpectedResponse, "API response could not be parsed as JSON " },
        { "200 not JSON", Kind::modify,
          [] (Client&, juce::String&) { standIn->misbehave ("/api/sessions/*", "not-json"); },
          ChordBankStatus::unexpectedResponse, "API response could not be parsed as JSON " },
        { "200 truncated", Kind::newSession,
          [] (Client&, juce::String&) { standIn->misbehave ("/api/sessions", "truncate"); },
          ChordBankStatus::unexpectedResponse, "API response could not be parsed as JSON " },
        { "200 nested too deep", Kind::newSession,
          [] (Client&, juce::String&)
          {
              standIn->misbehave ("/api/sessions", "status",
                                  [] (juce::DynamicObject& o)
                                  {
                                      o.setProperty ("status", 200);
                                      o.setProperty ("body", juce::String::repeatedString ("[", 100000));
                                  });
          },
          ChordBankStatus::unexpectedResponse, "API response could not be parsed as JSON " },
        { "200 larger than any reply", Kind::newSession,
          [] (Client&, juce::String&) { standIn->misbehave ("/api/sessions", "huge"); },
          ChordBankStatus::unexpectedResponse, "API response could not be parsed as JSON " },
    };

    for (const auto& row : rows)
    {
        const bool isNew = row.kind == Kind::newSession;
        SCOPED_TRACE (juce::String (row.outcome) + (isNew ? " new session" : " modify"));
        // SetUp runs again for each row, resetting standIn, creating a fresh 50-credit account and
        // restoring baseUrl and the token that the previous row may have changed.
        SetUp();
        juce::String sessionId = "any-session";
        row.setUp (*this, sessionId);

        const auto r = isNew ? generate ("pop") : modify (sessionId, "simpler");
        EXPECT_EQ (r.statusCode, row.status);
        EXPECT_EQ (r.error, row.error);
        // Whatever the failure, no chords, no credits and no raw reply are kept, and the busy flag
        // is cleared.
        EXPECT_EQ (r.chords, nullptr);
        EXPECT_EQ (r.credits, 0);
        EXPECT_TRUE (r.rawResponse.isEmpty());
        EXPECT_FALSE (client.requestInProgress);
    }
}

TEST_F (Client, RefusedRequestsStartNoWorker)
{
    // With no token, both calls are refused inside the call itself, before any worker starts.
    client.apiToken = {};
    std::optional<ChordBankResponse> first, second;
    client.startSessionFromChordBank ("pop", nullptr, [&] (ChordBankResponse r) { first = r; });
    client.modify ("s", "simpler", [&] (ChordBankResponse r) { second = r; });
    ASSERT_TRUE (first.has_value() && second.has_value());
    EXPECT_EQ (first->statusCode, ChordBankStatus::notLoggedIn);
    EXPECT_EQ (second->statusCode, ChordBankStatus::notLoggedIn);
    EXPECT_FALSE (client.requestInProgress);

    // A pause long enough for a worker to have sent something proves that nothing left.
    pumpFor (300);
    EXPECT_TRUE (standIn->requests().isEmpty());
}

TEST_F (Client, OneChordRequestAtATime)
{
    // standIn holds this reply open until release, keeping the first request in flight.
    standIn->misbehave ("/api/sessions", "hang");

    std::optional<ChordBankResponse> first;
    bool flagWhenDelivered = true;
    client.startSessionFromChordBank ("pop", nullptr,
                                      [&] (ChordBankResponse r)
                                      {
                                          // Records the flag as it stands inside the callback, to
                                          // show that it is cleared before delivery.
                                          flagWhenDelivered = client.requestInProgress;
                                          first = r;
                                      });
    // The slot is taken synchronously by the start call, before any network work.
    EXPECT_TRUE (client.requestInProgress);
    ASSERT_TRUE (pumpUntil ([&] { return standIn->requests().size() == 1; }));

    // The second and third are refused at once, and send nothing.
    std::optional<ChordBankResponse> second, third;
    client.startSessionFromChordBank ("jazz", nullptr, [&] (ChordBankResponse r) { second = r; });
    client.modify ("s", "simpler", [&] (ChordBankResponse r) { third = r; });
    ASSERT_TRUE (second.has_value() && third.has_value());
    EXPECT_EQ (second->statusCode, ChordBankStatus::anotherRequestInProgress);
    EXPECT_EQ (third->error, "Another request is already in-progress.");

    pumpFor (300);
    // The refusals do not clear the flag held by the first request.
    EXPECT_TRUE (client.requestInProgress);
    EXPECT_FALSE (first.has_value());
    EXPECT_EQ (standIn->requests().size(), 1);

    // Ending the hung reply gives the first request a failed stream.
    standIn->release(); // the hung reply ends without an answer
    ASSERT_TRUE (pumpUntil ([&] { return first.has_value(); }));
    EXPECT_EQ (first->error, "Could not open input stream");
    EXPECT_FALSE (flagWhenDelivered);
    EXPECT_FALSE (client.requestInProgress);
}

//==============================================================================
namespace
{
// Short enough for a test, long enough for a loaded machine's loopback.
constexpr vexlo::settings::RequestBounds testBounds { 1000, 1500 };

// What each kind of request gave, and after how long.
struct Outcomes
{
    // The nested optionals for the pack requests tell a callback that has not run apart from one
    // that delivered nothing.
    std::optional<ChordBankResponse> generated, modified;
    std::optional<std::optional<ChordPackResponse>> ids, list;
    int generateMs = 0, modifyMs = 0, idsMs = 0, listMs = 0;
    bool reported = false;
};
} // namespace

// Every kind of request, against a service that stops answering at each stage: none hangs, each
// ends as a failed connection once its bound has run out, and the next requests work.
TEST_F (Client, EveryRequestEndsAtItsBoundWhenTheServiceStopsAnswering)
{
    // A real session is created first, so the modify in each stage has a valid id to send.
    const auto session = generate ("pop").chords->sessionId;
    ASSERT_TRUE (session.isNotEmpty());

    APIClient other; // a modify runs beside the new session; one client takes one chord request at a time
    other.apiToken = token;
    other.installId = client.installId;
    // Both clients get the short bounds for chord requests and for the quick ones.
    for (auto* c : { &client, &other })
        c->chordBounds = c->quickBounds = testBounds;

    // https to the silent port: the connection opens, but the handshake is never answered.
    const auto silentAddress = "https://127.0.0.1:" + juce::String (standIn->silentPort()) + "/api";

    struct Stage
    {
        const char* name;
        const char* mode;            // the stand-in's behaviour, or nullptr for the silent port
        int postBoundMs, getBoundMs; // the bound that ends a request with and without a body
    };
    // With no connection, requests with a body end at connectMs and those without at replyMs. Once
    // the request has been read, every kind ends at replyMs.
    const Stage stages[] = {
        { "connection never completes (a TLS handshake nobody answers)", nullptr, testBounds.connectMs,
          testBounds.replyMs },
        { "request read, never answered", "hang", testBounds.replyMs, testBounds.replyMs },
        { "reply stops half-way", "stall", testBounds.replyMs, testBounds.replyMs },
    };

    for (const auto& stage : stages)
    {
        SCOPED_TRACE (stage.name);
        client.baseUrl = other.baseUrl = stage.mode != nullptr ? standIn->chordServiceUrl() : silentAddress;
        // times 5 covers exactly the five requests each stage sends.
        if (stage.mode != nullptr)
            standIn->misbehave ("*", stage.mode, [] (juce::DynamicObject& o) { o.setProperty ("times", 5); });

        Outcomes got;
        // Taken before sending, so only this stage's requests are counted.
        const auto received = standIn->requests().size();
        const auto start = juce::Time::getMillisecondCounter();
        const auto since = [start] { return (int) (juce::Time::getMillisecondCounter() - start); };
        TelemetryRequest report;

        client.startSessionFromChordBank ("jazz", nullptr,
                                          [&] (ChordBankResponse r)
                                          {
                                              got.generated = r;
                                              got.generateMs = since();
                                          });
        other.modify (session, "simpler",
                      [&] (ChordBankResponse r)
                      {
                          got.modified = r;
                          got.modifyMs = since();
                      });
        client.fetchPacks (true,
                           [&] (std::optional<ChordPackResponse> r)
                           {
                               got.ids = r;
                               got.idsMs = since();
                           });
        client.fetchPacks (false,
                           [&] (std::optional<ChordPackResponse> r)
                           {
                               got.list = r;
                               got.listMs = since();
                           });
        client.sendTelemetry (report, [&] (std::optional<TelemetryResponse>) { got.reported = true; });

        // Waits until the four callbacks have run and every worker thread has finished, for at
        // most 15 seconds.
        ASSERT_TRUE (pumpUntil (
            [&] { return got.generated && got.modified && got.ids && got.list && vexlo::http::runningWorkers() == 0; },
            15000))
            << "still running: " << vexlo::http::runningWorkers();

        EXPECT_EQ (got.generated->statusCode, ChordBankStatus::unexpectedResponse);
        EXPECT_EQ (got.generated->error, "Could not open input stream");
        EXPECT_EQ (got.modified->statusCode, ChordBankStatus::unexpectedResponse);
        EXPECT_EQ (got.modified->error, "Could not open HTTP stream");
        // A pack request that fails delivers an empty optional, and a telemetry request that fails
        // calls nothing.
        EXPECT_FALSE (got.ids->has_value());
        EXPECT_FALSE (got.list->has_value());
        EXPECT_FALSE (got.reported);
        EXPECT_FALSE (client.requestInProgress || other.requestInProgress);

        // Not cut short: each ran until its bound.
        EXPECT_GE (got.generateMs, stage.postBoundMs - 20);
        EXPECT_GE (got.modifyMs, stage.postBoundMs - 20);
        EXPECT_GE (got.idsMs, stage.getBoundMs - 20);
        EXPECT_GE (got.listMs, stage.getBoundMs - 20);
        // standIn records five requests in each misbehaving stage and none for the silent port,
        // which it does not serve.
        EXPECT_EQ (standIn->requests().size(), received + (stage.mode != nullptr ? 5 : 0));
        standIn->release();
    }

    // The next requests work.
    client.baseUrl = other.baseUrl = standIn->chordServiceUrl();
    EXPECT_EQ (generate ("pop").statusCode, ChordBankStatus::success);
    EXPECT_EQ (packs (false)->packs.size(), 5u);
}

TEST_F (Client, RepliesThatKeepArrivingAreNotCutOff)
{
    client.chordBounds = client.quickBounds = testBounds;

    // Longer in all than the bound, but never quiet for as long.
    const auto trickle = [] (juce::DynamicObject& o)
    {
        o.setProperty ("pieces", 5);
        o.setProperty ("pieceSize", 4096);
        o.setProperty ("delay", 0.5);
        o.setProperty ("times", 1);
    };
    standIn->misbehave ("/api/sessions", "trickle", trickle);
    auto started = juce::Time::getMillisecondCounter();
    const auto r = generate ("pop");
    EXPECT_EQ (r.statusCode, ChordBankStatus::success);
    EXPECT_GE ((int) (juce::Time::getMillisecondCounter() - started), 2400);

    standIn->misbehave ("/api/packs", "trickle", trickle);
    started = juce::Time::getMillisecondCounter();
    const auto list = packs (false);
    ASSERT_TRUE (list.has_value());
    EXPECT_EQ (list->packs.size(), 5u);
    EXPECT_GE ((int) (juce::Time::getMillisecondCounter() - started), 2400);

    // A generation that takes a while before its first byte, within the bound.
    standIn->misbehave ("/api/sessions", "slow", [] (juce::DynamicObject& o) { o.setProperty ("delay", 1.0); });
    EXPECT_EQ (generate ("jazz").statusCode, ChordBankStatus::success);
}

TEST_F (Client, StoppingEndsRequestsInFlightAndDeliversTheirEnd)
{
    // Default bounds: only the stop can end these in time.
    standIn->misbehave ("*", "hang");
    std::optional<ChordBankResponse> generated;
    std::optional<std::optional<ChordPackResponse>> list;
    TelemetryRequest report;
    client.startSessionFromChordBank ("pop", nullptr, [&] (ChordBankResponse r) { generated = r; });
    client.fetchPacks (false, [&] (std::optional<ChordPackResponse> r) { list = r; });
    client.sendTelemetry (report, [] (std::optional<TelemetryResponse>) {});
    // Waits until all three requests are held by standIn, then 200 ms more so that every worker is
    // blocked waiting.
    ASSERT_TRUE (pumpUntil ([&] { return standIn->requests().size() == 3; }));
    pumpFor (200);

    const auto started = juce::Time::getMillisecondCounter();
    // stopAll with a 1000 ms limit returns true and takes under 1500 ms, leaving no worker
    // running.
    EXPECT_TRUE (vexlo::http::stopAll (1000));
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 1500u);
    EXPECT_EQ (vexlo::http::runningWorkers(), 0);

    // Their ends were delivered inside the stop, so the client is free again.
    ASSERT_TRUE (generated.has_value() && list.has_value());
    EXPECT_EQ (generated->error, "Could not open input stream");
    EXPECT_FALSE (list->has_value());
    EXPECT_FALSE (client.requestInProgress);

    // reset clears the hang and the account, so a new account and token are needed before showing
    // the client works again.
    standIn->reset();
    token = standIn->addAccount (demoEmail, 50);
    client.apiToken = token;
    EXPECT_EQ (generate ("pop").statusCode, ChordBankStatus::success);
}

TEST_F (Client, SlowRepliesAreWaitedFor)
{
    // 1.5 s before the reply, within the default bounds; the 1400 ms check shows it was really
    // waited for.
    standIn->misbehave ("/api/sessions", "slow", [] (juce::DynamicObject& o) { o.setProperty ("delay", 1.5); });
    const auto started = juce::Time::getMillisecondCounter();
    const auto r = generate ("pop");
    EXPECT_EQ (r.statusCode, ChordBankStatus::success);
    EXPECT_GE (juce::Time::getMillisecondCounter() - started, 1400u);
}

TEST_F (Client, PackListFullAndIdOnly)
{
    const auto full = packs (false);
    ASSERT_TRUE (full.has_value());
    // standIn serves five packs; the first holds two banks, the first of which has eight chords.
    ASSERT_EQ (full->packs.size(), 5u);
    EXPECT_EQ (full->packs[0].packId, "pack-midnight-soul");
    EXPECT_EQ (full->packs[0].name, "Midnight Soul");
    EXPECT_EQ (full->packs[0].artist, "Stand-in Studio");
    ASSERT_EQ (full->packs[0].chordBanks.size(), 2u);
    EXPECT_EQ (full->packs[0].chordBanks[0].name, "Slow Burn");
    ASSERT_EQ (full->packs[0].chordBanks[0].chords.size(), 8u);
    EXPECT_TRUE (full->packs[0].chordBanks[0].chords[0].name.endsWith ("maj9"));
    EXPECT_GE (full->packs[0].chordBanks[0].chords[0].numNotes, 4u);

    const auto ids = packs (true);
    ASSERT_TRUE (ids.has_value());
    ASSERT_EQ (ids->packs.size(), 5u);
    EXPECT_EQ (ids->packs[1].packId, "pack-bossa-sunset");
    // The id-only form gives packs with an id and nothing else.
    EXPECT_TRUE (ids->packs[1].name.isEmpty());
    EXPECT_TRUE (ids->packs[1].chordBanks.empty());

    const auto requests = standIn->requests();
    ASSERT_EQ (requests.size(), 2);
    EXPECT_EQ (requests[0]["method"].toString(), "GET");
    EXPECT_EQ (requests[0]["path"].toString(), "/api/packs");
    // The id-only list is a GET with "?id-only=1", no body, and the same four headers.
    EXPECT_EQ (requests[1]["path"].toString(), "/api/packs?id-only=1");
    EXPECT_TRUE (requests[1]["body"].toString().isEmpty());
    EXPECT_EQ (headerLines (requests[1], ourHeaders).size(), 4);
}

TEST_F (Client, PackListFailures)
{
    // A reply that cannot be read (no "packs", not JSON), no stream or another status give nothing.
    standIn->misbehave ("/api/packs", "status",
                        [] (juce::DynamicObject& o)
                        {
                            // A 200 reply of "{}" has no "packs" array, so it is unreadable. times
                            // 1 limits each misbehaviour to one request.
                            o.setProperty ("status", 200);
                            o.setProperty ("body", "{}");
                            o.setProperty ("times", 1);
                        });
    EXPECT_FALSE (packs (false).has_value());

    standIn->misbehave ("/api/packs", "not-json", [] (juce::DynamicObject& o) { o.setProperty ("times", 1); });
    EXPECT_FALSE (packs (true).has_value());

    standIn->misbehave ("/api/packs", "status", [] (juce::DynamicObject& o) { o.setProperty ("times", 1); });
    EXPECT_FALSE (packs (false).has_value());

    // standIn does not know this token and refuses the request; the result is empty, as for any
    // other status.
    client.apiToken = "unknown";
    EXPECT_FALSE (packs (false).has_value()); // 401

    standIn->misbehave ("/api/packs", "drop", [] (juce::DynamicObject& o) { o.setProperty ("times", 1); });
    EXPECT_FALSE (packs (false).has_value());
}

TEST_F (Client, ReportSendsTenFieldsAndReadsTheReply)
{
    // Tells standIn which latest version to report, so the reply can be checked.
    standIn->control ("latest-version", juce::JSON::parse (R"({"latestVersion":"1.5.0"})"));
    TelemetryRequest report;
    report.pluginHostDesc = "Test Host";
    report.chordTriggerCount = 120;
    report.chordTriggerDeltaCount = 7;
    report.operatingSystemType = juce::SystemStats::getOperatingSystemType();
    report.operatingSystemName = juce::SystemStats::getOperatingSystemName();
    report.userLanguage = "en";
    report.userRegion = "GB";
    report.vexloLanguage = "de";
    report.historySize = 3;
    report.vexloPluginVersion = "1.4.2";

    std::optional<TelemetryResponse> reply;
    client.sendTelemetry (report, [&] (std::optional<TelemetryResponse> r) { reply = r; });
    ASSERT_TRUE (pumpUntil ([&] { return reply.has_value(); }));
    // The credits reported are the account's 50, since no generation ran.
    EXPECT_EQ (reply->credits, 50);
    EXPECT_EQ (reply->latestVersion, "1.5.0");

    const auto sent = standIn->requests()[0];
    EXPECT_EQ (sent["method"].toString(), "POST");
    EXPECT_EQ (sent["path"].toString(), "/api/telemetry");
    EXPECT_EQ (headerLines (sent, ourHeaders).size(), 4);
    EXPECT_EQ (sent["body"].toString(), APIClient::makeTelemetryBody (report) + "\r\n");

    const auto body = juce::JSON::parse (sent["body"].toString());
    // Exactly ten fields, in this order. The counts and the OS type are sent as JSON integers,
    // everything else as text.
    EXPECT_EQ (propertyNames (body),
               juce::StringArray ({ "pluginHostDesc", "chordTriggerCount", "chordTriggerDeltaCount",
                                    "operatingSystemType", "operatingSystemName", "userLanguage", "userRegion",
                                    "vexloLanguage", "historySize", "vexloPluginVersion" }));
    for (auto* number : { "chordTriggerCount", "chordTriggerDeltaCount", "operatingSystemType", "historySize" })
        EXPECT_TRUE (body[number].isInt()) << number;
    for (auto* text : { "pluginHostDesc", "operatingSystemName", "userLanguage", "userRegion", "vexloLanguage",
                        "vexloPluginVersion" })
        EXPECT_TRUE (body[text].isString()) << text;
    EXPECT_EQ ((int) body["chordTriggerDeltaCount"], 7);
    EXPECT_EQ (body["vexloLanguage"].toString(), "de");
}

TEST_F (Client, ReportFailures)
{
    TelemetryRequest report;
    int calls = 0;
    std::optional<TelemetryResponse> last;
    auto send = [&]
    {
        client.sendTelemetry (report,
                              [&] (std::optional<TelemetryResponse> r)
                              {
                                  ++calls;
                                  last = r;
                              });
    };

    // A 200 reply that is not JSON calls back with an empty optional.
    standIn->misbehave ("/api/telemetry", "not-json", [] (juce::DynamicObject& o) { o.setProperty ("times", 1); });
    send();
    ASSERT_TRUE (pumpUntil ([&] { return calls == 1; }));
    EXPECT_FALSE (last.has_value());

    // A report that gets another status, or no stream, calls nothing.
    standIn->misbehave ("/api/telemetry", "status", [] (juce::DynamicObject& o) { o.setProperty ("times", 1); });
    send();
    standIn->misbehave ("/api/telemetry", "drop", [] (juce::DynamicObject& o) { o.setProperty ("times", 1); });
    send();
    // Waits for all three requests to reach standIn, then 500 ms more for late callbacks. Only the
    // first request called back, because another status or a dropped stream calls nothing.
    ASSERT_TRUE (pumpUntil ([&] { return standIn->requests().size() == 3; }));
    pumpFor (500);
    EXPECT_EQ (calls, 1);
}

TEST_F (Client, SeveralWorkersAtOnce)
{
    // Only the session endpoint is slowed, by one second.
    standIn->misbehave ("/api/sessions", "slow", [] (juce::DynamicObject& o) { o.setProperty ("delay", 1.0); });

    std::vector<juce::String> order;
    TelemetryRequest report;
    client.startSessionFromChordBank (
        "pop", nullptr, [&] (ChordBankResponse r) { order.push_back ("chords " + juce::String (r.statusCode)); });
    client.fetchPacks (false, [&] (std::optional<ChordPackResponse> r)
                       { order.push_back ("packs " + juce::String (r ? (int) r->packs.size() : -1)); });
    client.fetchPacks (true, [&] (std::optional<ChordPackResponse> r)
                       { order.push_back ("ids " + juce::String (r ? (int) r->packs.size() : -1)); });
    client.sendTelemetry (report, [&] (std::optional<TelemetryResponse> r)
                          { order.push_back ("report " + juce::String (r ? r->credits : -1)); });

    ASSERT_TRUE (pumpUntil ([&] { return order.size() == 4; }));
    // The slow chord request holds up none of the others.
    EXPECT_EQ (order.back(), "chords 0");
    // The three quick results may arrive in any order, so they are sorted. The chord result, with
    // status 0, stays last.
    std::sort (order.begin(), order.end() - 1);
    EXPECT_EQ (order, (std::vector<juce::String> { "ids 5", "packs 5", "report 50", "chords 0" }));
}

TEST_F (Client, ResultForAGoneClientDoesNothing)
{
    int calls = 0;
    {
        // The client is destroyed at the end of this block while its three requests are still
        // waiting.
        APIClient gone;
        gone.baseUrl = standIn->chordServiceUrl();
        gone.apiToken = token;
        standIn->misbehave ("*", "slow", [] (juce::DynamicObject& o) { o.setProperty ("delay", 0.5); });
        gone.startSessionFromChordBank ("pop", nullptr, [&] (ChordBankResponse) { ++calls; });
        gone.fetchPacks (false, [&] (std::optional<ChordPackResponse>) { ++calls; });
        TelemetryRequest report;
        gone.sendTelemetry (report, [&] (std::optional<TelemetryResponse>) { ++calls; });
    }
    ASSERT_TRUE (pumpUntil ([&] { return standIn->requests().size() == 3; }));
    // 1500 ms is well past the 0.5 s delay, so every reply has arrived, and none of the callbacks
    // of the destroyed client ran.
    pumpFor (1500);
    EXPECT_EQ (calls, 0);
}

TEST_F (Client, NoTokenLeavesForAnAddressThatIsNeitherHttpsNorLoopback)
{
    // The stand-in is behind this address for curl, but the user-info form is refused before sending.
    client.baseUrl = "http://user@127.0.0.1:" + standIn->chordServiceUrl().fromLastOccurrenceOf (":", false, false);

    // The refusal shows up as the ordinary stream-open failure; pack requests give nothing, and
    // telemetry calls nothing.
    const auto r = generate ("pop");
    EXPECT_EQ (r.statusCode, ChordBankStatus::unexpectedResponse);
    EXPECT_EQ (r.error, "Could not open input stream");
    EXPECT_FALSE (packs (true).has_value());

    TelemetryRequest report;
    bool reported = false;
    client.sendTelemetry (report, [&] (std::optional<TelemetryResponse>) { reported = true; });
    pumpFor (500);
    EXPECT_FALSE (reported);
    // The token check happens before sending, so standIn records no request at all.
    EXPECT_TRUE (standIn->requests().isEmpty());
}
