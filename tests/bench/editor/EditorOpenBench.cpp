// How fast the plug-in window opens and how quiet it stays: the time from createEditor to the first
// painted frame of a page, in a fresh process (cold: the typeface not yet inflated, the look not yet
// built) and then again in the same process (warm), the memory the open window adds, and the repaints
// of an open window left alone for two seconds.
//
// Usage (under a display): vexlo_editor_bench login|prompt|main [--warm N]
// Prints one line per measure. tests/bench/editor/run_editor_bench.sh runs every page cold and warm.
#include "core/VexloApp.h"
#include "engine/PluginProcessor.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

// Painted last of the window's children, over the whole window: its paint marks the frame as drawn
// and counts later repaints. Draws nothing and takes no clicks.
struct PaintProbe final : juce::Component
{
    PaintProbe()
    {
        setInterceptsMouseClicks (false, false);
        setOpaque (false);
    }
    void paint (juce::Graphics&) override
    {
        if (paints++ == 0)
            firstPaint = Clock::now();
    }
    int paints = 0;
    Clock::time_point firstPaint;
};

long residentKiB()
{
    long pages = 0, resident = 0;
    if (auto* f = std::fopen ("/proc/self/statm", "r"))
    {
        if (std::fscanf (f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose (f);
    }
    return resident * (long) (sysconf (_SC_PAGESIZE) / 1024);
}

struct Opening
{
    double ms = 0;
    long addedKiB = 0;
    int idleRepaints = 0;
};

Opening openOnce (DorvvexloAudioProcessor& processor, bool measureIdle)
{
    Opening result;
    const auto before = residentKiB();
    const auto start = Clock::now();
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    PaintProbe probe;
    probe.setBounds (editor->getLocalBounds());
    editor->addAndMakeVisible (probe);
    editor->setOpaque (true);
    editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    editor->setVisible (true);
    while (probe.paints == 0 && Clock::now() - start < std::chrono::seconds (10))
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    result.ms = std::chrono::duration<double, std::milli> (probe.firstPaint - start).count();
    result.addedKiB = residentKiB() - before;

    if (measureIdle)
    {
        // Let the window settle (the window manager's first exposures), then count.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (500);
        const auto settled = probe.paints;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2000);
        result.idleRepaints = probe.paints - settled;
    }
    editor->removeChildComponent (&probe);
    editor->removeFromDesktop();
    editor.reset();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    return result;
}
} // namespace

int main (int argc, char** argv)
{
    // Never the user's files or a real service: the start-up report would otherwise go out.
    const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile ("vexlo-editor-bench", "", false);
    home.createDirectory();
    setenv ("XDG_CONFIG_HOME", home.getFullPathName().toRawUTF8(), 1);
    setenv ("VEXLO_CHORD_SERVICE_URL", "http://127.0.0.1:9/api", 1);
    setenv ("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vexlo-bench-bus", 1);

    juce::ScopedJuceInitialiser_GUI juceInit;
    const juce::String page = argc > 1 ? argv[1] : "login";
    int warm = 10;
    for (int i = 2; i + 1 < argc; ++i)
        if (juce::String (argv[i]) == "--warm")
            warm = juce::String (argv[i + 1]).getIntValue();

    {
        DorvvexloAudioProcessor processor;
        auto& state = VexloApp::getInstance().state;
        state.loaded = true; // the measure is the window's, not the state file's
        state.apiToken = page == "login" ? "" : "bench-token";
        state.chordBankHistory.clear();
        if (page == "main")
        {
            ChordBankResponse entry;
            entry.statusCode = 0;
            entry.chords = std::make_shared<vexlo::ChordBank>();
            entry.chords->name = "Bench bank";
            state.chordBankHistory.push_back (entry);
        }

        const auto cold = openOnce (processor, true);
        std::vector<double> times;
        long added = 0;
        for (int i = 0; i < warm; ++i)
        {
            const auto w = openOnce (processor, false);
            times.push_back (w.ms);
            added = std::max (added, w.addedKiB);
        }
        std::sort (times.begin(), times.end());
        const auto median = times.empty() ? 0.0 : times[times.size() / 2];

        std::cout << "page " << page << ": cold " << juce::String (cold.ms, 1) << " ms, warm median "
                  << juce::String (median, 1) << " ms over " << warm << ", memory added by the first window "
                  << cold.addedKiB << " KiB, idle repaints in 2 s " << cold.idleRepaints << std::endl;
        state.apiToken = {};
        state.chordBankHistory.clear();
    }
    home.deleteRecursively();
    return 0;
}
