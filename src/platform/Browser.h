#pragma once

#include <JuceHeader.h>

namespace vexlo
{

/** Opens a web page in the user's default browser.

    Only http and https addresses are opened; anything else (a file path, a program, another
    scheme) is refused, because some addresses come from the chord service's replies. On Linux
    the address reaches xdg-open as one argument of its own and is never part of a shell command
    line, so quotes, `$(...)` or backticks in it cannot run anything.

    Threads: message thread (or any thread but the audio thread); returns once the opener has been
    started, without waiting for the browser.
*/
bool openInBrowser (const juce::URL& url);

/** True when `address` is an http or https address without control characters or spaces. */
bool isBrowsableAddress (const juce::String& address);

} // namespace vexlo
