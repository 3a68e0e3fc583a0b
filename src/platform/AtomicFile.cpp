#include "platform/AtomicFile.h"

#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
#include <cerrno>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include <chrono>
#include <thread>

namespace vexlo
{

#if JUCE_LINUX || JUCE_MAC || JUCE_BSD

namespace
{

bool writeAll (int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        const auto written = ::write (fd, data, size);

        if (written < 0 && errno == EINTR)
            continue;

        if (written <= 0)
            return false;

        data += written;
        size -= (size_t) written;
    }

    return true;
}

bool flushToDisk (int fd)
{
#if JUCE_MAC
    // fsync only reaches the drive's cache on macOS.
    if (::fcntl (fd, F_FULLFSYNC) == 0)
        return true;
#endif
    return ::fsync (fd) == 0;
}

void flushFolder (const juce::File& folder)
{
    const auto fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

    if (fd >= 0)
    {
        flushToDisk (fd);
        ::close (fd);
    }
}

// A crash between creating and renaming a temporary file leaves it behind; remove those that
// are clearly abandoned (another process may be writing a fresh one right now).
void removeAbandonedTemporaries (const juce::File& target)
{
    const auto prefix = "." + target.getFileName() + ".";
    const auto cutOff = juce::Time::getCurrentTime() - juce::RelativeTime::minutes (10);

    for (const auto& entry :
         juce::RangedDirectoryIterator (target.getParentDirectory(), false, prefix + "*", juce::File::findFiles))
    {
        const auto& file = entry.getFile();

        if (file.getFileName().length() == prefix.length() + 6 && entry.getModificationTime() < cutOff)
            file.deleteFile();
    }
}

} // namespace

bool replaceFileAtomically (const juce::File& target, const void* bytes, size_t numBytes)
{
    const auto folder = target.getParentDirectory();

    if (!folder.isDirectory() && !folder.createDirectory().wasOk())
        return false;

    auto pattern = folder.getChildFile ("." + target.getFileName() + ".XXXXXX").getFullPathName().toStdString();
    const auto fd = ::mkstemp (pattern.data());

    if (fd < 0)
        return false;

    const auto written = writeAll (fd, static_cast<const char*> (bytes), numBytes) && flushToDisk (fd);

    if (::close (fd) != 0 || !written || ::rename (pattern.c_str(), target.getFullPathName().toRawUTF8()) != 0)
    {
        ::unlink (pattern.c_str());
        return false;
    }

    flushFolder (folder);
    removeAbandonedTemporaries (target);
    return true;
}

ScopedFileLock::ScopedFileLock (const juce::File& lockFile, int waitMs)
{
    fd = ::open (lockFile.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);

    if (fd < 0)
        return;

    // Polled rather than blocking: a blocking flock cannot be given a deadline without a signal.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds (waitMs);

    for (;;)
    {
        if (::flock (fd, LOCK_EX | LOCK_NB) == 0)
        {
            result = Outcome::locked;
            return;
        }

        const auto error = errno;

        if (error != EWOULDBLOCK && error != EINTR)
            break;

        if (std::chrono::steady_clock::now() >= giveUp)
        {
            result = Outcome::busy;
            break;
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }

    ::close (fd);
    fd = -1;
}

ScopedFileLock::~ScopedFileLock()
{
    if (fd >= 0)
        ::close (fd); // releases the lock
}

#else

// Elsewhere JUCE's own replacement stands in (a hidden temporary file moved over the target).
bool replaceFileAtomically (const juce::File& target, const void* bytes, size_t numBytes)
{
    const auto folder = target.getParentDirectory();

    if (!folder.isDirectory() && !folder.createDirectory().wasOk())
        return false;

    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream out (temporary.getFile());

        if (!out.openedOk() || !out.write (bytes, numBytes))
            return false;

        out.flush();
    }
    return temporary.overwriteTargetFileWithTemporary();
}

// No advisory locks here: every save writes as before, the last one winning.
ScopedFileLock::ScopedFileLock (const juce::File&, int) {}
ScopedFileLock::~ScopedFileLock() = default;

#endif

} // namespace vexlo
