// The processor loaded in a process of its own, as a host or its plug-in scanner loads it: what a
// first start stores and reports, the host's locale, and what a short-lived instance writes.
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "support/StandInServices.h"
#include "support/StateFixtures.h"

#include <memory>

using vexlo::test::headerOf;
using vexlo::test::StandInServices;
using vexlo::testing::ChildRun;
using vexlo::testing::installIdForm;
using vexlo::testing::keyringIsChecked;
using vexlo::testing::keyringItems;
using vexlo::testing::runChildProcess;
using vexlo::testing::StateFixture;

namespace
{
// A French locale of the test's own (LOCPATH), compiled once per run from Debian's locale sources,
// so that the check does not depend on which locales the machine has generated.
juce::File frenchLocaleFolder()
{
    static const auto folder = []
    {
        const auto made = juce::File::getSpecialLocation (juce::File::tempDirectory)
                              .getNonexistentChildFile ("vexlo-locales", "", false);
        made.createDirectory();
        juce::ChildProcess localedef;
        if (localedef.start (juce::StringArray { "/usr/bin/localedef", "-i", "fr_FR", "-f", "UTF-8",
                                                 made.getChildFile ("fr_FR.UTF-8").getFullPathName() }))
            localedef.waitForProcessToFinish (120000);
        return made;
    }();
    return folder;
}

class PluginProcess : public StateFixture
{
protected:
    static void SetUpTestSuite() { services = std::make_unique<StandInServices>(); }
    static void TearDownTestSuite() { services.reset(); }

    void SetUp() override
    {
        ASSERT_TRUE (services->isRunning());
        services->reset();
        runtime.createDirectory();
    }

    // A clean environment: no locale variable but those given, no session bus (the credential
    // store refuses at once), no display.
    ChildRun runChild (const juce::String& mode, const juce::StringArray& more = {})
    {
        juce::StringArray environment { "-i",
                                        "PATH=/usr/bin:/bin",
                                        "HOME=" + configHome.getFullPathName(),
                                        "XDG_CONFIG_HOME=" + configHome.getFullPathName(),
                                        "XDG_RUNTIME_DIR=" + runtime.getFullPathName(),
                                        "VEXLO_CHORD_SERVICE_URL=" + services->chordServiceUrl() };
        environment.addArray (more);
        return runChildProcess (VEXLO_PLUGIN_CHILD, environment, mode);
    }

    juce::var dataJson() const { return juce::JSON::parse (dataFile()); }

    const juce::File runtime = configHome.getChildFile ("runtime");
    // The private keyring's bus (tests/support/with-keyring), for the children that are to reach it.
    const juce::String sessionBus = juce::SystemStats::getEnvironmentVariable ("DBUS_SESSION_BUS_ADDRESS", {});
    static std::unique_ptr<StandInServices> services;
};

std::unique_ptr<StandInServices> PluginProcess::services;

// What the child's credential store keeps in the private keyring: the plug-in's own item.
juce::String pluginKeyringSecret()
{
    const auto items = keyringItems ("dorv-vexlo");
    return items.size() == 1 ? juce::String::fromUTF8 (items[0].secret.data(), (int) items[0].secret.size())
                             : "[" + juce::String ((int) items.size()) + " items]";
}

// The last usage report the stand-in received.
juce::var lastReport (StandInServices& services)
{
    juce::var report;
    for (const auto& request : services.requests())
        if (request["path"].toString() == "/api/telemetry")
            report = request;
    return report;
}
} // namespace

