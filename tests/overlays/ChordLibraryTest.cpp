// The chord library: its three views and every way between them, the rows of the generated tab
// and of an opened pack with the banks they select, and rows that stay right when a pack sync
// replaces the list while the library is open.
#include "LibraryTestSupport.h"

#include "overlays/ChordLibrary.h"
#include "overlays/OverlayComponent.h"
#include "overlays/ViewHistoryComponent.h"

namespace
{
using namespace vexlo::test;
using vexlo::ChordLibrary;

// The three views the library can show, plus broken for any state in which the parts that make up
// a view disagree, so a half-finished switch is reported rather than read as one of the three.
enum class View
{
    grid,
    packRows,
    history,
    broken
};

// Gives the text for SCOPED_TRACE; broken leaves the switch and reaches the final return, so every
// value gets a name without a default case.
const char* nameOf (View v)
{
    switch (v)
    {
        case View::grid:
            return "grid";
        case View::packRows:
            return "pack rows";
        case View::history:
            return "history";
        case View::broken:
            break;
    }
    return "broken";
}

// Tile order of the grid's member arrays.
constexpr size_t glimra1 = 0, glimra3 = 2;

// Builds a ChordLibrary over the fixture's processor and counts how often it asks to be closed.
class Library : public LibraryFixture
{
protected:
    // Each call makes a fresh library; the 830 x 733 bounds are what the layout checks assume,
    // e.g. the footer's y of 703 is 733 minus its 30-px height.
    std::unique_ptr<ChordLibrary> open()
    {
        auto library = std::make_unique<ChordLibrary> (*processor);
        library->onClose = [this] { ++closes; };
        library->setBounds (0, 0, 830, 733);
        return library;
    }

    // Which of the three views shows, checked against everything that makes it up.
    static View viewOf (ChordLibrary& library)
    {
        // A container counts as shown only when the library itself is its parent, so a container
        // left attached after a switch makes the view broken.
        const bool packsShown = library.packsContainer.getParentComponent() == &library;
        const bool historyShown = library.historyContainer.getParentComponent() == &library;
        // Exactly one tab may carry the active property, and it must match the container that is
        // shown.
        const bool packsActive = library.packsTab.getProperties()["active"];
        const bool generatedActive = library.generatedChordsTab.getProperties()["active"];
        // The packs container's viewport shows either the grid or the pack rows list, and this
        // alone tells those two views apart.
        auto* viewed = library.packsContainer.viewport.getViewedComponent();

        // History also needs its container visible, not only parented.
        if (historyShown && !packsShown && generatedActive && !packsActive && library.historyContainer.isVisible())
            return View::history;
        // Grid and pack rows share the packs container; any other viewed component falls through
        // to broken.
        if (packsShown && !historyShown && packsActive && !generatedActive)
        {
            if (viewed == &library.grid)
                return View::grid;
            if (viewed == &library.packRowsList)
                return View::packRows;
        }
        return View::broken;
    }

    // Calls onClick directly when one is set, so the result is there at once; otherwise falls back
    // to triggerClick.
    static void click (juce::Button& b) { b.onClick ? b.onClick() : b.triggerClick(); }
    // Sends the tab to the library's shared button listener, the same route a real click on that
    // tab takes.
    static void clickTab (ChordLibrary& library, juce::Button& tab) { library.handleButton.buttonClicked (&tab); }
    // A mouse-up on the row's label, which is what selects the row's bank.
    static void clickRow (vexlo::ChordLibraryRow& row) { row.mouseUp (mouseEventOn (row.label)); }

    // Number of onClose calls: each selection adds one, view switches add none.
    int closes = 0;
};
} // namespace

