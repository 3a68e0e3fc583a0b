/*
 * Builds the chord library page. Two tabs decide which of two viewport containers is a child. The
 * packs container shows either the pack grid or the chosen pack's bank rows with a back button on
 * top. The history container shows one row per successful history bank, created or destroyed by
 * showHistoryRows when historyRowsList calls onRowsInViewChanged. Every row's click runs a
 * processor selection with the indices captured when the row was built, then calls requestClose.
 */
#include "overlays/ChordLibrary.h"

#include "BinaryData.h"
#include "engine/PluginProcessor.h"

namespace vexlo
{
namespace
{
constexpr int rowHeight = ChordLibraryRow::rowHeight;
constexpr int rowRightMargin = 40; // room for the scroll bar
constexpr int scrollBarThickness = 10;
// The grid has a fixed size; its viewport scrolls it.
constexpr int gridWidth = 800, gridHeight = 504;
const juce::Colour backgroundColour { 0xFF1A1A1A };
const juce::Rectangle<float> logoArea { 27.0f, 15.0f, 102.0f, 34.0f };

void configureViewport (juce::Viewport& viewport)
{
    // The vertical bar is shown and the horizontal bar hidden, and no axis scrolls without its
    // bar.
    viewport.setScrollBarsShown (true, false, false, false);
    viewport.setScrollBarThickness (scrollBarThickness);
}
} // namespace

// handleButton forwards clicks from both tabs, registered below, to switchTab.
ChordLibrary::ChordLibrary (DorvvexloAudioProcessor& processorToUse)
    : handleButton ([this] (juce::Button* clicked) { switchTab (clicked); })
    , processor (processorToUse)
    , packsTab ({}, juce::DrawableButton::ImageStretched, BinaryData::glimratabbutton_png,
                (size_t) BinaryData::glimratabbutton_pngSize)
    , generatedChordsTab (juce::translate ("Generated Chords"), juce::DrawableButton::ImageFitted)
    , backButton (juce::translate ("Back to Packs"), juce::DrawableButton::ImageFitted)
{
    auto& sharedLook = SharedResources::getCustomLookAndFeel();

    // If the SVG cannot be loaded, the page shows no logo.
    logo = juce::Drawable::createFromImageData (BinaryData::vexlologo_svg, (size_t) BinaryData::vexlologo_svgSize);
    if (logo != nullptr)
    {
        logo->setTransformToFit (logoArea, juce::RectanglePlacement::centred);
        addAndMakeVisible (*logo);
    }

    backButton.setLookAndFeel (&sharedLook);
    backButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    backButton.setComponentID ("backButton");
    backButton.onClick = [this] { backToGrid(); };

    packsTab.setLookAndFeel (&sharedLook);
    packsTab.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    packsTab.setComponentID ("glimraButton");
    packsTab.setName ("glimra-tab");
    // The packs tab starts active, matching packsContainer being the only container added below.
    packsTab.getProperties().set ("active", true);
    addAndMakeVisible (packsTab);

    generatedChordsTab.setLookAndFeel (&sharedLook);
    generatedChordsTab.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    generatedChordsTab.setComponentID ("generatedChordsButton");
    generatedChordsTab.setName ("generated-tab");
    addAndMakeVisible (generatedChordsTab);

    packsTab.addListener (&handleButton);
    generatedChordsTab.addListener (&handleButton);

    // History rows are loaded first because the list's height uses their count: 5 entries give 200
    // px.
    loadHistoryRows();

    historyRowsList.setSize (gridWidth, rowHeight * (int) historyRows.size());
    grid.setSize (gridWidth, gridHeight);

    grid.onPackSelected = [this] (juce::String key) { openPack (key); };

    // false: the viewport must not delete what it shows, since the grid and the row lists are
    // members.
    packsContainer.viewport.setViewedComponent (&grid, false);
    historyContainer.viewport.setViewedComponent (&historyRowsList, false);
    configureViewport (packsContainer.viewport);
    configureViewport (historyContainer.viewport);
    packsContainer.setLookAndFeel (&sharedLook);
    historyContainer.setLookAndFeel (&sharedLook);

    // historyContainer becomes a child only when its tab is clicked.
    addAndMakeVisible (packsContainer);
    addAndMakeVisible (footer);
}

ChordLibrary::~ChordLibrary()
{
    // Cleared first so the list cannot call back into showHistoryRows while members are being
    // destroyed.
    historyRowsList.onRowsInViewChanged = nullptr;
    packsTab.removeListener (&handleButton);
    generatedChordsTab.removeListener (&handleButton);

    for (juce::Component* c : std::initializer_list<juce::Component*> { &backButton, &packsTab, &generatedChordsTab,
                                                                        &packsContainer, &historyContainer })
        c->setLookAndFeel (nullptr);
}

void ChordLibrary::loadHistoryRows()
{
    const auto& state = VexloApp::getInstance().state;

    // Starts from empty each time, so calling it again rebuilds everything.
    historyRowsList.removeAllChildren();
    historyRows.clear();
    historyEntries.clear();

    const auto& history = state.chordBankHistory;
    for (size_t i = 0; i < history.size(); ++i)
    {
        const auto& entry = history[i];
        // Failed or empty entries get no row. The pair keeps the entry's index in the full
        // history, so a history of [ok, failed, ok] gives two rows that select 0 and 2.
        if (entry.statusCode == ChordBankStatus::success && entry.chords != nullptr)
            historyEntries.emplace_back ((unsigned long) i, entry.chords->name);
    }

    historyRows.resize (historyEntries.size());
    historyRowsList.setRowHeights (std::vector<int> (historyEntries.size(), rowHeight));
    historyRowsList.onRowsInViewChanged = [this] (juce::Range<size_t> inView) { showHistoryRows (inView); };
}

void ChordLibrary::showHistoryRows (juce::Range<size_t> inView)
{
    // Rows leave 40 px on the right for the scroll bar.
    const int width = historyRowsList.getWidth() - rowRightMargin;

    for (size_t k = 0; k < historyRows.size(); ++k)
    {
        auto& row = historyRows[k];

        // Resetting the pointer deletes the row, and a deleted JUCE component leaves its parent.
        if (!inView.contains (k))
        {
            row.reset();
            continue;
        }

        if (row == nullptr)
        {
            const auto index = historyEntries[k].first;
            // The click captures the full-history index, not the row position k.
            row = std::make_unique<ChordLibraryRow> (
                historyEntries[k].second,
                [this, index] { selectAndClose ([this, index] { processor.selectHistoryBank (index); }); });
            historyRowsList.addAndMakeVisible (*row);
        }

        // Bounds are set on every call, so rows already built follow width changes.
        row->setBounds (0, historyRowsList.rowTop (k), width, rowHeight);
    }
}

void ChordLibrary::loadPackRows (juce::String packId)
{
    // This also removes the back button; it is added again only if some pack has this id.
    packRowsList.removeAllChildren();
    packRows.clear();

    const auto& packs = VexloApp::getInstance().state.chordPacks;
    for (size_t p = 0; p < packs.size(); ++p)
    {
        const auto& pack = packs[p];
        if (pack.packId != packId)
            continue;

        packRowsList.addAndMakeVisible (backButton);

        for (size_t b = 0; b < pack.chordBanks.size(); ++b)
        {
            const auto packIndex = (unsigned long) p;
            const auto bankIndex = (unsigned long) b;
            // The text is "pack name - bank name"; the click captures the pack's and bank's
            // positions in state.chordPacks.
            auto row = std::make_unique<ChordLibraryRow> (
                pack.name + " - " + pack.chordBanks[b].name,
                [this, packIndex, bankIndex] {
                    selectAndClose ([this, packIndex, bankIndex] { processor.selectPackBank (packIndex, bankIndex); });
                });
            packRowsList.addAndMakeVisible (*row);
            packRows.push_back (std::move (row));
        }
    }
}

void ChordLibrary::selectAndClose (std::function<void()> selection)
{
    selection();
    requestClose();
}

void ChordLibrary::openPack (const juce::String& key)
{
    loadPackRows (key);
    // One extra row of height for the back button: a pack with 3 banks gives 160 px.
    packRowsList.setSize (packsContainer.getWidth(), rowHeight * ((int) packRows.size() + 1));
    packsContainer.viewport.setViewedComponent (&packRowsList, false);
    // Scrolled to the top, so a pack always opens at its back button.
    packsContainer.viewport.setViewPosition (0, 0);
    resized();
}

// The pack rows stay built until the next openPack replaces them.
void ChordLibrary::backToGrid()
{
    packsContainer.viewport.setViewedComponent (&grid, false);
    resized();
}

void ChordLibrary::switchTab (juce::Button* clicked)
{
    packsTab.getProperties().set ("active", false);
    generatedChordsTab.getProperties().set ("active", false);
    // Exactly one tab ends up marked active.
    clicked->getProperties().set ("active", true);

    if (clicked == &packsTab)
    {
        // Removing a container that is not a child does nothing, so clicking the active packs tab
        // again only resets it to the grid.
        removeChildComponent (&historyContainer);
        // The packs tab always reopens on the grid, never on a pack's rows.
        packsContainer.viewport.setViewedComponent (&grid, false);
        addAndMakeVisible (packsContainer);
    }
    else if (clicked == &generatedChordsTab)
    {
        removeChildComponent (&packsContainer);
        addAndMakeVisible (historyContainer);
    }

    repaint();
}

void ChordLibrary::paint (juce::Graphics& g) { g.fillAll (backgroundColour); }

void ChordLibrary::resized()
{
    const int W = getWidth();
    const int H = getHeight();

    generatedChordsTab.setBounds (20, 65, 200, 85);
    packsTab.setBounds (230, 65, 200, 85);
    // Both containers share the top-left corner, and the history one is 7 px shorter: on a
    // 1000×800 page they are 960×594 and 960×587.
    packsContainer.setBounds (20, 163, W - 40, H - 206);
    historyContainer.setBounds (20, 163, W - 40, H - 213);
    // The pack list takes the container's width, with one extra row for the back button.
    packRowsList.setSize (packsContainer.getWidth(), rowHeight * ((int) packRows.size() + 1));
    historyRowsList.setSize (historyContainer.getWidth(), rowHeight * (int) historyRows.size());

    // The newest history entries are in view whenever the library is laid out.
    auto& historyView = historyContainer.viewport;
    // With 12 rows (480 px) in a 400-px view, the view starts at y = 80, so the last row sits at
    // the bottom.
    historyView.setViewPosition (0, historyRowsList.getHeight() - historyView.getViewHeight());

    // The back button fills the first row and bank k goes at y = 40 (k + 1), each row 40 px
    // narrower than the list.
    backButton.setBounds (0, 0, packRowsList.getWidth() - rowRightMargin, rowHeight);
    for (size_t k = 0; k < packRows.size(); ++k)
        packRows[k]->setBounds (0, rowHeight * ((int) k + 1), packRowsList.getWidth() - rowRightMargin, rowHeight);
    // History row k goes at (0, 40 k, list width - 40, 40) once it is in view.
    historyRowsList.update();

    // The footer takes the bottom 30 px across the whole width.
    footer.setBounds (0, H - 30, W, 30);
}
} // namespace vexlo
