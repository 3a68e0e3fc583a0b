#pragma once

// The stand-in chord and account services (stand_in_services.py) as a child process on 127.0.0.1,
// with its control endpoints: make it misbehave, add accounts, read back what it received.
// Use from the message thread of a test; every call blocks until the stand-in has answered.

#include <JuceHeader.h>

#include "support/Pump.h"

#include <functional>
#include <memory>

#ifndef VEXLO_TEST_SUPPORT_DIR
#error "the test runner defines VEXLO_TEST_SUPPORT_DIR"
#endif
#ifndef VEXLO_PYTHON
#define VEXLO_PYTHON "/usr/bin/python3"
#endif

namespace vexlo::test
{
class StandInServices
{
public:
    StandInServices()
    {
        const auto script = juce::File (VEXLO_TEST_SUPPORT_DIR).getChildFile ("stand_in_services.py");
        juce::StringArray args { VEXLO_PYTHON, script.getFullPathName(), "--exit-with-parent" };
        if (!process.start (args, juce::ChildProcess::wantStdOut))
            return;

        // The first line is "port N".
        juce::String line;
        char c = 0;
        while (line.length() < 64 && process.readProcessOutput (&c, 1) == 1 && c != '\n')
            line += c;
        if (line.startsWith ("port "))
            port = line.fromFirstOccurrenceOf ("port ", false, false).getIntValue();
    }

    ~StandInServices()
    {
        if (process.isRunning())
        {
            release();
            process.kill();
        }
    }

    bool isRunning() const { return port > 0; }
    juce::String address() const { return "http://127.0.0.1:" + juce::String (port); }
    juce::String chordServiceUrl() const { return address() + "/api"; }

    // A control call; the stand-in's JSON answer (void when it did not answer). Spoken over a plain
    // socket, so that control calls cost no more than the loopback round trip.
    juce::var control (const juce::String& what, const juce::var& body = juce::var())
    {
        const bool isPost = !body.isVoid() || what == "reset" || what == "release";
        const auto payload =
            isPost ? juce::JSON::toString (body.isVoid() ? juce::var (new juce::DynamicObject()) : body, true)
                   : juce::String();
        const auto request =
            juce::String (isPost ? "POST" : "GET") + " /_control/" + what + " HTTP/1.0\r\n" +
            "Content-Type: application/json\r\nContent-Length: " + juce::String ((int) payload.getNumBytesAsUTF8()) +
            "\r\n\r\n" + payload;

        juce::StreamingSocket socket;
        if (!socket.connect ("127.0.0.1", port, 5000))
            return {};
        socket.write (request.toRawUTF8(), (int) request.getNumBytesAsUTF8());

        juce::MemoryOutputStream reply;
        char buffer[8192];
        for (;;)
        {
            if (socket.waitUntilReady (true, 10000) != 1)
                break;
            const auto got = socket.read (buffer, (int) sizeof (buffer), false);
            if (got <= 0)
                break;
            reply.write (buffer, (size_t) got);
        }
        return juce::JSON::parse (reply.toString().fromFirstOccurrenceOf ("\r\n\r\n", false, false));
    }

    void reset() { control ("reset"); }

    // A port on 127.0.0.1 that accepts connections and never says a word.
    int silentPort() { return (int) control ("silent")["port"]; }
    void release() { control ("release"); }

    // Makes the next matching request(s) misbehave: {"path", "mode", "status", "body", "delay", ...}.
    void misbehave (const juce::String& path, const juce::String& mode,
                    std::function<void (juce::DynamicObject&)> more = {})
    {
        auto* rule = new juce::DynamicObject();
        juce::var json (rule);
        rule->setProperty ("path", path);
        rule->setProperty ("mode", mode);
        if (more)
            more (*rule);
        control ("misbehave", json);
    }

    // Adds an account and gives its token.
    juce::String addAccount (const juce::String& email, int credits, bool verified = true)
    {
        auto* account = new juce::DynamicObject();
        juce::var json (account);
        account->setProperty ("email", email);
        account->setProperty ("password", "secret");
        account->setProperty ("token", "token-" + email);
        account->setProperty ("credits", credits);
        account->setProperty ("verified", verified);
        return control ("accounts", json)["token"].toString();
    }

    int creditsOf (const juce::String& email)
    {
        const auto reply = control ("accounts");
        if (auto* accounts = reply["accounts"].getArray())
            for (const auto& account : *accounts)
                if (account["email"].toString() == email)
                    return (int) account["credits"];
        return -1;
    }

    // Every request received since the last reset: {"method", "path", "headers": [[name, value]...], "body"}.
    juce::Array<juce::var> requests()
    {
        const auto reply = control ("requests");
        if (auto* list = reply["requests"].getArray())
            return *list;
        return {};
    }

private:
    juce::ChildProcess process;
    int port = 0;
};

// The value of a header of a request from StandInServices::requests(), by name in any case; empty
// when the request had none.
inline juce::String headerOf (const juce::var& request, const juce::String& name)
{
    if (auto* headers = request["headers"].getArray())
        for (const auto& h : *headers)
            if (h[0].toString().equalsIgnoreCase (name))
                return h[1].toString();
    return {};
}

} // namespace vexlo::test
