#pragma once

// Whether a skipped test fails the run. scripts/test (and so CI) and the ctest entries set
// VEXLO_SKIP_IS_FAILURE=1: there the private keyring and the display are part of the run, and a
// test that skips for want of them checked nothing. A developer running the runner by hand leaves it
// unset and may skip. tests/TestMain.cpp turns each skip into a failure under it; the tests that
// check the keyring only when there is one ask keyringIsChecked().

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace vexlo::testing
{
inline bool skipIsFailure()
{
    const char* flag = std::getenv ("VEXLO_SKIP_IS_FAILURE");
    return flag != nullptr && std::string (flag) == "1";
}

// The private keyring's Secret Service that tests/support/with-keyring started, when it did.
inline bool secretServiceAvailable()
{
    const char* flag = std::getenv ("VEXLO_SECRET_SERVICE");
    return flag != nullptr && std::string (flag) == "1";
}

// For the checks of what lands in the keyring, made only when there is one: false without the
// keyring, and then, where skips fail the run, the calling test fails too.
inline bool keyringIsChecked()
{
    if (secretServiceAvailable())
        return true;

    if (skipIsFailure())
        ADD_FAILURE() << "no private keyring, so what lands in it goes unchecked: run under "
                         "tests/support/with-keyring (VEXLO_SKIP_IS_FAILURE=1 requires it)";
    return false;
}
} // namespace vexlo::testing
