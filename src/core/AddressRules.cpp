#include "core/AddressRules.h"

namespace vexlo::http
{
namespace
{
// A URI reference in its five components (RFC 3986, appendix B); an absent component is not an
// empty one ("http://a?" has an empty query, "http://a" none).
struct Reference
{
    std::optional<juce::String> scheme, authority;
    juce::String path;
    std::optional<juce::String> query, fragment;
};

bool isSchemeName (const juce::String& text)
{
    return text.isNotEmpty() && juce::CharacterFunctions::isLetter (text[0]) &&
           text.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.");
}

Reference parseReference (const juce::String& text)
{
    Reference reference;
    auto rest = text;

    // A scheme is what comes before the first ':' ahead of any '/', '?' or '#', if it is a scheme's
    // name; otherwise the colon belongs to the path.
    const auto colon = rest.indexOfChar (':');
    const auto delimiter = rest.indexOfAnyOf ("/?#");
    if (colon > 0 && (delimiter < 0 || colon < delimiter) && isSchemeName (rest.substring (0, colon)))
    {
        reference.scheme = rest.substring (0, colon);
        rest = rest.substring (colon + 1);
    }

    if (const auto hash = rest.indexOfChar ('#'); hash >= 0)
    {
        reference.fragment = rest.substring (hash + 1);
        rest = rest.substring (0, hash);
    }

    if (const auto question = rest.indexOfChar ('?'); question >= 0)
    {
        reference.query = rest.substring (question + 1);
        rest = rest.substring (0, question);
    }

    if (rest.startsWith ("//"))
    {
        const auto end = rest.indexOfChar (2, '/');
        reference.authority = end < 0 ? rest.substring (2) : rest.substring (2, end);
        rest = end < 0 ? juce::String() : rest.substring (end);
    }

    reference.path = rest;
    return reference;
}

// RFC 3986, 5.2.4.
juce::String removeDotSegments (juce::String input)
{
    juce::String output;

    while (input.isNotEmpty())
    {
        if (input.startsWith ("../"))
            input = input.substring (3);
        else if (input.startsWith ("./"))
            input = input.substring (2);
        else if (input.startsWith ("/./"))
            input = input.substring (2);
        else if (input == "/.")
            input = "/";
        else if (input.startsWith ("/../") || input == "/..")
        {
            input = "/" + input.substring (input == "/.." ? 3 : 4);
            output = output.substring (0, juce::jmax (0, output.lastIndexOfChar ('/')));
        }
        else if (input == "." || input == "..")
            input = {};
        else
        {
            // The first segment, with its leading '/', moves to the output.
            const auto end = input.indexOfChar (1, '/');
            output << (end < 0 ? input : input.substring (0, end));
            input = end < 0 ? juce::String() : input.substring (end);
        }
    }
    return output;
}

// RFC 3986, 5.3.
juce::String recompose (const Reference& r)
{
    juce::String text;
    if (r.scheme.has_value())
        text << *r.scheme << ":";
    if (r.authority.has_value())
        text << "//" << *r.authority;
    text << r.path;
    if (r.query.has_value())
        text << "?" << *r.query;
    if (r.fragment.has_value())
        text << "#" << *r.fragment;
    return text;
}

// What no URI holds, as curl sends it on: percent-encoded UTF-8.
juce::String encodeOutsideBytes (const juce::String& text)
{
    juce::String encoded;
    for (const auto* p = text.toRawUTF8(); *p != 0; ++p)
    {
        const auto byte = (unsigned char) *p;
        if (byte <= 0x20 || byte >= 0x7f)
            encoded << "%" << juce::String::toHexString ((int) byte).paddedLeft ('0', 2).toUpperCase();
        else
            encoded << juce::String::charToString ((juce::juce_wchar) byte);
    }
    return encoded;
}

// RFC 3986, 3.2.3: a port is digits, as many as written; empty means the scheme's own (-1 here).
// Nothing when it is not digits or names a number no port has.
std::optional<int> portNumber (const juce::String& digits)
{
    if (digits.isEmpty())
        return -1;
    if (!digits.containsOnly ("0123456789"))
        return std::nullopt;

    const auto significant = digits.trimCharactersAtStart ("0");
    if (significant.length() > 5 || significant.getIntValue() > 65535)
        return std::nullopt;
    return significant.getIntValue();
}
} // namespace

std::optional<Origin> originOf (const juce::String& address)
{
    const auto reference = parseReference (address);
    if (!reference.scheme.has_value() || !reference.authority.has_value() || reference.authority->isEmpty())
        return std::nullopt;

    const auto& authority = *reference.authority;

    // Forms that parsers read differently (user info, a backslash, blanks) belong to no origin.
    for (auto p = authority.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c <= 0x20 || c == 0x7f || c == '@' || c == '\\')
            return std::nullopt;
    }

    Origin origin;
    origin.scheme = reference.scheme->toLowerCase();
    auto host = authority;
    juce::String afterHost; // ":port", ":" or nothing
    if (host.startsWithChar ('['))
    {
        afterHost = host.fromFirstOccurrenceOf ("]", false, false);
        host = host.upToFirstOccurrenceOf ("]", true, false);
    }
    else if (host.containsChar (':'))
    {
        afterHost = host.fromFirstOccurrenceOf (":", true, false);
        host = host.upToFirstOccurrenceOf (":", false, false);
    }

    if (afterHost.isNotEmpty() && !afterHost.startsWithChar (':'))
        return std::nullopt;

    const auto port = portNumber (afterHost.substring (1));
    if (!port.has_value())
        return std::nullopt;

    origin.host = host.toLowerCase();
    origin.port = *port;
    if (*port < 0)
        origin.port = origin.scheme == "https" ? 443 : origin.scheme == "http" ? 80 : 0;
    return origin;
}

juce::String redirectTarget (const juce::String& address, const juce::String& location)
{
    const auto trimmed = location.trim();
    if (trimmed.isEmpty())
        return {};

    const auto base = parseReference (address);
    if (!base.scheme.has_value())
        return {};

    // RFC 3986, 5.2.2 (strict: a reference with a scheme stands on its own).
    const auto r = parseReference (encodeOutsideBytes (trimmed));
    Reference t;

    if (r.scheme.has_value())
    {
        t = r;
        t.path = removeDotSegments (r.path);
    }
    else
    {
        if (r.authority.has_value())
        {
            t.authority = r.authority;
            t.path = removeDotSegments (r.path);
            t.query = r.query;
        }
        else
        {
            if (r.path.isEmpty())
            {
                t.path = base.path;
                t.query = r.query.has_value() ? r.query : base.query;
            }
            else
            {
                if (r.path.startsWithChar ('/'))
                {
                    t.path = removeDotSegments (r.path);
                }
                else
                {
                    // 5.2.3: the reference's path replaces the base path's last segment.
                    const auto merged = base.authority.has_value() && base.path.isEmpty()
                                            ? "/" + r.path
                                            : base.path.upToLastOccurrenceOf ("/", true, false) + r.path;
                    t.path = removeDotSegments (merged);
                }
                t.query = r.query;
            }
            t.authority = base.authority;
        }
        t.scheme = base.scheme;
    }
    t.fragment = r.fragment;
    return recompose (t);
}

bool sameOrigin (const juce::String& a, const juce::String& b)
{
    const auto first = originOf (a), second = originOf (b);
    return first.has_value() && second.has_value() && *first == *second;
}

} // namespace vexlo::http
