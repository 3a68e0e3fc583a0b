// Each setting of the list of stored settings (core/StoredSettings.h) on its own: written into
// data.json under its key and read back, and kept through a merge with another process's save.
// The cases are made from the list itself, so a setting added to it is covered here without a new
// test (and a new kind of value does not compile here until it has samples below).
#include "core/StoredSettings.h"
#include "core/State.h"
#include "support/StateFixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using vexlo::testing::StateFixture;

namespace
{
namespace stored = vexlo::stored;

// Two values of each kind, neither of them any setting's default, and each as data.json holds it
// (the text juce's writer gives the value).
template <typename Kind>
struct Samples;

template <>
struct Samples<stored::Text>
{
    static juce::String value (int which) { return which == 1 ? "say \"hi\" \\ ok" : "b"; }
    static juce::String json (int which) { return which == 1 ? R"("say \"hi\" \\ ok")" : R"("b")"; }
};

template <>
struct Samples<stored::Int32>
{
    static juce::int32 value (int which) { return which == 1 ? -123456 : 2147483647; }
    static juce::String json (int which) { return which == 1 ? "-123456" : "2147483647"; }
};

template <>
struct Samples<stored::Byte>
{
    static juce::uint8 value (int which) { return which == 1 ? 201 : 1; }
    static juce::String json (int which) { return which == 1 ? "201" : "1"; }
};

template <>
struct Samples<stored::Index32>
{
    static juce::int64 value (int which) { return which == 1 ? -3 : 2; }
    static juce::String json (int which) { return which == 1 ? "-3" : "2"; }
};

template <>
struct Samples<stored::Fraction>
{
    static double value (int which) { return which == 1 ? 0.375 : 0.5; }
    static juce::String json (int which) { return which == 1 ? "0.375" : "0.5"; }
};

template <>
struct Samples<stored::Flag>
{
    // A flag has one value besides its default.
    static bool value (int) { return true; }
    static juce::String json (int) { return "true"; }
};

template <>
struct Samples<stored::Counter>
{
    static juce::int32 value (int which) { return which == 1 ? 77 : 5; }
    static juce::String json (int which) { return which == 1 ? "77" : "5"; }
};

template <>
struct Samples<stored::Utf8>
{
    static std::string value (int which) { return which == 1 ? "c0ffee-1" : "0a1b-2c-43d-a4e-5f60718293a4"; }
    static juce::String json (int which) { return which == 1 ? R"("c0ffee-1")" : R"("0a1b-2c-43d-a4e-5f60718293a4")"; }
};

struct Case
{
    std::string name, key;
    bool addsUp = false; // a count, which the merge adds up
    std::function<void (State&, int which)> set;
    // Whether the state holds sample 1 or 2, or (0) the list's default; the sum of both samples (3)
    // for a count.
    std::function<bool (const State&, int which)> holds;
    std::function<juce::String (int which)> json;
};

template <typename Kind, typename Member>
Case makeCase (const char* name, const char* key, Member State::*member, typename Kind::Value fallback)
{
    static_assert (std::is_same_v<Member, typename Kind::Member>);
    using Value = typename Kind::Value;

    Case c;
    c.name = name;
    c.key = key;
    c.addsUp = std::is_same_v<Kind, stored::Counter>;
    c.set = [member] (State& state, int which) { state.*member = Samples<Kind>::value (which); };
    c.holds = [member, fallback] (const State& state, int which)
    {
        const Value held = state.*member;

        if (which == 0)
            return held == fallback;
        if constexpr (std::is_same_v<Kind, stored::Counter>)
            if (which == 3)
                return held == Samples<Kind>::value (1) + Samples<Kind>::value (2);
        return held == Samples<Kind>::value (which);
    };
    c.json = [] (int which) { return Samples<Kind>::json (which); };

    // A sample equal to the default would prove nothing.
    EXPECT_FALSE (Samples<Kind>::value (1) == fallback) << name;
    EXPECT_FALSE (Samples<Kind>::value (2) == fallback) << name;
    return c;
}

std::vector<Case> everySetting()
{
#define VEXLO_SETTING_CASE(member, kind, name, initial, absent)                                                        \
    makeCase<stored::kind> (#member, name, &State::member, stored::kind::Value { initial }),
    return { VEXLO_STORED_SETTINGS (VEXLO_SETTING_CASE) };
#undef VEXLO_SETTING_CASE
}

// The value of `key` in data.json as juce's writer lays it out, or "missing".
juce::String valueInFile (const juce::File& file, const std::string& key)
{
    const auto json = juce::JSON::parse (file);
    const auto name = juce::Identifier (juce::String (key));
    return json.hasProperty (name) ? juce::JSON::toString (json[name], true) : juce::String ("missing");
}

// Every setting but `except` at the list's default.
void expectOthersAtDefaults (const std::vector<Case>& cases, const State& state, const std::string& except)
{
    for (const auto& other : cases)
    {
        if (other.name != except)
        {
            EXPECT_TRUE (other.holds (state, 0)) << other.name << " changed with " << except;
        }
    }
}
} // namespace

using StoredSettingsTest = StateFixture;

TEST_F (StoredSettingsTest, EachSettingIsWrittenUnderItsKeyAndReadBack)
{
    const auto cases = everySetting();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        dataFile().deleteFile();

        const auto state = makeState();
        expectOthersAtDefaults (cases, *state, {});
        c.set (*state, 1);
        state->save();

        EXPECT_EQ (valueInFile (dataFile(), c.key), c.json (1));

        const auto loaded = loadState();
        EXPECT_TRUE (c.holds (*loaded, 1));
        expectOthersAtDefaults (cases, *loaded, c.name);
    }
}

// Process B changes the setting and saves; A, which changed nothing, saves after it: B's value
// stays. Then A changes it: A's value is written (a count adds A's count to B's), while B's change
// never reaches A's memory (it shows in A after a restart).
TEST_F (StoredSettingsTest, EachSettingKeepsEachProcesssChangeThroughAMerge)
{
    const auto cases = everySetting();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        dataFile().deleteFile();
        makeState()->save();

        const auto a = loadState();
        const auto b = loadState();

        c.set (*b, 1);
        b->save();
        a->save(); // A changed nothing

        EXPECT_EQ (valueInFile (dataFile(), c.key), c.json (1)) << "B's change is kept";
        EXPECT_TRUE (c.holds (*loadState(), 1));
        EXPECT_TRUE (c.holds (*a, 0)) << "not copied into A's memory";

        c.set (*a, 2);
        a->save();

        const auto restarted = loadState();
        EXPECT_TRUE (c.holds (*restarted, c.addsUp ? 3 : 2)) << "A's change, or both counts";
        expectOthersAtDefaults (cases, *restarted, c.name);
    }
}
