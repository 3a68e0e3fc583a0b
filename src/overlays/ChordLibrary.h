#pragma once

#include <JuceHeader.h>

#include "look/ButtonHandler.h"
#include "look/FooterComponent.h"
#include "overlays/ChordLibraryRow.h"
#include "overlays/ChordPacksGrid.h"
#include "overlays/CustomViewportContainer.h"
#include "overlays/ImageButton.h"
#include "overlays/PopupComponent.h"
#include "overlays/VisibleRowsList.h"

#include <memory>
#include <vector>

class DorvvexloAudioProcessor;

namespace vexlo
{
// The page, covering the whole window, where the user picks the bank to play: the packs tab shows
// the pack grid and, after a click on an owned pack, that pack's banks; the "Generated Chords" tab
// lists the successful banks of the chord-bank history. A click on a row selects its bank through
// the processor and asks to be closed.
//
// Built anew for every request, from the history and pack list of that moment. The history rows
// are read once (each row is built while it is in view, so a long history opens at once); the
// pack rows are built every time a pack is opened. A row keeps the indices it was built with and
// applies them to the lists as they stand at the click.
//
// Threads: message thread only.
class ChordLibrary final : public PopupComponent
{
public:
    explicit ChordLibrary (DorvvexloAudioProcessor& processor);
    ~ChordLibrary() override;

    void loadHistoryRows();
    void loadPackRows (juce::String packId);

    void paint (juce::Graphics& g) override;
    void resized() override;

    ButtonHandler handleButton;

private:
    DorvvexloAudioProcessor& processor;

public:
    ImageButton packsTab;
    juce::DrawableButton generatedChordsTab;
    CustomViewportContainer packsContainer { true };
    ChordPacksGrid grid;
    CustomViewportContainer historyContainer { true };
    juce::Component packRowsList;
    VisibleRowsList historyRowsList;
    std::vector<std::unique_ptr<ChordLibraryRow>> packRows;
    // One slot per history row, top to bottom (oldest entry first); empty while out of view.
    std::vector<std::unique_ptr<ChordLibraryRow>> historyRows;
    juce::DrawableButton backButton;

private:
    void switchTab (juce::Button* clicked);
    void openPack (const juce::String& key);
    void backToGrid();
    void selectAndClose (std::function<void()> selection);
    void showHistoryRows (juce::Range<size_t> inView);

    // What each history row shows and selects: the entry's index in the whole history, its name.
    std::vector<std::pair<unsigned long, juce::String>> historyEntries;

    std::unique_ptr<juce::Drawable> logo;

public:
    FooterComponent footer;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChordLibrary)
};
} // namespace vexlo