TEST_F (Library, StartsOnThePacksTabWithItsLayout)
{
    auto library = open();
    EXPECT_EQ (viewOf (*library), View::grid);

    // Children from the back: logo, packs tab, generated tab, packs container, footer.
    ASSERT_EQ (library->getNumChildComponents(), 5);
    // The logo is child 0, the only Drawable among the five.
    EXPECT_NE (dynamic_cast<juce::Drawable*> (library->getChildComponent (0)), nullptr);
    EXPECT_EQ (library->getChildComponent (1), &library->packsTab);
    EXPECT_EQ (library->getChildComponent (2), &library->generatedChordsTab);
    EXPECT_EQ (library->getChildComponent (3), &library->packsContainer);
    EXPECT_EQ (library->getChildComponent (4), &library->footer);

    // The tabs are 200 wide with a 10-px gap (20 to 220, 230 to 430); the history container shares
    // the packs container's top but is 7 px shorter.
    EXPECT_EQ (library->generatedChordsTab.getBounds(), juce::Rectangle<int> (20, 65, 200, 85));
    EXPECT_EQ (library->packsTab.getBounds(), juce::Rectangle<int> (230, 65, 200, 85));
    EXPECT_EQ (library->packsContainer.getBounds(), juce::Rectangle<int> (20, 163, 790, 527));
    EXPECT_EQ (library->historyContainer.getBounds(), juce::Rectangle<int> (20, 163, 790, 520));
    EXPECT_EQ (library->footer.getBounds(), juce::Rectangle<int> (0, 703, 830, 30));
    EXPECT_EQ (library->grid.getBounds(), juce::Rectangle<int> (0, 0, 800, 504));
    // The logo's centre sits at y 32, inside the 65 px above the tabs.
    EXPECT_EQ (library->getChildComponent (0)->getBoundsInParent().toFloat().getCentre().y, 32.0f);

    // These IDs, names and texts are fixed here, so renaming any of them in the library fails this
    // test.
    EXPECT_EQ (library->packsTab.getComponentID(), "glimraButton");
    EXPECT_EQ (library->packsTab.getName(), "glimra-tab");
    EXPECT_EQ (library->generatedChordsTab.getComponentID(), "generatedChordsButton");
    EXPECT_EQ (library->generatedChordsTab.getName(), "generated-tab");
    EXPECT_EQ (library->generatedChordsTab.getButtonText(), "Generated Chords");
    EXPECT_EQ (library->backButton.getButtonText(), "Back to Packs");
    EXPECT_EQ (library->backButton.getComponentID(), "backButton");
    EXPECT_FALSE (library->packsContainer.viewport.getHorizontalScrollBar().isVisible());
    EXPECT_EQ (library->packsContainer.viewport.getScrollBarThickness(), 10);

    const auto image = snapshot (*library);
    writePng (image, "library-packs-tab");
    // Pixel (5, 5) is the window background; (5, 715) falls inside the footer, which spans y 703
    // to 733.
    EXPECT_EQ (image.getPixelAt (5, 5), juce::Colour (0xFF1A1A1A));
    EXPECT_EQ (image.getPixelAt (5, 715), juce::Colours::black); // the footer
    // The active packs tab is outlined in pale blue (inner half of its 5-px line).
    EXPECT_EQ (image.getPixelAt (231, 107), juce::Colour (0xFFA9C1FF));
}

// Walks every transition from a table in which each step's target is the next step's start.
TEST_F (Library, EveryWayBetweenTheThreeViews)
{
    // One stored pack under the glimra_3 key makes tile three owned and tile one unowned; one
    // history record gives the generated tab a row.
    state().chordPacks = { pack ("glimra_3", "Keys", { "Warm", "Dark" }) };
    state().chordBankHistory = { record (0, "Lofi") };
    auto library = open();
    auto& lib = *library;

    struct Step
    {
        const char* action;
        View from, to;
    };
    // Besides real switches, the table clicks the tab that is already active (both tabs) and an
    // unowned tile; all three must leave the view where it is.
    const Step steps[] = {
        { "owned tile", View::grid, View::packRows },      { "back", View::packRows, View::grid },
        { "owned tile", View::grid, View::packRows },      { "packs tab", View::packRows, View::grid },
        { "owned tile", View::grid, View::packRows },      { "generated tab", View::packRows, View::history },
        { "generated tab", View::history, View::history }, { "packs tab", View::history, View::grid },
        { "packs tab", View::grid, View::grid },           { "unowned tile", View::grid, View::grid },
        { "generated tab", View::grid, View::history },    { "packs tab", View::history, View::grid },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (juce::String (step.action) + " from " + nameOf (step.from));
        // ASSERT rather than EXPECT: once the chain breaks, later steps would start from the wrong
        // view.
        ASSERT_EQ (viewOf (lib), step.from);
        const juce::String action (step.action);
        // The final else handles "generated tab", the only action left.
        if (action == "owned tile")
            click (lib.grid.imageButtons[glimra3]);
        else if (action == "unowned tile")
            click (lib.grid.imageButtons[glimra1]);
        else if (action == "back")
            click (lib.backButton);
        else if (action == "packs tab")
            clickTab (lib, lib.packsTab);
        else
            clickTab (lib, lib.generatedChordsTab);
        EXPECT_EQ (viewOf (lib), step.to);
    }
    // Switching views never closes the library or selects a bank, so the bank reference stays 0.
    EXPECT_EQ (closes, 0);
    EXPECT_EQ (processor->getBankRef(), 0u);
}

