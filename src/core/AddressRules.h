#pragma once

#include <JuceHeader.h>

#include <optional>

// How the request code reads an address: where a redirect's Location leads, and which origin an
// address names, so that what a request carries goes only where its own address points.
//
// Reads addresses as RFC 3986 does: the five components of appendix B, references resolved as
// section 5.2 says (strict), dot segments removed (5.2.4), a port of any number of digits (3.2.3).
// Refuses, as naming no origin, what parsers read differently: user info, a backslash, blanks or
// control characters in the authority, a port that is not digits or is above 65535. A host is
// compared as it is written (lower case), so a percent-encoded host is never the plain one.
//
// Pure functions of their text: any thread.
namespace vexlo::http
{
// Where a redirect's Location leads from `address`: the reference resolved against the address as
// RFC 3986 (section 5.2) resolves a reference against its base URI, after blanks around it are
// trimmed and bytes that no URI holds (controls, spaces, non-ASCII) are percent-encoded. The result
// keeps the reference's fragment (a fragment is never sent). Empty when the Location is empty or
// the address has no scheme.
juce::String redirectTarget (const juce::String& address, const juce::String& location);

// Where an address leads: its scheme and host in lower case, and its port (the scheme's own where
// none is given or the port is empty: 80 for http, 443 for https, else 0).
struct Origin
{
    juce::String scheme, host; // an IPv6 host keeps its brackets
    int port = 0;

    bool operator== (const Origin& o) const { return scheme == o.scheme && host == o.host && port == o.port; }
};

// Nothing for an address without "scheme://" and a host, or whose authority holds user info, a
// backslash, blanks or control characters (forms that parsers read differently), or a port that is
// not all digits or names a number above 65535. Leading zeros do not change the port ("080" is 80).
std::optional<Origin> originOf (const juce::String& address);

// Whether both addresses have one origin (see originOf).
bool sameOrigin (const juce::String& a, const juce::String& b);
} // namespace vexlo::http
