// Cost of opening the session history popup and the chord library's generated tab off-screen,
// from construction to the first complete layout (the step a click on "View history" or on the
// generated tab waits for), with 1,000 and 10,000 history entries and with one answer of 256 KB;
// and the history's opening with its first drawing, into an image of the popup's size.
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

    // One successful entry whose answer is `bytes` long: ordinary prose, as one paragraph or
    // with a line break after every sentence.
    void fillWithOneLongAnswer (int bytes, bool lineBreaks)
    {
        const juce::String sentence ("The progression opens on a Cmaj9 voiced with the ninth on top, moves through "
                                     "an F#m7b5 to a B7alt, and resolves to Em11 before the turnaround.");
        juce::String answer;
        answer.preallocateBytes ((size_t) bytes + 256);
        while (answer.getNumBytesAsUTF8() < (size_t) bytes)
            answer << sentence << (lineBreaks ? "\n" : " ");

        ChordBankResponse record;
        record.statusCode = ChordBankStatus::success;
        record.chords = std::make_shared<vexlo::ChordBank>();
        record.chords->name = "A very long answer";
        record.rawResponse = answer.substring (0, bytes);
        auto& history = VexloApp::getInstance().state.chordBankHistory;
        history.clear();
        history.push_back (record);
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

// range(0): 0 for 10,000 ordinary entries, else one answer of that many bytes; range(1): whether
// that answer breaks its lines.
void fillCase (benchmark::State& state)
{
    if (state.range (0) == 0)
        rig().fill (10000);
    else
        rig().fillWithOneLongAnswer ((int) state.range (0), state.range (1) != 0);
}

void openHistoryPopupWithOneLongAnswer (benchmark::State& state)
{
    auto& r = rig();
    fillCase (state);
    for (auto _ : state)
    {
        ViewHistoryComponent popup (*r.processor);
        popup.setBounds (0, 0, ViewHistoryComponent::popupWidth, ViewHistoryComponent::popupHeight);
        benchmark::DoNotOptimize (popup.rowsList.getHeight());
        // The answer's lines: its row less the name row, the 25 px of a response row and the 5 px.
        state.counters["lines"] = (double) (popup.rowsList.getHeight() - 40 - 25 - 5) / 19.0;
    }
}

// Opening and the first drawing of what the popup shows.
void openAndDrawHistoryPopup (benchmark::State& state)
{
    auto& r = rig();
    fillCase (state);
    juce::Image image (juce::Image::ARGB, ViewHistoryComponent::popupWidth, ViewHistoryComponent::popupHeight, true);
    for (auto _ : state)
    {
        ViewHistoryComponent popup (*r.processor);
        popup.setBounds (0, 0, ViewHistoryComponent::popupWidth, ViewHistoryComponent::popupHeight);
        juce::Graphics g (image);
        popup.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelAt (100, 300));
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
BENCHMARK (openHistoryPopupWithOneLongAnswer)
    ->Args ({ 256 * 1024, 0 })
    ->Args ({ 256 * 1024, 1 })
    ->Unit (benchmark::kMillisecond);
BENCHMARK (openAndDrawHistoryPopup)
    ->Args ({ 0, 0 })
    ->Args ({ 256 * 1024, 0 })
    ->Args ({ 256 * 1024, 1 })
    ->Unit (benchmark::kMillisecond);