// JUCE 7.0.5 reads the user's language through setlocale (LC_ALL, "") and leaves the process in
// that locale: a host under fr_FR would then print 0,25. The plug-in reads the environment instead.
TEST_F (PluginProcess, FirstStartUnderAFrenchLocaleTakesFrenchAndLeavesTheHostLocaleAlone)
{
    const auto locales = frenchLocaleFolder();
    ASSERT_TRUE (locales.getChildFile ("fr_FR.UTF-8").isDirectory())
        << "localedef could not build fr_FR.UTF-8 (Debian package locales, see scripts/setup)";

    const auto token = services->addAccount ("locale@example.com", 5);
    writeDataFile ("{\"apiToken\": \"" + token + "\"}"); // signed in, no language chosen yet

    const auto run = runChild ("first-start", { "LANG=fr_FR.UTF-8", "LOCPATH=" + locales.getFullPathName() });

    ASSERT_TRUE (run.finished) << run.output;
    ASSERT_EQ (run.values["user-locale-available"], "1") << "the check needs a locale that could be switched to";
    EXPECT_EQ (run.values["lang"], "fr");
    EXPECT_EQ (run.values["replied"], "1") << run.output;
    EXPECT_EQ (run.values["locale-before"], "C");
    EXPECT_EQ (run.values["locale-after"], run.values["locale-before"]);
    EXPECT_EQ (run.values["quarter-before"], "0.25");
    EXPECT_EQ (run.values["quarter-after"], "0.25");

    EXPECT_EQ (dataJson()["lang"].toString(), "fr") << "a first start stores the system language";

    juce::var report;
    for (const auto& request : services->requests())
        if (request["path"].toString() == "/api/telemetry")
            report = juce::JSON::parse (request["body"].toString());

    ASSERT_TRUE (report.isObject());
    EXPECT_EQ (report["userLanguage"].toString(), "fr");
    EXPECT_EQ (report["userRegion"].toString(), "FR");
    EXPECT_EQ (report["vexloLanguage"].toString(), "fr");
}