TEST_F (Library, TheGeneratedTabListsSuccessfulBanksAndSelectsTheirOwnEntries)
{
    // Of four entries only the first and fourth become rows: the one with first argument 1 and the
    // one with no name are left out, so row 1 stands for entry 3.
    state().chordBankHistory = { record (0, "Lofi"), record (1, "Broken"), record (0, {}), record (0, "Bossa") };
    auto library = open();
    clickTab (*library, library->generatedChordsTab);

    ASSERT_EQ (library->historyRows.size(), 2u);
    EXPECT_EQ (library->historyRows[0]->label.getText(), "Lofi");
    EXPECT_EQ (library->historyRows[1]->label.getText(), "Bossa");
    // Rows are 750 x 40 and stacked; the list is 790 wide and 2 x 40 = 80 tall.
    EXPECT_EQ (library->historyRows[0]->getBounds(), juce::Rectangle<int> (0, 0, 750, 40));
    EXPECT_EQ (library->historyRows[1]->getBounds(), juce::Rectangle<int> (0, 40, 750, 40));
    EXPECT_EQ (library->historyRowsList.getBounds(), juce::Rectangle<int> (0, 0, 790, 80));
    // Fewer rows than fit: shown from the top.
    EXPECT_EQ (library->historyContainer.viewport.getViewPositionY(), 0);

    const auto image = snapshot (*library);
    writePng (image, "library-generated-tab");
    // The active generated tab is pale blue; rows sit on the black panel with a dark grey line.
    EXPECT_EQ (image.getPixelAt (25, 70), juce::Colour (0xFFA9C1FF));
    // Row pixels start at (30, 173), 10 px inside the container at (20, 163); y 20 of a row is its
    // black middle, while y 39 and y 79 are the bottom lines of rows 0 and 1.
    EXPECT_EQ (image.getPixelAt (30 + 700, 173 + 20), juce::Colours::black);
    EXPECT_EQ (image.getPixelAt (30 + 700, 173 + 39), juce::Colour (0xFF555555));
    EXPECT_EQ (image.getPixelAt (30 + 700, 173 + 79), juce::Colour (0xFF555555));

    // Row 1 selects entry 3 (Bossa), not entry 1, hands the processor that entry's chords and
    // closes the library once.
    clickRow (*library->historyRows[1]);
    EXPECT_EQ (processor->getBankRef(), historyRef (3));
    EXPECT_EQ (processor->currentBank, state().chordBankHistory[3].chords);
    EXPECT_EQ (closes, 1);

    // The history only grows while the library is open: the row still selects its own entry.
    state().chordBankHistory.push_back (record (0, "Newer"));
    // Row 0 still selects entry 0 after the append, and no row is added for the new entry.
    clickRow (*library->historyRows[0]);
    EXPECT_EQ (processor->getBankRef(), historyRef (0));
    EXPECT_EQ (library->historyRows.size(), 2u);
}

