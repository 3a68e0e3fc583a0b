// Loading and saving data.json with a long history. A save runs on the message thread (after every
// answer, and when an instance goes), so its whole cost is what the interface waits for.
//
// Each history entry is shaped like a service answer: a bank of 16 chords of 5 notes each and a
// short summary text, about 4 KB in the file (the figure "bytes_per_entry" shows it). The file
// goes to a temporary folder; the credential store is pointed at no session bus, so it refuses at
// once and only the file's cost is measured.
#include <JuceHeader.h>
#include <benchmark/benchmark.h>

#include "core/State.h"
#include "platform/AtomicFile.h"

#include <cstdlib>

namespace
{
struct Folder
{
    Folder()
    {
        root.createDirectory();
        setenv ("XDG_CONFIG_HOME", root.getFullPathName().toRawUTF8(), 1);
        setenv ("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vexlo-bench-bus", 1);
    }
    ~Folder() { root.deleteRecursively(); }

    const juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getNonexistentChildFile ("vexlo-state-bench", "", false);
};

void fillHistory (State& state, int entries, int first = 0)
{
    static const char* const names[] = { "Cmaj7", "Am9", "Dm7", "G13", "Em7b5", "Fmaj9", "Bb7#11", "Ebmaj7" };

    for (int i = first; i < first + entries; ++i)
    {
        ChordBankResponse record;
        record.credits = 100 - i % 100;
        record.rawResponse = "Key: C major\nStyle: neo soul\nVoicing: open\nChords: Cmaj7 - Am9 - Dm7 - G13 - Em7b5 - "
                             "Fmaj9 - Bb7#11 - Ebmaj7 - Cmaj7 - Am9 - Dm7 - G13 - Em7b5 - Fmaj9 - Bb7#11 - Ebmaj7";
        record.chords = std::make_shared<vexlo::ChordBank>();
        record.chords->name = "Late night session " + juce::String (i);
        record.chords->sessionId = "3f2a9c1e-" + juce::String::toHexString (i).paddedLeft ('0', 8);

        for (int c = 0; c < 16; ++c)
        {
            vexlo::Chord chord;
            chord.name = names[c % 8];
            chord.numNotes = 5;
            for (int n = 0; n < 5; ++n)
                chord.notes[(size_t) n] = (juce::int8) (48 + (c * 3 + n * 4 + i) % 40);
            record.chords->addChord (chord, 48 + c);
        }

        state.chordBankHistory.push_back (std::move (record));
    }
}

void save (benchmark::State& loop)
{
    Folder folder;
    State state;
    fillHistory (state, (int) loop.range (0));

    for (auto _ : loop)
    {
        state.dirty = true;
        state.save();
    }

    loop.counters["bytes_per_entry"] = (double) State::getDataFile().getSize() / (double) loop.range (0);
}

// What the message thread waits for in the plug-in, whose file is written on a thread of its own
// (each write finishes outside the timing).
void saveInBackground (benchmark::State& loop)
{
    Folder folder;
    State state;
    state.writeInBackground = true;
    fillHistory (state, (int) loop.range (0));

    for (auto _ : loop)
    {
        state.dirty = true;
        state.save();
        loop.PauseTiming();
        state.waitForWrites();
        loop.ResumeTiming();
    }
}

void load (benchmark::State& loop)
{
    Folder folder;
    {
        State writer;
        fillHistory (writer, (int) loop.range (0));
        writer.save();
    }

    for (auto _ : loop)
    {
        State state;
        state.load();
        benchmark::DoNotOptimize (state.chordBankHistory.size());
    }
}

// The other half of a save: the crash-safe write (with its flushes). The first half, building
// the bytes, is what saveInBackground measures.
void writeFile (benchmark::State& loop)
{
    Folder folder;
    State state;
    fillHistory (state, (int) loop.range (0));
    const auto text = state.toText();

    for (auto _ : loop)
        vexlo::replaceFileAtomically (State::getDataFile(), text.toRawUTF8(), text.getNumBytesAsUTF8());
}
// A save that finds data.json replaced by another process, which added one answer and marked a
// favourite since: it reads the file, merges and writes. Timed on the thread that writes (the
// message thread's copy of the state is included: about 5 ms at 10,000 entries).
void saveMerging (benchmark::State& loop)
{
    Folder folder;
    {
        State first;
        fillHistory (first, (int) loop.range (0));
        first.save();
    }

    State state;
    state.load();
    State other; // the other process, which merges as well
    other.load();
    int added = 0;

    for (auto _ : loop)
    {
        loop.PauseTiming();
        fillHistory (other, 1, (int) loop.range (0) + added++);
        other.chordBankHistory[(size_t) added].chords->chords[0].favorited ^= true;
        other.save();
        state.dirty = true;
        loop.ResumeTiming();

        state.save();
    }

    loop.counters["entries_after"] = (double) state.chordBankHistory.size();
}

// The same save when no other process wrote: what a merge adds is the difference.
void saveLoaded (benchmark::State& loop)
{
    Folder folder;
    {
        State first;
        fillHistory (first, (int) loop.range (0));
        first.save();
    }

    State state;
    state.load();

    for (auto _ : loop)
    {
        state.dirty = true;
        state.save();
    }
}
} // namespace

BENCHMARK (saveMerging)->Arg (1000)->Arg (10000)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (saveLoaded)->Arg (1000)->Arg (10000)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (save)->Arg (1000)->Arg (10000)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (saveInBackground)->Arg (1000)->Arg (10000)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (load)->Arg (1000)->Arg (10000)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (writeFile)->Arg (1000)->Arg (10000)->Unit (benchmark::kMillisecond)->UseRealTime();
