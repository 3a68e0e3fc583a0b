// One timed performance for the chord engine, and a player that cuts it into blocks of any sizes.
// The engine promises the same messages at the same absolute samples whatever the cutting, and each
// chord note at its key's sample plus its strum delay: the table test and the engine fuzzer both
// check that here, with no copy of the engine's rules beyond those two statements.
#pragma once

#include <JuceHeader.h>

#include "core/ChordModel.h"
#include "core/State.h"
#include "engine/MidiManager.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vexlo::testing
{
struct ScriptEvent
{
    enum class Kind
    {
        host,       // a message from the host, at its own sample
        screen,     // an on-screen key: counts from the start of its block
        bank,       // selects banks[bank], or none when bank < 0
        bypass,     // the host's bypass on or off
        deactivate, // releaseResources and prepareToPlay again: the host drops what it held
    };

    juce::int64 sample = 0;
    Kind kind = Kind::host;
    std::vector<juce::uint8> bytes {};
    int bank = 0;
    bool on = false;
};

// Everything but host messages stands where every cutting starts a block (the player cuts there).
struct Script
{
    std::vector<ScriptEvent> events; // in time order
    juce::int64 length = 0;
    double rate = 48000.0;
    int spacingMs = 20;
    double strumHumanize = 0.0;
    int velocityHumanize = 0;
    StrumDirection direction = StrumDirection::Ascending;
    juce::int64 seed = 1;
};

// Trigger keys 60 to 69, each with four notes of its own (70 + 5 × (key - 60) upward), the same in
// both banks, so a note-on tells which key struck it and, in ascending order, its place in the chord.
// Keys 40 to 50 map nothing and play themselves.
inline constexpr int firstTriggerKey = 60, numTriggerKeys = 10, notesPerChord = 4;
inline int chordNote (int key, int place) { return 70 + 5 * (key - firstTriggerKey) + place; }

inline std::shared_ptr<vexlo::ChordBank> scriptBank()
{
    auto bank = std::make_shared<vexlo::ChordBank>();
    for (int key = firstTriggerKey; key < firstTriggerKey + numTriggerKeys; ++key)
    {
        vexlo::Chord chord;
        chord.numNotes = notesPerChord;
        for (int place = 0; place < notesPerChord; ++place)
            chord.notes[(size_t) place] = (juce::int8) chordNote (key, notesPerChord - 1 - place); // stored descending
        bank->addChord (chord, key);
    }
    return bank;
}

using Played = std::vector<std::pair<juce::int64, std::string>>; // absolute sample, message bytes

inline std::string hexOf (const juce::uint8* data, int size)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (int i = 0; i < size; ++i)
    {
        if (i > 0)
            text += ' ';
        text += digits[data[i] >> 4];
        text += digits[data[i] & 15];
    }
    return text;
}

struct PlayResult
{
    Played played;
    int mostMessagesInABlock = 0;
    int blocks = 0;
};

// Plays the script through a fresh engine in blocks of the sizes `nextSize` gives, each cut short
// where the next event other than a host message stands.
inline PlayResult playScript (const Script& script, const std::function<int()>& nextSize)
{
    State state;
    state.strumDirection = 1;
    MidiManager engine (state);
    engine.seedRandom (script.seed);
    engine.strumDelayMs.store (script.spacingMs);
    engine.strumHumanize.store (script.strumHumanize);
    engine.velocityHumanize.store ((juce::uint8) script.velocityHumanize);
    engine.velocityLevel.store (90);
    engine.strumDirection.store (script.direction);
    engine.strumDescending.store (0);

    const std::vector<std::shared_ptr<vexlo::ChordBank>> banks { scriptBank(), scriptBank() };
    vexlo::UiMidiQueue ui;
    juce::MidiBuffer midi, output;
    midi.ensureSize (1 << 16);
    output.ensureSize (1 << 16);
    bool bypassed = false;
    engine.setChordBank (banks[0]); // a script starts with a bank

    PlayResult result;
    size_t next = 0;
    for (juce::int64 start = 0; start < script.length; ++result.blocks)
    {
        // What happens between blocks, at this block's start.
        for (; next < script.events.size() && script.events[next].sample <= start &&
               script.events[next].kind != ScriptEvent::Kind::host;
             ++next)
        {
            const auto& event = script.events[next];
            switch (event.kind)
            {
                case ScriptEvent::Kind::screen:
                    ui.addEvent (event.bytes.data(), (int) event.bytes.size());
                    break;
                case ScriptEvent::Kind::bank:
                    engine.setChordBank (event.bank < 0 ? nullptr : banks[(size_t) event.bank]);
                    break;
                case ScriptEvent::Kind::bypass:
                    bypassed = event.on;
                    break;
                case ScriptEvent::Kind::deactivate:
                    engine.endAllNotes();
                    break;
                case ScriptEvent::Kind::host:
                    break;
            }
        }

        auto size = (juce::int64) juce::jlimit (1, 8192, nextSize());
        size = std::min (size, script.length - start);
        for (auto i = next; i < script.events.size(); ++i)
            if (script.events[i].kind != ScriptEvent::Kind::host && script.events[i].sample > start)
            {
                size = std::min (size, script.events[i].sample - start);
                break;
            }

        midi.clear();
        for (; next < script.events.size() && script.events[next].kind == ScriptEvent::Kind::host &&
               script.events[next].sample < start + size;
             ++next)
        {
            const auto& bytes = script.events[next].bytes;
            midi.addEvent (bytes.data(), (int) bytes.size(), (int) (script.events[next].sample - start));
        }

        if (bypassed)
            engine.processBypassed (midi, ui, output, (int) size);
        else
            engine.process (midi, ui, output, script.rate, (int) size);

        result.mostMessagesInABlock = std::max (result.mostMessagesInABlock, midi.getNumEvents());
        for (const auto metadata : midi)
            result.played.emplace_back (start + metadata.samplePosition, hexOf (metadata.data, metadata.numBytes));
        start += size;

        if (result.blocks % 256 == 255)
            engine.deliverChanges();
    }
    return result;
}