TEST_F (Library, AnEmptyHistoryGivesAnEmptyGeneratedTab)
{
    auto library = open();
    clickTab (*library, library->generatedChordsTab);
    EXPECT_TRUE (library->historyRows.empty());
    // With no entries the list collapses to zero height.
    EXPECT_EQ (library->historyRowsList.getHeight(), 0);
}

TEST_F (Library, ALongHistoryOpensAtItsNewestRows)
{
    for (int i = 0; i < 30; ++i)
        state().chordBankHistory.push_back (record (0, "Bank " + juce::String (i)));
    auto library = open();
    clickTab (*library, library->generatedChordsTab);

    auto& view = library->historyContainer.viewport;
    // 30 rows x 40 px = 1200; with a 500-px view, the opening position 1200 - 500 = 700 shows the
    // last rows.
    EXPECT_EQ (library->historyRowsList.getHeight(), 1200);
    EXPECT_EQ (view.getViewHeight(), 500);
    EXPECT_EQ (view.getViewPositionY(), 700);
    EXPECT_TRUE (view.getVerticalScrollBar().isVisible());
    EXPECT_FALSE (view.getHorizontalScrollBar().isVisible());

    const auto image = snapshot (*library);
    writePng (image, "library-generated-tab-long");
    // The newest row's bottom line is the last pixel row of the view.
    EXPECT_EQ (image.getPixelAt (30 + 700, 173 + 499), juce::Colour (0xFF555555));
}

TEST_F (Library, AnOpenedPackListsItsBanksUnderTheBackRow)
{
    // The glimra_3 pack is at index 1 in the stored list; its row texts are the pack name, " - ",
    // and the bank name.
    state().chordPacks = { pack ("glimra_2", "Pads", { "Soft" }), pack ("glimra_3", "Keys", { "Warm", "Dark" }) };
    auto library = open();
    click (library->grid.imageButtons[glimra3]);

    EXPECT_EQ (viewOf (*library), View::packRows);
    ASSERT_EQ (library->packRows.size(), 2u);
    // The back button moves into the rows list as row 0, so the banks start at y 40 and the list
    // is 3 x 40 = 120 tall.
    EXPECT_EQ (library->backButton.getParentComponent(), &library->packRowsList);
    EXPECT_EQ (library->backButton.getBounds(), juce::Rectangle<int> (0, 0, 750, 40));
    EXPECT_EQ (library->packRows[0]->label.getText(), "Keys - Warm");
    EXPECT_EQ (library->packRows[1]->label.getText(), "Keys - Dark");
    EXPECT_EQ (library->packRows[0]->getBounds(), juce::Rectangle<int> (0, 40, 750, 40));
    EXPECT_EQ (library->packRows[1]->getBounds(), juce::Rectangle<int> (0, 80, 750, 40));
    EXPECT_EQ (library->packRowsList.getHeight(), 120);
    EXPECT_EQ (library->packsContainer.viewport.getViewPositionY(), 0);

    const auto image = snapshot (*library);
    writePng (image, "library-opened-pack");
    // y 119 is the last bank row's bottom line; y 160, below the 120-px list, is the black panel.
    EXPECT_EQ (image.getPixelAt (30 + 700, 173 + 119), juce::Colour (0xFF555555));
    EXPECT_EQ (image.getPixelAt (30 + 700, 173 + 160), juce::Colours::black);

    // packRef (1, 1) is pack 1 of the stored list, bank 1; the selected bank carries the row's
    // text as its name and is marked as coming from a pack.
    clickRow (*library->packRows[1]);
    EXPECT_EQ (processor->getBankRef(), packRef (1, 1));
    ASSERT_NE (processor->currentBank, nullptr);
    EXPECT_EQ (processor->currentBank->name, "Keys - Dark");
    EXPECT_TRUE (processor->currentBank->fromPack);
    EXPECT_EQ (closes, 1);
}

