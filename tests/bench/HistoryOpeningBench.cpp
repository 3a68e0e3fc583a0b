// Cost of opening the session history popup and the chord library's generated tab off-screen,
// from construction to the first complete layout (the step a click on "View history" or on the
// generated tab waits for), with 1,000 and 10,000 history entries.
#include <JuceHeader.h>
#include <benchmark/benchmark.h>

#include "engine/PluginProcessor.h"
#include "overlays/ChordLibrary.h"
#include "overlays/ViewHistoryComponent.h"
#include "support/PrivateHome.h"

#include <memory>

namespace
{
// One message manager, a private HOME and one processor for the whole run.
struct Rig
{
    Rig()
    {
        VexloApp::getInstance().state.load();
        VexloApp::getInstance().state.lang = "en";
        processor = std::make_unique<DorvvexloAudioProcessor>();
    }

    // Entries as the service writes them: a short bank name and an answer of one to four lines,
    // every fifth a failed request.
    void fill (int entries)
    {
        auto& history = VexloApp::getInstance().state.chordBankHistory;
        history.clear();
        const juce::String answer ("Here is a warm neo-soul progression in E minor with extended voicings: the ii-V "
                                   "moves through rich ninths and elevenths, and the turnaround leans on a tritone "
                                   "substitution before it resolves.");
        for (int i = 0; i < entries; ++i)
        {
            ChordBankResponse record;
            record.statusCode = i % 5 == 4 ? ChordBankStatus::generationFailed : ChordBankStatus::success;
            record.chords = std::make_shared<vexlo::ChordBank>();
            record.chords->name = "Neo-soul in E minor " + juce::String (i);
            record.rawResponse = record.statusCode == 0
                                     ? answer.substring (0, 60 + (i * 37) % answer.length())
                                     : "Failed to generate chords. Please try again with a new prompt.";
            history.push_back (record);
        }
    }

    juce::ScopedJuceInitialiser_GUI juce;
    vexlo::testing::PrivateHome home;
    std::unique_ptr<DorvvexloAudioProcessor> processor;
};

Rig& rig()
{
    static Rig instance;
    return instance;
}

void openHistoryPopup (benchmark::State& state)
{
    auto& r = rig();
    r.fill ((int) state.range (0));
    for (auto _ : state)
    {
        ViewHistoryComponent popup (*r.processor);
        popup.setBounds (0, 0, ViewHistoryComponent::popupWidth, ViewHistoryComponent::popupHeight);
        benchmark::DoNotOptimize (popup.rowsList.getHeight());
    }
}

void openLibraryGeneratedTab (benchmark::State& state)
{
    auto& r = rig();
    r.fill ((int) state.range (0));
    for (auto _ : state)
    {
        vexlo::ChordLibrary library (*r.processor);
        library.setBounds (0, 0, 830, 733);
        library.handleButton.buttonClicked (&library.generatedChordsTab);
        benchmark::DoNotOptimize (library.historyRowsList.getHeight());
    }
}
} // namespace

BENCHMARK (openHistoryPopup)->Arg (1000)->Arg (10000)->Unit (benchmark::kMillisecond);
BENCHMARK (openLibraryGeneratedTab)->Arg (1000)->Arg (10000)->Unit (benchmark::kMillisecond);