// Nearest sample of a delay in milliseconds, worked out in whole numbers (halves away from zero).
inline juce::int64 nearestSample (juce::int64 ms, double rate)
{
    const auto r = (juce::int64) rate;
    return (2 * ms * r + 1000) / 2000;
}

// Each chord note-on at its key's sample plus its strum delay (ascending order only, whole-number
// rates): place i of a key struck at t within [t + i × (spacing - h), t + i × (spacing + h - 1)] ms,
// one sample either way for rounding. Returns what is wrong, or nothing.
inline std::optional<std::string> checkChordTimes (const Script& script, const Played& played)
{
    if (script.direction != StrumDirection::Ascending)
        return std::nullopt;

    const auto h = script.strumHumanize > 0.0 ? (int) std::lround (script.strumHumanize * script.spacingMs) : 0;
    for (const auto& [sample, text] : played)
    {
        if (text.size() != 8 || text.compare (0, 2, "90") != 0)
            continue;
        const auto note = std::stoi (text.substr (3, 2), nullptr, 16);
        if (note < chordNote (firstTriggerKey, 0) || note >= chordNote (firstTriggerKey + numTriggerKeys, 0))
            continue;
        const auto key = firstTriggerKey + (note - chordNote (firstTriggerKey, 0)) / 5;
        const auto place = (note - chordNote (firstTriggerKey, 0)) % 5;

        // The latest strike of that key at or before the note.
        std::optional<juce::int64> struck;
        for (const auto& event : script.events)
        {
            if (event.sample > sample)
                break;
            const bool isStrike = (event.kind == ScriptEvent::Kind::host || event.kind == ScriptEvent::Kind::screen) &&
                                  event.bytes.size() == 3 && (event.bytes[0] & 0xf0) == 0x90 && event.bytes[2] != 0 &&
                                  event.bytes[1] == key;
            if (isStrike)
                struck = event.sample;
        }
        if (!struck)
            return "note " + std::to_string (note) + " at " + std::to_string (sample) + " without a strike";

        const auto earliest = *struck + nearestSample ((juce::int64) place * (script.spacingMs - h), script.rate) - 1;
        const auto latest =
            *struck + nearestSample ((juce::int64) place * (script.spacingMs + std::max (h - 1, 0)), script.rate) + 1;
        if (sample < earliest || sample > latest)
            return "note " + std::to_string (note) + " (place " + std::to_string (place) + ") at " +
                   std::to_string (sample) + ", struck at " + std::to_string (*struck) + ": expected " +
                   std::to_string (earliest) + " to " + std::to_string (latest);
    }
    return std::nullopt;
}

// The first difference between two plays, or nothing.
inline std::optional<std::string> firstDifference (const Played& a, const Played& b)
{
    for (size_t i = 0; i < std::max (a.size(), b.size()); ++i)
    {
        const auto show = [i] (const Played& p)
        { return i < p.size() ? std::to_string (p[i].first) + ": " + p[i].second : std::string ("nothing"); };
        if (i >= a.size() || i >= b.size() || a[i] != b[i])
            return "message " + std::to_string (i) + ": " + show (a) + " against " + show (b);
    }
    return std::nullopt;
}