TEST_F (Library, TwoPacksWithOneKeyShareOneBackRow)
{
    // Two packs share the glimra_3 key, at indexes 0 and 2, with an unrelated pack between them.
    state().chordPacks = { pack ("glimra_3", "Keys", { "Warm" }), pack ("glimra_1", "Other", { "X" }),
                           pack ("glimra_3", "Keys Two", { "Cold", "Hot" }) };
    auto library = open();
    click (library->grid.imageButtons[glimra3]);

    // Three bank rows plus the single back button give 4 children, and 4 x 40 = 160 px of height.
    ASSERT_EQ (library->packRows.size(), 3u);
    EXPECT_EQ (library->packRowsList.getNumChildComponents(), 4);
    EXPECT_EQ (library->packRows[2]->label.getText(), "Keys Two - Hot");
    EXPECT_EQ (library->packRowsList.getHeight(), 160);
    clickRow (*library->packRows[1]);
    // Row 1 is Keys Two's first bank; its reference keeps that pack's own index 2 in the stored
    // list, not its position among the opened rows.
    EXPECT_EQ (processor->getBankRef(), packRef (2, 0));
}

TEST_F (Library, RowsOfAnOpenPackKeepTheirPositionsWhenASyncReplacesTheList)
{
    state().chordPacks = { pack ("glimra_2", "Pads", { "Soft" }), pack ("glimra_3", "Keys", { "Warm", "Dark" }) };
    auto library = open();
    click (library->grid.imageButtons[glimra3]);
    // Each row holds a (pack index, bank index) position, not its text, which is why the sync
    // below can move what a row selects.
    ASSERT_EQ (library->packRows.size(), 2u);

    // The sync stores a list in which the second pack has one bank only, then announces it.
    state().chordPacks = { pack ("glimra_2", "Pads", { "Soft" }), pack ("glimra_3", "Keys", { "Warmer" }),
                           pack ("glimra_1", "Glimra 1", { "Dawn" }) };
    // The list is stored before the announcement, because the grid relabels itself from whatever
    // the state holds when it hears it.
    VexloApp::getInstance().packsLoaded.send (true);

    // Still the rows that were opened, with their texts; the grid behind relabelled itself.
    EXPECT_EQ (viewOf (*library), View::packRows);
    EXPECT_EQ (library->packRows[0]->label.getText(), "Keys - Warm");
    EXPECT_EQ (library->packRows[1]->label.getText(), "Keys - Dark");
    // The new list now holds a glimra_1 pack, so that tile's button reads as owned.
    EXPECT_EQ (library->grid.buyButtons[glimra1].getButtonText(), "Purchased");

    // Position (1, 1) no longer exists: nothing is selected, the library still closes.
    clickRow (*library->packRows[1]);
    // The reference stays 0 and no bank is set, but the close is still counted.
    EXPECT_EQ (processor->getBankRef(), 0u);
    EXPECT_EQ (processor->currentBank, nullptr);
    EXPECT_EQ (closes, 1);

    // Position (1, 0) selects what the new list holds there.
    clickRow (*library->packRows[0]);
    EXPECT_EQ (processor->getBankRef(), packRef (1, 0));
    // The same row position now yields the new list's bank name, not the label the row still
    // shows.
    EXPECT_EQ (processor->currentBank->name, "Keys - Warmer");
}

TEST_F (Library, ItsTextsFollowTheInterfaceLanguage)
{
    // The language is set before open, because the texts are read when the library is built.
    VexloApp::getInstance().setLang ("fr");
    auto library = open();
    EXPECT_EQ (library->generatedChordsTab.getButtonText(), juce::translate ("Generated Chords"));
    // The inequality proves that a French translation exists, so the equality above is not a
    // trivial match with the English text.
    EXPECT_NE (library->generatedChordsTab.getButtonText(), "Generated Chords");
    EXPECT_EQ (library->backButton.getButtonText(), juce::translate ("Back to Packs"));
    EXPECT_NE (library->backButton.getButtonText(), "Back to Packs");
}

