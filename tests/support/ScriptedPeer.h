#pragma once

// One process of several sharing data.json (and, where the test gives it a bus, the keyring): the
// child of tests/support/StateChild.cpp in its scripted mode, driven line by line through pipes.
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vexlo::testing
{
class Peer final
{
public:
    // Without a session bus: the child's credential store is unreachable.
    Peer (const juce::File& configHome, bool inBackground)
        : Peer (configHome, inBackground, { "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus" })
    {
    }

    // `environment` and `wrapper` as runChildProcess takes them: arguments of env(1), then a
    // command the child runs under (tests/support/with-keyring for a keyring of its own).
    Peer (const juce::File& configHome, bool inBackground, const std::vector<std::string>& environment,
          const std::vector<std::string>& wrapper = {})
    {
        std::signal (SIGPIPE, SIG_IGN); // a write to a child that died fails instead

        int toChildPipe[2], fromChildPipe[2];
        EXPECT_EQ (::pipe2 (toChildPipe, O_CLOEXEC), 0);
        EXPECT_EQ (::pipe2 (fromChildPipe, O_CLOEXEC), 0);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_adddup2 (&actions, toChildPipe[0], 0);
        posix_spawn_file_actions_adddup2 (&actions, fromChildPipe[1], 1);

        std::vector<std::string> args { "/usr/bin/env" };
        args.insert (args.end(), environment.begin(), environment.end()); // its -u options come first
        args.push_back ("XDG_CONFIG_HOME=" + configHome.getFullPathName().toStdString());
        args.insert (args.end(), wrapper.begin(), wrapper.end());
        args.insert (args.end(), { VEXLO_STATE_CHILD, "scripted", inBackground ? "background" : "foreground" });
        std::vector<char*> argv;
        for (auto& arg : args)
            argv.push_back (arg.data());
        argv.push_back (nullptr);

        EXPECT_EQ (::posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy (&actions);

        ::close (toChildPipe[0]);
        ::close (fromChildPipe[1]);
        toChild = toChildPipe[1];
        fromChild = fromChildPipe[0];
        // A wrapper's own processes (a keyring daemon, its bus) end only when it sees the child end.
        endsByItself = !wrapper.empty();
        started = readLine() == "ready=1";
        EXPECT_TRUE (started) << "the child did not load";
    }

    ~Peer()
    {
        if (endsByItself && pid > 0)
            endWithin (10000);
        kill();
        if (toChild >= 0)
            ::close (toChild);
        ::close (fromChild);
    }

    bool started = false;

    // Sends one command and gives its answer ("" when the child gave none in time).
    std::string ask (const std::string& command, int timeoutMs = 60000)
    {
        send (command);
        return readLine (timeoutMs);
    }

    void send (const std::string& command)
    {
        const auto line = command + "\n";
        EXPECT_EQ (::write (toChild, line.data(), line.size()), (ssize_t) line.size()) << command;
    }

    std::string readLine (int timeoutMs = 60000)
    {
        const auto giveUp = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        for (;;)
        {
            if (const auto end = buffered.find ('\n'); end != std::string::npos)
            {
                auto line = buffered.substr (0, end);
                buffered.erase (0, end + 1);
                return line;
            }

            const auto now = juce::Time::getMillisecondCounter();
            if (now >= giveUp)
                return {};

            pollfd readable { fromChild, POLLIN, 0 };
            if (::poll (&readable, 1, (int) (giveUp - now)) <= 0)
                return {};

            char bytes[4096];
            const auto got = ::read (fromChild, bytes, sizeof (bytes));
            if (got <= 0)
                return {};
            buffered.append (bytes, (size_t) got);
        }
    }

    // Saves until a save has been written (another process may hold the lock for a while).
    void saveAll()
    {
        for (int attempt = 0; attempt < 20; ++attempt)
        {
            ASSERT_EQ (ask ("save"), "ok=saved");
            if (ask ("wait") == "ok dirty=0")
                return;
        }
        FAIL() << "never written";
    }

    void kill()
    {
        if (pid <= 0)
            return;
        ::kill (pid, SIGKILL);
        ::waitpid (pid, nullptr, 0);
        pid = -1;
    }

    bool quit()
    {
        send ("quit");
        int status = 0;
        const auto done = ::waitpid (pid, &status, 0) == pid && WIFEXITED (status) && WEXITSTATUS (status) == 0;
        pid = -1;
        return done;
    }

private:
    // Closes the child's input (the scripted child then returns) and waits for it to end.
    void endWithin (int timeoutMs)
    {
        ::close (toChild);
        toChild = -1;

        for (const auto giveUp = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
             juce::Time::getMillisecondCounter() < giveUp; juce::Thread::sleep (20))
        {
            if (::waitpid (pid, nullptr, WNOHANG) == pid)
            {
                pid = -1;
                return;
            }
        }
    }

    bool endsByItself = false;
    pid_t pid = -1;
    int toChild = -1, fromChild = -1;
    std::string buffered;

    JUCE_DECLARE_NON_COPYABLE (Peer)
};
} // namespace vexlo::testing
