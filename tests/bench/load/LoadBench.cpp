// What loading a VST3 library costs a host: the time from dlopen to the factory the host asks for
// (ModuleEntry, then GetPluginFactory), and the process's resident memory afterwards. Each load
// runs in a fresh child process (the libraries' files are in the page cache after the first run),
// libraries take turns, and the median of the runs is reported, with the ratios of every library
// to the first one given.
//
// Usage: vexlo_load_bench [--runs N] BASELINE.so OTHER.so...
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace
{
struct Sample
{
    double loadMs = 0;
    long rssKb = 0;      // resident memory of the whole process after the load
    long rssGrowthKb = 0; // what the load added to it
};

long residentKb()
{
    std::ifstream status ("/proc/self/status");
    std::string line;
    while (std::getline (status, line))
        if (line.rfind ("VmRSS:", 0) == 0)
            return std::atol (line.c_str() + 6);
    return -1;
}

// In the child: load, enter, take the factory; -1 ms when something is missing.
Sample loadOnce (const char* path)
{
    Sample sample;
    const auto before = residentKb();
    const auto start = std::chrono::steady_clock::now();

    auto* library = ::dlopen (path, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
    {
        sample.loadMs = -1;
        return sample;
    }

    using Entry = bool (*) (void*);
    using Factory = void* (*) ();
    auto entry = reinterpret_cast<Entry> (::dlsym (library, "ModuleEntry"));
    auto factory = reinterpret_cast<Factory> (::dlsym (library, "GetPluginFactory"));
    if (entry == nullptr || factory == nullptr || !entry (library) || factory() == nullptr)
    {
        sample.loadMs = -1;
        return sample;
    }

    sample.loadMs = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
    sample.rssKb = residentKb();
    sample.rssGrowthKb = sample.rssKb - before;
    return sample;
}

Sample measure (const char* path)
{
    int fds[2];
    if (::pipe (fds) != 0)
        std::exit (2);

    const auto child = ::fork();
    if (child == 0)
    {
        ::close (fds[0]);
        // A debug build of JUCE prints its banner while it loads; only the figures are wanted.
        if (const auto quiet = ::open ("/dev/null", O_WRONLY); quiet >= 0)
        {
            ::dup2 (quiet, STDOUT_FILENO);
            ::dup2 (quiet, STDERR_FILENO);
        }
        const auto sample = loadOnce (path);
        [[maybe_unused]] auto written = ::write (fds[1], &sample, sizeof (sample));
        ::_exit (0); // no unloading, no static destructors: only the load is measured
    }

    ::close (fds[1]);
    Sample sample;
    if (::read (fds[0], &sample, sizeof (sample)) != (ssize_t) sizeof (sample))
        sample.loadMs = -1;
    ::close (fds[0]);
    int status = 0;
    ::waitpid (child, &status, 0);
    return sample;
}

template <typename Value>
double median (std::vector<Value> values)
{
    std::sort (values.begin(), values.end());
    const auto n = values.size();
    return n % 2 == 1 ? (double) values[n / 2] : ((double) values[n / 2 - 1] + (double) values[n / 2]) / 2.0;
}
} // namespace

int main (int argc, char** argv)
{
    int runs = 21;
    std::vector<const char*> paths;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max (1, std::atoi (argv[++i]));
        else
            paths.push_back (argv[i]);
    }
    if (paths.empty())
    {
        std::fprintf (stderr, "usage: vexlo_load_bench [--runs N] BASELINE.so OTHER.so...\n");
        return 2;
    }

    std::vector<std::vector<double>> times (paths.size());
    std::vector<std::vector<long>> rss (paths.size()), growth (paths.size());

    for (size_t p = 0; p < paths.size(); ++p)
        measure (paths[p]); // warms the page cache

    for (int run = 0; run < runs; ++run)
        for (size_t p = 0; p < paths.size(); ++p)
        {
            const auto sample = measure (paths[p]);
            if (sample.loadMs < 0)
            {
                std::fprintf (stderr, "could not load %s\n", paths[p]);
                return 1;
            }
            times[p].push_back (sample.loadMs);
            rss[p].push_back (sample.rssKb);
            growth[p].push_back (sample.rssGrowthKb);
        }

    std::printf ("%-60s %10s %12s %12s %8s %8s\n", "library (median of runs)", "load ms", "RSS MB", "growth MB",
                 "x time", "x RSS");
    const auto baseTime = median (times[0]);
    const auto baseRss = median (rss[0]);
    for (size_t p = 0; p < paths.size(); ++p)
    {
        std::string name = paths[p];
        if (name.size() > 60)
            name = "..." + name.substr (name.size() - 57);
        std::printf ("%-60s %10.2f %12.1f %12.1f %8.2f %8.2f\n", name.c_str(), median (times[p]), median (rss[p]) / 1024.0,
                     median (growth[p]) / 1024.0, median (times[p]) / baseTime, median (rss[p]) / baseRss);
    }
    return 0;
}