// The overlay builds the real library and history, and a selection in either takes it off the
// screen through the host's callback.
TEST_F (Library, TheOverlayBuildsTheLibraryAndTheHistory)
{
    // The third argument gives the entry text beyond its name; the overlay shows the library and
    // then the history popup.
    state().chordBankHistory = { record (0, "Lofi", "Mellow.") };
    OverlayComponent overlay (*processor);
    int overlayCloses = 0;

    for (const auto p : { Popup::chordLibrary, Popup::viewHistory })
    {
        // Each pass replaces the popup, and the new one is child 0; onClose is set again after
        // showPopup.
        overlay.showPopup (p);
        overlay.setBounds (0, 0, 830, 733);
        overlay.onClose = [&] { ++overlayCloses; };
        ASSERT_GE (overlay.getNumChildComponents(), 1);
        auto* shown = overlay.getChildComponent (0);

        if (p == Popup::chordLibrary)
        {
            auto* library = dynamic_cast<vexlo::ChordLibrary*> (shown);
            ASSERT_NE (library, nullptr);
            EXPECT_EQ (library->getBounds(), juce::Rectangle<int> (0, 0, 830, 733));
            // A selection in the library reaches the overlay's onClose, which counts the first
            // close.
            library->handleButton.buttonClicked (&library->generatedChordsTab);
            clickRow (*library->historyRows[0]);
            writePng (snapshot (overlay), "overlay-library");
        }
        else
        {
            auto* history = dynamic_cast<ViewHistoryComponent*> (shown);
            ASSERT_NE (history, nullptr);
            // 680 x 560 centred in 830 x 733: x = (830 - 680) / 2 = 75, and y = (733 - 560) / 2 =
            // 86.5, rounded down to 86.
            EXPECT_EQ (history->getBounds(), juce::Rectangle<int> (75, 86, 680, 560));
            writePng (snapshot (overlay), "overlay-history");
            history->rows[0]->mouseUp (mouseEventOn (history->rows[0]->label));
        }
    }

    // One close per popup; both select history entry 0.
    EXPECT_EQ (overlayCloses, 2);
    EXPECT_EQ (processor->getBankRef(), historyRef (0));
}

// Thousands of entries: only the rows near the view exist, each at 40 k.
TEST_F (Library, ALongHistoryBuildsOnlyTheRowsNearTheView)
{
    // The first argument alternates 0 and 1, so only even entries become rows: 2500 of them,
    // 100000 px in all, opened at 100000 - 500.
    for (int i = 0; i < 5000; ++i)
        state().chordBankHistory.push_back (record (i % 2, "Bank " + juce::String (i)));
    auto library = open();
    clickTab (*library, library->generatedChordsTab);

    // The successful entries are the even ones: row k is entry 2 k.
    ASSERT_EQ (library->historyRows.size(), 2500u);
    EXPECT_EQ (library->historyRowsList.getHeight(), 2500 * 40);
    auto& view = library->historyContainer.viewport;
    EXPECT_EQ (view.getViewPositionY(), 2500 * 40 - 500);

    // historyRows keeps one slot per row, but slots for rows that have not been built hold null;
    // each built row must sit at 40 k and show entry 2 k.
    size_t builtRows = 0;
    for (size_t k = 0; k < library->historyRows.size(); ++k)
    {
        if (auto& row = library->historyRows[k])
        {
            ++builtRows;
            EXPECT_EQ (row->getBounds(), juce::Rectangle<int> (0, 40 * (int) k, 750, 40));
            EXPECT_EQ (row->label.getText(), "Bank " + juce::String (2 * (int) k));
        }
    }
    // A 500-px view spans 12.5 rows, so more than 12 built means some margin; fewer than 50 rules
    // out building everything.
    EXPECT_GT (builtRows, 12u);
    EXPECT_LT (builtRows, 50u);
    // Opened at the bottom: the last row exists and the first does not.
    EXPECT_NE (library->historyRows.back(), nullptr);
    EXPECT_EQ (library->historyRows.front(), nullptr);

    // Scrolling to the top builds the first rows and drops the last, already by the time
    // setViewPosition returns.
    view.setViewPosition (0, 0);
    ASSERT_NE (library->historyRows.front(), nullptr);
    EXPECT_EQ (library->historyRows.back(), nullptr);
    // Row 3 stands for entry 2 x 3 = 6.
    clickRow (*library->historyRows[3]);
    EXPECT_EQ (processor->getBankRef(), historyRef (6));
}
