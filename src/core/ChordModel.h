#pragma once

#include <JuceHeader.h>

#include "core/RelaxedAtomic.h"

#include <array>
#include <memory>
#include <vector>

namespace vexlo
{
// One chord: a name and up to ten MIDI notes. A plain value.
struct Chord
{
    static constexpr int maxNotes = 10;

    juce::String name;
    std::array<juce::int8, maxNotes> notes {}; // the first numNotes are the chord; the rest hold 0
    juce::uint64 numNotes = 0;
    // Changed by the transpose buttons on the message thread while the audio thread reads it.
    RelaxedAtomic<juce::int8> transpose { 0 };
    bool favorited = false;

    // Never fails: a non-object gives the default chord; notes beyond the tenth are dropped.
    static Chord fromJson (const juce::var& json);
    // The request form (name, notes) or the storage form (name, notes, favorited, transpose 0).
    juce::var toJson (bool requestOnly) const;
};

// A named set of chords placed on trigger keys. Always created with std::make_shared and shared.
// Invariant: every triggerMap entry is -1 or an index below chords.size().
struct ChordBank
{
    static constexpr int numKeys = 128;

    ChordBank();

    juce::String name;
    juce::String sessionId;
    std::vector<Chord> chords;
    std::array<int, numKeys> triggerMap;
    bool fromPack = false;

    // Never null and never fails; entries that would break the trigger-map invariant are ignored.
    static std::shared_ptr<ChordBank> fromJson (const juce::var& json);
    juce::var toJson() const;

    // Appends the chord and places it on the key by the one insert rule: a free key takes it, an
    // occupied key pushes the chords from there one key up (the chord on key 127 loses its key);
    // a key of 0 or less, or above 127, leaves the chord in the bank without a key.
    void addChord (const Chord& chord, int key);

    // The chord index for a MIDI key, or -1 when the key maps no chord.
    int chordIndexForKey (int key) const noexcept;
};

// One bank of a chord pack: chords without keys.
struct ChordPackBank
{
    juce::String name;
    std::vector<Chord> chords;

    static ChordPackBank fromJson (const juce::var& json);
    juce::var toJson() const;
};

// A chord pack the account owns, as the service lists it.
struct ChordPack
{
    juce::String packId;
    juce::String name;
    juce::String artist;
    juce::String artistUrl;
    std::vector<ChordPackBank> chordBanks;

    static ChordPack fromJson (const juce::var& json);
    juce::var toJson() const;
};
} // namespace vexlo