// Builds a script from a stream of bytes (a fuzzer's input or a seeded generator). Strikes only keys
// not held and releases only keys held, as a keyboard does, so each strike counts; keys forgotten by
// a change to no bank, the bypass or a deactivation are forgotten here too. Everything but host
// messages stands on the grid of `gridSamples`, where the player cuts every cutting.
template <typename NextByte>
Script makeScript (NextByte&& nextByte, int numEvents, int gridSamples)
{
    Script script;
    const int rates[] { 44100, 48000, 96000, 22050 };
    script.rate = rates[nextByte() % 4];
    script.spacingMs = nextByte() % 61;
    script.strumHumanize = (nextByte() % 3) * 0.25;
    script.velocityHumanize = nextByte() % 20;
    script.direction = nextByte() % 4 == 0 ? StrumDirection::Random : StrumDirection::Ascending;
    script.seed = nextByte();

    std::set<int> held; // keys, without their channel, as the engine follows them
    bool bankSelected = true, bypassed = false;
    juce::int64 now = 0;

    for (int i = 0; i < numEvents; ++i)
    {
        now += (nextByte() % 4 == 0) ? ((nextByte() << 8) | nextByte()) % 4000 : nextByte() % 200;
        const auto choice = nextByte() % 16;
        // Strictly after every host message so far: the engine takes a block's on-screen keys
        // before the host's messages at its first sample.
        const auto gridded = (now / gridSamples + 1) * gridSamples;

        if (choice < 11) // a key from the host, on any channel, at any sample
        {
            const int key = choice < 8 ? firstTriggerKey + nextByte() % numTriggerKeys : 40 + nextByte() % 11;
            const auto channel = (juce::uint8) (nextByte() % 3);
            const bool down = held.count (key) == 0;
            const auto velocity = (juce::uint8) (down ? 1 + nextByte() % 127 : nextByte() % 128);
            script.events.push_back (
                { now,
                  ScriptEvent::Kind::host,
                  { (juce::uint8) ((down ? 0x90 : 0x80) | channel), (juce::uint8) key, velocity } });
            if (down)
                held.insert (key);
            else
                held.erase (key);
        }
        else if (choice == 11 && bankSelected && !bypassed) // an on-screen key
        {
            const int key = firstTriggerKey + nextByte() % numTriggerKeys;
            const bool down = held.count (key) == 0;
            script.events.push_back (
                { gridded, ScriptEvent::Kind::screen, { (juce::uint8) (down ? 0x90 : 0x80), (juce::uint8) key, 100 } });
            if (down)
                held.insert (key);
            else
                held.erase (key);
            now = gridded;
        }
        else if (choice == 12) // another bank, or none
        {
            const int bank = (int) (nextByte() % 3) - 1;
            script.events.push_back ({ gridded, ScriptEvent::Kind::bank, {}, bank });
            if (bank < 0 && bankSelected)
                held.clear();
            bankSelected = bank >= 0;
            now = gridded;
        }
        else if (choice == 13) // the bypass
        {
            const bool on = (nextByte() & 1) != 0;
            script.events.push_back ({ gridded, ScriptEvent::Kind::bypass, {}, 0, on });
            if (on && !bypassed)
                held.clear();
            bypassed = on;
            now = gridded;
        }
        else if (choice == 14) // a deactivation; the host drops the releases of what it held
        {
            script.events.push_back ({ gridded, ScriptEvent::Kind::deactivate });
            held.clear();
            now = gridded;
        }
        else // a quick chord of three keys at one sample
        {
            for (int k = 0; k < 3; ++k)
            {
                const int key = firstTriggerKey + nextByte() % numTriggerKeys;
                const bool down = held.count (key) == 0;
                script.events.push_back (
                    { now, ScriptEvent::Kind::host, { (juce::uint8) (down ? 0x90 : 0x80), (juce::uint8) key, 64 } });
                if (down)
                    held.insert (key);
                else
                    held.erase (key);
            }
        }
    }

    // Every key still held goes up, and everything has time to sound.
    now += 10;
    for (const auto key : held)
        script.events.push_back ({ now, ScriptEvent::Kind::host, { 0x80, (juce::uint8) key, 0 } });
    script.length = now + (juce::int64) (script.rate * 0.5) + 1;
    return script;
}
} // namespace vexlo::testing
