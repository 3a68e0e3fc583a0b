// One timed performance for the chord engine, a player that cuts it into blocks of any sizes, and
// the oracle of its chords. The engine promises the same messages at the same absolute samples
// whatever the cutting, and every chord note at its key's sample plus its strum delay, sounding
// until its chord ends: the table test (EngineTiming) and the engine fuzzer both check that here.
// The oracle works from the script and the documented rules alone, never from the engine's output.
#pragma once

#include <JuceHeader.h>

#include "core/ChordModel.h"
#include "core/State.h"
#include "engine/MidiManager.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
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
// The level the player sets: chord note-ons stand at it, within the velocity jitter.
inline constexpr int scriptVelocityLevel = 90;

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
    engine.velocityLevel.store ((juce::uint8) scriptVelocityLevel);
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

// How a strike's chord stopped sounding: its key's release, a change of bank (All Notes Off), the
// host's bypass or a deactivation (a note-off per sounding note), or not before the script's end.
enum class ChordEnd
{
    none,
    release,
    bankChange,
    bypass,
    deactivation,
};

struct ModelStrike
{
    int key = 0;
    juce::int64 struck = 0;
    juce::int64 ended = 0; // the sample of its end; the script's length for none
    ChordEnd end = ChordEnd::none;
};

struct ScriptModel
{
    std::vector<ModelStrike> strikes;     // in the order struck
    std::vector<juce::int64> bankChanges; // where All Notes Off and All Sound Off stand
};

inline bool isTriggerKey (int key) { return key >= firstTriggerKey && key < firstTriggerKey + numTriggerKeys; }

// Which chords the script strikes and where each ends, from the script alone, by the rules the
// engine documents: a key down while a bank is selected and not bypassed strikes its chord unless
// it is held already; a release ends its own key's chord; replacing a bank (by another or by none,
// not choosing the same one or a first one) ends every chord with All Notes Off; entering bypass
// and a deactivation end every chord with a note-off per sounding note. The held keys are forgotten
// on a change to no bank, on entering bypass and on a deactivation; while no bank is selected or
// the plug-in is bypassed, keys are only followed. Returns what the model does not cover, or nothing.
inline std::optional<std::string> modelScript (const Script& script, ScriptModel& model)
{
    int bank = 0; // the player starts with banks[0]
    bool bypassed = false;
    std::array<bool, 128> held {};
    std::array<int, 128> sounding; // the strike of each key whose chord has not ended
    sounding.fill (-1);

    const auto endChord = [&model, &sounding] (int key, juce::int64 at, ChordEnd how)
    {
        if (sounding[(size_t) key] < 0)
            return;
        auto& strike = model.strikes[(size_t) sounding[(size_t) key]];
        strike.ended = at;
        strike.end = how;
        sounding[(size_t) key] = -1;
    };
    const auto endAll = [&endChord] (juce::int64 at, ChordEnd how)
    {
        for (int key = 0; key < 128; ++key)
            endChord (key, at, how);
    };

    juce::int64 previous = 0, lastHostMessage = -1;
    for (const auto& event : script.events)
    {
        // The player applies what stands at a block's start, and the engine takes on-screen keys,
        // before the host's messages at that sample: the events must come in that order.
        if (event.sample < previous || (event.kind != ScriptEvent::Kind::host && event.sample <= lastHostMessage))
            return std::string ("events out of the order the player applies them: not modelled");
        previous = event.sample;
        if (event.kind == ScriptEvent::Kind::host)
            lastHostMessage = event.sample;

        switch (event.kind)
        {
            case ScriptEvent::Kind::host:
            case ScriptEvent::Kind::screen:
            {
                const auto type = event.bytes.size() == 3 ? event.bytes[0] & 0xf0 : 0;
                if (type != 0x80 && type != 0x90)
                    return std::string ("a message other than a note: not modelled");
                // The engine keeps on-screen keys queued while it has no bank; scripts make none then.
                if (event.kind == ScriptEvent::Kind::screen && (bank < 0 || bypassed))
                    return std::string ("an on-screen key without a bank or while bypassed: not modelled");

                const int key = event.bytes[1] & 0x7f;
                const bool down = type == 0x90 && event.bytes[2] != 0;
                if (bank < 0 || bypassed)
                    held[(size_t) key] = down;
                else if (down && !held[(size_t) key])
                {
                    held[(size_t) key] = true;
                    if (isTriggerKey (key))
                    {
                        sounding[(size_t) key] = (int) model.strikes.size();
                        model.strikes.push_back ({ key, event.sample, script.length, ChordEnd::none });
                    }
                }
                else if (!down)
                {
                    held[(size_t) key] = false;
                    endChord (key, event.sample, ChordEnd::release);
                }
                break;
            }
            case ScriptEvent::Kind::bank:
            {
                if (event.bank > 1)
                    return std::string ("a bank the player does not have");
                const int chosen = event.bank < 0 ? -1 : event.bank;
                if (chosen == bank)
                    break;
                if (bank >= 0)
                {
                    // While bypassed nothing of the engine sounds, so nothing is sent.
                    if (!bypassed)
                    {
                        endAll (event.sample, ChordEnd::bankChange);
                        model.bankChanges.push_back (event.sample);
                    }
                    if (chosen < 0)
                        held = {};
                }
                bank = chosen;
                break;
            }
            case ScriptEvent::Kind::bypass:
                if (event.on && !bypassed)
                {
                    endAll (event.sample, ChordEnd::bypass);
                    held = {};
                }
                bypassed = event.on;
                break;
            case ScriptEvent::Kind::deactivate:
                endAll (event.sample, ChordEnd::deactivation);
                held = {};
                break;
        }
    }
    return std::nullopt;
}

