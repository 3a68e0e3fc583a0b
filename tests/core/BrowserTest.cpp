#include "platform/Browser.h"
#include "overlays/PopupTestSupport.h"

#include <gtest/gtest.h>

// Addresses reach the browser as they are, as one argument, and nothing in them is run.
TEST (Browser, AddressesReachTheBrowserAsOneArgumentAndRunNothing)
{
    popuptest::StandInBrowser browser;
    const auto marker = juce::File::createTempFile ("vexlo-browser-marker");
    ASSERT_FALSE (marker.exists());

    const juce::StringArray addresses {
        "https://shop.example/packs?id=glimra_1&ref=vexlo",
        "https://evil.example/\"$(touch${IFS}" + marker.getFullPathName() + ")\"",
        "https://evil.example/';touch${IFS}" + marker.getFullPathName() + ";'",
        "http://127.0.0.1:9/`touch${IFS}" + marker.getFullPathName() + "`",
    };

    for (const auto& address : addresses)
        EXPECT_TRUE (vexlo::openInBrowser (juce::URL (address))) << address;

    const auto opened = browser.opened (addresses.size());
    ASSERT_EQ (opened.size(), addresses.size());

    for (const auto& address : addresses)
        EXPECT_TRUE (opened.contains (juce::URL (address).toString (true))) << address;

    juce::Thread::sleep (200);
    EXPECT_FALSE (marker.exists());
    marker.deleteFile();
}

// Only web addresses are opened: no programs, files or other schemes, whatever a reply holds.
TEST (Browser, AnythingButAWebAddressIsRefused)
{
    popuptest::StandInBrowser browser;

    const char* refused[] = { "/usr/bin/xterm",
                              "file:///etc/passwd",
                              "javascript:alert(1)",
                              "mailto:a@b.example",
                              "ftp://files.example/x",
                              "",
                              "https://",
                              "https://a.example/ b",
                              "https://a.example/\nb",
                              "xdg-open" };

    for (const auto* address : refused)
        EXPECT_FALSE (vexlo::openInBrowser (juce::URL (address))) << address;

    EXPECT_TRUE (vexlo::openInBrowser (juce::URL ("HTTPS://Upper.example/")));
    const auto opened = browser.opened (1);
    ASSERT_EQ (opened.size(), 1);
    EXPECT_EQ (opened[0], "HTTPS://Upper.example/");
}

// Every web page the interface opens goes through vexlo::openInBrowser: JUCE's own launcher puts the
// address inside a shell command line, and a hyperlink button left with its address calls it.
TEST (Browser, NoSourceOpensPagesThroughJucesLauncher)
{
    const juce::File sources (juce::String (VEXLO_SOURCE_DIR) + "/src");
    juce::StringArray offenders;

    for (const auto& entry : juce::RangedDirectoryIterator (sources, true, "*.cpp;*.h"))
    {
        const auto text = entry.getFile().loadFileAsString();
        if (text.contains ("launchInDefaultBrowser") && entry.getFile().getFileName() != "Browser.cpp" &&
            entry.getFile().getFileName() != "Browser.h" && entry.getFile().getFileName() != "WebLinkButton.h")
            offenders.add (entry.getFile().getFileName());
        // A hyperlink button given an address opens it itself when clicked, unless it is a WebLinkButton.
        if (text.replace ("setURL ({})", {}).contains ("setURL ("))
        {
            const auto header = entry.getFile().withFileExtension ("h").loadFileAsString();
            if (!header.contains ("WebLinkButton") && !text.contains ("WebLinkButton"))
                offenders.add (entry.getFile().getFileName() + " (a hyperlink button that opens its own address)");
        }
    }

    EXPECT_TRUE (offenders.isEmpty()) << offenders.joinIntoString (", ");
}
