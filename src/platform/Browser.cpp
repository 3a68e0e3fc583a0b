#include "platform/Browser.h"

#if JUCE_LINUX || JUCE_BSD
#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>
extern char** environ;
#endif

namespace vexlo
{

bool isBrowsableAddress (const juce::String& address)
{
    const auto scheme = address.upToFirstOccurrenceOf (":", false, false).toLowerCase();

    if (scheme != "http" && scheme != "https")
        return false;

    if (!address.substring (scheme.length()).startsWith ("://") || address.length() <= scheme.length() + 3)
        return false;

    for (auto p = address.getCharPointer(); !p.isEmpty(); ++p)
        if (*p <= 0x20 || *p == 0x7f)
            return false;

    return true;
}

bool openInBrowser (const juce::URL& url)
{
    const auto address = url.toString (true);

    if (!isBrowsableAddress (address))
        return false;

#if JUCE_LINUX || JUCE_BSD
    // The script is fixed; the address is its first positional argument. The opener runs in the
    // background, so the short-lived shell can be reaped at once and no zombie is left behind.
    const char* script = "(xdg-open \"$1\" || x-www-browser \"$1\") >/dev/null 2>&1 </dev/null &";
    const auto utf8 = address.toStdString();
    char* const argv[] = { const_cast<char*> ("sh"),         const_cast<char*> ("-c"),
                           const_cast<char*> (script),       const_cast<char*> ("vexlo-open"),
                           const_cast<char*> (utf8.c_str()), nullptr };

    pid_t pid = 0;

    if (posix_spawn (&pid, "/bin/sh", nullptr, nullptr, argv, environ) != 0)
        return false;

    int status = 0;

    while (waitpid (pid, &status, 0) < 0 && errno == EINTR)
    {
    }

    return WIFEXITED (status) && WEXITSTATUS (status) == 0;
#else
    return url.launchInDefaultBrowser();
#endif
}

} // namespace vexlo