// The complete oracle of the chords a script plays, from the script alone (its keys' samples, the
// bank's notes, the strum and jitter settings), never from the engine's output. Every chord note
// and All Notes Off / All Sound Off in the output must be one of these, and each of these in it:
//   - note i of a chord struck at t is due at t + round (i × spacing ms × rate / 1000) and sounds,
//     at that sample and on channel 1, exactly when it is due before its chord's end;
//   - a release ends its chord with a note-off (velocity 100) at its own sample for every note that
//     sounded; entering bypass and a deactivation do the same at their sample; a bank change ends
//     it with All Notes Off and All Sound Off at its sample and no note-offs;
//   - no chord note plays or ends anywhere else.
// Ascending and random order only (the orders scripts use); anything else is reported, as is a
// script the model does not cover. What it leaves unchecked:
//   - With timing jitter of h ms (h = round (humanize × spacing)), note i is checked only within
//     [t + round (i × (spacing - h) ms), t + round (i × (spacing + h - 1) ms)]: the draws are not
//     worked out again, so a note moved within that window passes, and a note whose window reaches
//     past its chord's end may sound or not (if it sounds, before the end).
//   - In random order, which note takes which place is not known: only that the notes played are
//     distinct notes of the chord, one in each place's window, every place due before the end filled.
//   - A released chord's notes that never sounded may get a note-off at the release or not (the
//     engine sends one; it changes nothing a listener hears).
//   - Note-on velocities only within the level (90) and its jitter, clamped to 1 to 127.
//   - The order of messages at one sample, the notes of keys without a chord and the host's notes
//     passed through (the comparison of cuttings holds them, but not against an independent order).
//   - A block that reaches the 2048-message bound (what does not fit moves to the next block) and a
//     full queue (8192 events): both are reported, not checked; scripts stay far below them.
inline std::optional<std::string> checkChordTimes (const Script& script, const PlayResult& result)
{
    if (script.direction != StrumDirection::Ascending && script.direction != StrumDirection::Random)
        return std::string ("a strum order the oracle does not model");
    if (script.spacingMs < 0 || script.spacingMs > 150 ||
        !(script.strumHumanize >= 0.0 && script.strumHumanize <= 1.0) || script.velocityHumanize < 0 ||
        script.velocityHumanize > 70)
        return std::string ("settings beyond the controls' ranges: not modelled");
    if (!(script.rate > 0.0) || script.rate != std::floor (script.rate))
        return std::string ("a rate other than a whole number of samples a second: not modelled");
    if (result.mostMessagesInABlock >= MidiManager::maxMessagesPerBlock - 2)
        return std::string ("a block reached the bound on messages per block: not modelled");
    // Each key message queues at most a chord's note-ons or its note-offs.
    if (script.events.size() * (size_t) notesPerChord >= MidiManager::maxPendingEvents)
        return std::string ("a script that could fill the queue: not modelled");

    ScriptModel model;
    if (auto uncovered = modelScript (script, model))
        return uncovered;

    // The output's chord notes, by key, and its All Notes Off / All Sound Off.
    struct Message
    {
        juce::int64 sample;
        int note;
        int velocity;
    };
    std::array<std::vector<Message>, numTriggerKeys> noteOns;
    std::map<std::pair<int, juce::int64>, int> noteOffs; // (note, sample) -> how many
    std::map<juce::int64, std::vector<std::string>> controllers;
    const auto describe = [] (juce::int64 sample, const std::string& text)
    { return text + " at " + std::to_string (sample); };

    for (const auto& [sample, text] : result.played)
    {
        if (text == "B0 7B 00" || text == "B0 78 00")
        {
            controllers[sample].push_back (text);
            continue;
        }
        if (text.size() != 8 || (text[0] != '8' && text[0] != '9'))
            continue;
        const auto status = std::stoi (text.substr (0, 2), nullptr, 16);
        const auto note = std::stoi (text.substr (3, 2), nullptr, 16);
        const auto velocity = std::stoi (text.substr (6, 2), nullptr, 16);
        if (note < chordNote (firstTriggerKey, 0) || note >= chordNote (firstTriggerKey + numTriggerKeys, 0))
            continue; // the host's keys and the keys without a chord play below the chords
        const auto key = firstTriggerKey + (note - chordNote (firstTriggerKey, 0)) / 5;
        if ((note - chordNote (firstTriggerKey, 0)) % 5 >= notesPerChord)
            return describe (sample, text) + ": not a note of any chord";
        if (status == 0x90 && velocity != 0)
            noteOns[(size_t) (key - firstTriggerKey)].push_back ({ sample, note, velocity });
        else if (status == 0x80 && velocity == MidiManager::noteOffVelocity)
            ++noteOffs[{ note, sample }];
        else
            return describe (sample, text) + ": a chord note as the engine never writes it";
    }

    for (auto& ons : noteOns)
        std::stable_sort (ons.begin(), ons.end(),
                          [] (const Message& a, const Message& b) { return a.sample < b.sample; });

    const int h = script.strumHumanize > 0.0 ? (int) std::lround (script.strumHumanize * script.spacingMs) : 0;
    const auto vh = script.velocityHumanize;
    const auto lowestVelocity = juce::jlimit (1, 127, scriptVelocityLevel - vh);
    const auto highestVelocity = juce::jlimit (1, 127, scriptVelocityLevel + std::max (vh - 1, 0));
    const char* const endNames[] { "nothing", "its release", "a bank change", "the bypass", "a deactivation" };

    std::map<std::pair<int, juce::int64>, std::pair<int, int>> expectedOffs; // (note, sample) -> least, most
    std::array<size_t, numTriggerKeys> nextOn {};

    for (const auto& strike : model.strikes)
    {
        const auto t = strike.struck;
        const auto end = std::min (strike.ended, script.length);
        std::array<juce::int64, notesPerChord> earliest {}, latest {};
        for (int i = 0; i < notesPerChord; ++i)
        {
            earliest[(size_t) i] = t + nearestSample ((juce::int64) i * (script.spacingMs - h), script.rate);
            latest[(size_t) i] =
                t + nearestSample ((juce::int64) i * (script.spacingMs + std::max (h - 1, 0)), script.rate);
        }

        std::string heading = "key " + std::to_string (strike.key) + " struck at " + std::to_string (t) +
                              ", ended by " + endNames[(int) strike.end] + " at " + std::to_string (strike.ended) +
                              ": ";
        std::string expected = "notes due";
        for (int i = 0; i < notesPerChord; ++i)
            expected += " " + std::to_string (earliest[(size_t) i]) +
                        (latest[(size_t) i] != earliest[(size_t) i] ? "-" + std::to_string (latest[(size_t) i]) : "");

        // This strike's note-ons: those of its key from its strike to its end. Strikes of one key
        // never overlap, so any earlier note-on of the key belongs to no strike.
        auto& ons = noteOns[(size_t) (strike.key - firstTriggerKey)];
        auto& next = nextOn[(size_t) (strike.key - firstTriggerKey)];
        if (next < ons.size() && ons[next].sample < t)
            return "key " + std::to_string (strike.key) + ": note " + std::to_string (ons[next].note) + " on at " +
                   std::to_string (ons[next].sample) + " outside every strike of its key";
        std::vector<Message> played;
        for (; next < ons.size() && ons[next].sample < end; ++next)
            played.push_back (ons[next]);

        std::string heard = "; played";
        for (const auto& on : played)
            heard += " " + std::to_string (on.note) + "@" + std::to_string (on.sample);
        if (played.empty())
            heard += " nothing";

        std::array<bool, 128> seen {};
        for (const auto& on : played)
        {
            if (seen[(size_t) on.note])
                return heading + "note " + std::to_string (on.note) + " twice" + heard;
            seen[(size_t) on.note] = true;
            if (on.velocity < lowestVelocity || on.velocity > highestVelocity)
                return heading + "note " + std::to_string (on.note) + " at velocity " + std::to_string (on.velocity) +
                       heard;
        }

        // Some assignment of the notes played to places must fit: each in its place's window (in
        // ascending order, place i is note i), and every place left empty may be empty.
        std::array<int, notesPerChord> places;
        for (int i = 0; i < notesPerChord; ++i)
            places[(size_t) i] = i;
        bool fits = false;
        do
        {
            fits = played.size() <= (size_t) notesPerChord;
            for (size_t k = 0; fits && k < (size_t) notesPerChord; ++k)
            {
                const auto place = (size_t) places[k];
                if (k < played.size())
                    fits = (script.direction == StrumDirection::Random ||
                            played[k].note == chordNote (strike.key, (int) place)) &&
                           played[k].sample >= earliest[place] && played[k].sample <= latest[place];
                else
                    fits = latest[place] >= end; // not surely due before the end
            }
        } while (!fits && std::next_permutation (places.begin(), places.end()));
        if (!fits)
            return heading + expected + " (before " + std::to_string (end) + ")" + heard;

        const bool endsWithNoteOffs =
            strike.end == ChordEnd::release || strike.end == ChordEnd::bypass || strike.end == ChordEnd::deactivation;
        if (!endsWithNoteOffs)
            continue;
        for (int place = 0; place < notesPerChord; ++place)
        {
            const auto note = chordNote (strike.key, place);
            auto& range = expectedOffs[{ note, strike.ended }];
            if (seen[(size_t) note])
                ++range.first, ++range.second;
            else if (strike.end == ChordEnd::release)
                ++range.second;
        }
    }

    for (size_t k = 0; k < noteOns.size(); ++k)
        if (nextOn[k] < noteOns[k].size())
            return "key " + std::to_string (firstTriggerKey + (int) k) + ": note " +
                   std::to_string (noteOns[k][nextOn[k]].note) + " on at " +
                   std::to_string (noteOns[k][nextOn[k]].sample) + " outside every strike of its key";

    for (const auto& [where, count] : noteOffs)
    {
        const auto range = expectedOffs.count (where) != 0 ? expectedOffs[where] : std::pair<int, int> {};
        if (count > range.second)
            return "note " + std::to_string (where.first) + " off " + std::to_string (count) + " times at " +
                   std::to_string (where.second) + ", where its chord's end allows " + std::to_string (range.second);
    }
    for (const auto& [where, range] : expectedOffs)
    {
        const auto found = noteOffs.find (where);
        const auto count = found != noteOffs.end() ? found->second : 0;
        if (count < range.first)
            return "note " + std::to_string (where.first) + " sounded but got no note-off at its chord's end, " +
                   std::to_string (where.second);
    }

    for (const auto at : model.bankChanges)
    {
        auto& found = controllers[at];
        std::sort (found.begin(), found.end());
        if (found != std::vector<std::string> { "B0 78 00", "B0 7B 00" })
            return "the bank change at " + std::to_string (at) + " sent " + std::to_string (found.size()) +
                   " of All Notes Off and All Sound Off, not one of each";
        found.clear();
    }
    for (const auto& [at, found] : controllers)
        if (!found.empty())
            return found.front() + " at " + std::to_string (at) + ", where no bank changed";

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
    // The longest strum: three gaps of 60 ms plus 30 ms of jitter each.
    script.length = now + (juce::int64) (script.rate * 0.3) + 1;
    return script;
}
} // namespace vexlo::testing
