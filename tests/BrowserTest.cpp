#include "platform/Browser.h"
#include "overlays/PopupTestSupport.h"

#include <gtest/gtest.h>

// Addresses reach the browser as they are, as one argument, and nothing in them is run.
TEST (Browser, AddressesReachTheBrowserAsOneArgumentAndRunNothing)
{
    popuptest::StandInBrowser browser;
    // The marker file does not exist yet; it appears only if one of the embedded touch commands is
    // run.
    const auto marker = juce::File::createTempFile ("vexlo-browser-marker");
    ASSERT_FALSE (marker.exists());

    const juce::StringArray addresses {
        "https://shop.example/packs?id=glimra_1&ref=vexlo",
        "https://evil.example/\"$(touch " + marker.getFullPathName() + ")\"",
        "https://evil.example/';touch${IFS}" + marker.getFullPathName() + ";'",
        "http://127.0.0.1:9/`touch " + marker.getFullPathName() + "`",
    };

    for (const auto& address : addresses)
        EXPECT_TRUE (vexlo::openInBrowser (juce::URL (address))) << address;

    const auto opened = browser.opened (addresses.size());
    ASSERT_EQ (opened.size(), addresses.size());

    for (const auto& address : addresses)
        EXPECT_TRUE (opened.contains (juce::URL (address).toString (true))) << address;

    // Gives any command started in the background time to create the marker before the check.
    juce::Thread::sleep (200);
    EXPECT_FALSE (marker.exists());
    marker.deleteFile();
}

// Only web addresses are opened: no programs, files or other schemes, whatever a reply holds.
TEST (Browser, AnythingButAWebAddressIsRefused)
{
    popuptest::StandInBrowser browser;

    const char* refused[] = { "/usr/bin/xterm", "file:///etc/passwd", "javascript:alert(1)", "mailto:a@b.example",
                              "ftp://files.example/x", "", "https://", "https://a.example/ b",
                              "https://a.example/\nb", "xdg-open" };

    for (const auto* address : refused)
        EXPECT_FALSE (vexlo::openInBrowser (juce::URL (address))) << address;

    // An upper-case scheme is still a web address and is passed on exactly as written.
    EXPECT_TRUE (vexlo::openInBrowser (juce::URL ("HTTPS://Upper.example/")));
    const auto opened = browser.opened (1);
    ASSERT_EQ (opened.size(), 1);
    EXPECT_EQ (opened[0], "HTTPS://Upper.example/");
}
