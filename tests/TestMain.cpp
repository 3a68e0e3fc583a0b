#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "support/SkipRule.h"

#include <cstdlib>

namespace
{
// Under VEXLO_SKIP_IS_FAILURE=1 (scripts/test, the ctest entries) every skipped test fails, naming
// its skip's message, so a keyring that did not start or a window that got no focus cannot pass as
// checked.
class SkipsFail final : public ::testing::EmptyTestEventListener
{
    // Called before the result printer's OnTestEnd (gtest calls OnTestEnd in reverse order), while
    // the test is still the current one, so the failure is the test's own and is printed as such.
    void OnTestEnd (const ::testing::TestInfo& test) override
    {
        const auto& result = *test.result();
        if (!result.Skipped())
            return;

        for (int i = 0; i < result.total_part_count(); ++i)
        {
            const auto& part = result.GetTestPartResult (i);
            if (!part.skipped())
                continue;

            ADD_FAILURE_AT (part.file_name() != nullptr ? part.file_name() : "unknown", part.line_number())
                << test.test_suite_name() << "." << test.name()
                << " skipped, and a skip fails this run (VEXLO_SKIP_IS_FAILURE=1): " << part.message();
        }
    }
};
} // namespace

int main (int argc, char** argv)
{
    // Never touch the user's own data.json: every run gets a private configuration folder,
    // unless the caller chose one.
    const auto configHome = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getNonexistentChildFile ("vexlo-tests-config", "", false);
    configHome.createDirectory();
    setenv ("XDG_CONFIG_HOME", configHome.getFullPathName().toRawUTF8(), 0);

    // Nor the developer's own keyring: outside the private keyring session that tests/support/
    // with-keyring starts, the credential store finds no session bus.
    const auto* secretService = std::getenv ("VEXLO_SECRET_SERVICE");
    if (secretService == nullptr || juce::String (secretService) != "1")
    {
        setenv ("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vexlo-no-bus", 1);
        setenv ("XDG_RUNTIME_DIR", configHome.getFullPathName().toRawUTF8(), 1);
    }

    int result = 0;
    {
        // One message manager for the whole run; tests that need posted callbacks pump it with
        // runDispatchLoopUntil. Component snapshots need no display.
        juce::ScopedJuceInitialiser_GUI juceInit;
        ::testing::InitGoogleTest (&argc, argv);
        if (vexlo::testing::skipIsFailure())
            ::testing::UnitTest::GetInstance()->listeners().Append (new SkipsFail());
        result = RUN_ALL_TESTS();
    }

    configHome.deleteRecursively();
    return result;
}