// A host scans its plug-ins in a process of its own while the user works in another: an instance
// built and destroyed there must not write back the state it read over what was saved since.
TEST_F (PluginProcess, AnInstanceThatChangedNothingWritesNothing)
{
    {
        State state;
        state.lang = "de";
        state.installId = "0a1b-2c-43d-a4e-5f60718293a4";
        ChordBankResponse entry;
        entry.chords = std::make_shared<vexlo::ChordBank>();
        vexlo::Chord chord;
        chord.name = "C";
        chord.notes = { 60, 64, 67 };
        chord.numNotes = 3;
        entry.chords->addChord (chord, 60);
        state.chordBankHistory.push_back (entry);
        writeDataFile (state.toText());
    }

    const auto before = dataFileBytes();
    const auto writtenAt = juce::Time (2021, 0, 1, 12, 0);
    ASSERT_TRUE (dataFile().setLastModificationTime (writtenAt));

    for (const auto& lang : { "LANG=fr_FR.UTF-8", "LANG=de_DE.UTF-8" })
    {
        SCOPED_TRACE (lang);
        const auto run = runChild ("scan", { lang });
        ASSERT_TRUE (run.finished) << run.output;
        EXPECT_EQ (run.values["lang"], "de") << "the stored language wins over the system's";
        EXPECT_EQ (dataFileBytes(), before);
        EXPECT_EQ (dataFile().getLastModificationTime(), writtenAt);
        EXPECT_EQ (dataFile().getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
    }

    // A real change still reaches the file when the instance goes.
    const auto run = runChild ("play-chord", { "LANG=de_DE.UTF-8" });
    ASSERT_TRUE (run.finished) << run.output;
    EXPECT_EQ (run.values["dirty"], "1");
    EXPECT_NE (dataFile().getLastModificationTime(), writtenAt);
    EXPECT_EQ ((int) dataJson()["chordTriggerCount"], 1);
    EXPECT_EQ ((int) dataJson()["chordTriggerDeltaCount"], 1);
    EXPECT_EQ (dataJson()["lang"].toString(), "de");
    EXPECT_EQ (dataJson()["chordBankHistory"].size(), 1);
}

// A returning user's start, with the private keyring's bus: every start reports usage and is
// answered, and an answer that changes nothing (the same credits, no newer version, nothing counted)
// must not make the instance write data.json when it goes. What loading itself changed is saved all
// the same: a data.json of an older version carries the token (it moves into the keyring) and no
// install id (the one made at the first start must be the one every later start reports).
TEST_F (PluginProcess, AUsageReportAnswerThatChangesNothingWritesNothing)
{
    if (!keyringIsChecked())
        return;

    const vexlo::CredentialStore pluginStore;
    ASSERT_TRUE (pluginStore.write ({}));

    const auto token = services->addAccount ("unchanged@example.com", 5);
    {
        State state;
        state.lang = "de";
        state.credits = 5;
        auto json = juce::JSON::parse (state.toText());
        json.getDynamicObject()->removeProperty ("installId");
        json.getDynamicObject()->setProperty ("apiToken", token);
        writeDataFile (juce::JSON::toString (json));
    }

    const juce::StringArray withKeyring { "LANG=de_DE.UTF-8", "DBUS_SESSION_BUS_ADDRESS=" + sessionBus };
    services->control ("latest-version", juce::JSON::parse (R"({"latestVersion":"1.4.2"})"));

    // First start: the token leaves the file for the keyring, and the install id is kept.
    auto run = runChild ("first-start", withKeyring);
    ASSERT_TRUE (run.finished) << run.output;
    ASSERT_EQ (run.values["replied"], "1") << run.output;
    const auto installId = dataJson()["installId"].toString();
    EXPECT_TRUE (std::regex_match (installId.toStdString(), installIdForm)) << installId;
    EXPECT_FALSE (dataJson().hasProperty ("apiToken"));
    EXPECT_TRUE (filesContaining (token).isEmpty());
    EXPECT_EQ (pluginKeyringSecret(), token);
    auto report = lastReport (*services);
    EXPECT_EQ (headerOf (report, "X-Vexlo-InstallId"), installId);
    EXPECT_EQ (headerOf (report, "Authorization"), "Bearer " + token);

    // Second start: nothing to change, nothing written; the same install id, the keyring's token.
    const auto before = dataFileBytes();
    const auto writtenAt = juce::Time (2021, 0, 1, 12, 0);
    ASSERT_TRUE (dataFile().setLastModificationTime (writtenAt));

    run = runChild ("first-start", withKeyring);
    ASSERT_TRUE (run.finished) << run.output;
    ASSERT_EQ (run.values["replied"], "1") << run.output;
    EXPECT_EQ (dataFileBytes(), before);
    EXPECT_EQ (dataFile().getLastModificationTime(), writtenAt);
    report = lastReport (*services);
    EXPECT_EQ (headerOf (report, "X-Vexlo-InstallId"), installId);
    EXPECT_EQ (headerOf (report, "Authorization"), "Bearer " + token);

    // A newer version is a change: the notice is not to nag again, so it is saved.
    services->control ("latest-version", juce::JSON::parse (R"({"latestVersion":"1.5.0"})"));
    run = runChild ("first-start", withKeyring);
    ASSERT_TRUE (run.finished) << run.output;
    ASSERT_EQ (run.values["replied"], "1") << run.output;
    EXPECT_NE (dataFile().getLastModificationTime(), writtenAt);
    EXPECT_TRUE ((bool) dataJson()["updateHasNagged"]);
    EXPECT_EQ ((int) dataJson()["credits"], 5);
    EXPECT_EQ (dataJson()["lang"].toString(), "de");
    EXPECT_EQ (dataJson()["installId"].toString(), installId);

    EXPECT_TRUE (pluginStore.write ({}));
}

// Without a credential store the token stays in the file (or the user would be signed out for good),
// but the install id made at the first start is kept all the same.
TEST_F (PluginProcess, AnInstallIdMadeAtTheFirstStartIsKeptWithoutACredentialStore)
{
    const auto token = services->addAccount ("nostore@example.com", 5);
    writeDataFile ("{\"lang\": \"de\", \"credits\": 5, \"apiToken\": \"" + token + "\"}");

    juce::StringArray reported;
    for (int start = 0; start < 2; ++start)
    {
        SCOPED_TRACE (start);
        const auto run = runChild ("first-start", { "LANG=de_DE.UTF-8" });
        ASSERT_TRUE (run.finished) << run.output;
        ASSERT_EQ (run.values["replied"], "1") << run.output;
        EXPECT_EQ (dataJson()["apiToken"].toString(), token);
        EXPECT_EQ (dataJson()["installId"].toString(), headerOf (lastReport (*services), "X-Vexlo-InstallId"));
        reported.add (headerOf (lastReport (*services), "X-Vexlo-InstallId"));
    }

    EXPECT_TRUE (std::regex_match (reported[0].toStdString(), installIdForm)) << reported[0];
    EXPECT_EQ (reported[1], reported[0]);
}
