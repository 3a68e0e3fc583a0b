// Real mouse input on a (virtual) display: JUCE itself finds the component under the pointer and
// delivers enter, exit, down and up, so these tests also check the listeners the rows register.
// Named Window* so that the window test stage runs them under Xvfb; without a display they skip.
#include "LibraryTestSupport.h"

#include "overlays/ChordLibrary.h"
#include "overlays/ViewHistoryComponent.h"

namespace
{
using namespace vexlo::test;

class WindowLibrary : public LibraryFixture
{
protected:
    void SetUp() override
    {
        if (!hasDisplay())
            GTEST_SKIP() << "no display";
        LibraryFixture::SetUp();
    }

    int closes = 0;
};
} // namespace

TEST_F (WindowLibrary, RowsLightUpUnderThePointerAndSelectOnRelease)
{
    state().chordBankHistory = { record (0, "Lofi"), record (0, "Bossa") };
    vexlo::ChordLibrary library (*processor);
    library.onClose = [this] { ++closes; };
    library.setBounds (0, 0, 830, 733);
    OnScreen screen (library);
    ASSERT_TRUE (screen.ok());

    screen.click (library.generatedChordsTab);
    ASSERT_EQ (library.historyContainer.getParentComponent(), &library);

    auto& row = *library.historyRows[1];
    const auto lineColour = [&] { return snapshot (row).getPixelAt (300, 39); };
    EXPECT_EQ (lineColour(), juce::Colour (0xFF555555));

    screen.move (row);
    EXPECT_TRUE (row.hovered);
    EXPECT_EQ (row.label.findColour (juce::Label::textColourId), juce::Colour (0xFFF9CC04));
    EXPECT_EQ (lineColour(), juce::Colour (0xFFF9CC04));
    writePng (snapshot (library), "library-row-hovered");

    screen.move ({ 800, 20 });
    EXPECT_FALSE (row.hovered);
    EXPECT_EQ (row.label.findColour (juce::Label::textColourId), juce::Colours::white);
    EXPECT_EQ (lineColour(), juce::Colour (0xFF555555));

    screen.click (row);
    EXPECT_EQ (processor->getBankRef(), historyRef (1));
    EXPECT_EQ (closes, 1);
}

TEST_F (WindowLibrary, TilesOutlineUnderThePointerAndAnOwnedTileOpensItsPack)
{
    state().chordPacks = { pack ("glimra_3", "Keys", { "Warm", "Dark" }) };
    vexlo::ChordLibrary library (*processor);
    library.onClose = [this] { ++closes; };
    library.setBounds (0, 0, 830, 733);
    OnScreen screen (library);
    ASSERT_TRUE (screen.ok());

    auto& tile = library.grid.imageButtons[2];
    screen.move (tile);
    EXPECT_TRUE (tile.isHovered());
    EXPECT_EQ (snapshot (tile).getPixelAt (1, 83), juce::Colour (0xFFA9C1FF));
    screen.move ({ 5, 400 });
    EXPECT_FALSE (tile.isHovered());

    screen.click (tile);
    ASSERT_EQ (library.packsContainer.viewport.getViewedComponent(), &library.packRowsList);
    screen.click (*library.packRows[1]);
    EXPECT_EQ (processor->getBankRef(), packRef (0, 1));
    EXPECT_EQ (closes, 1);
}

TEST_F (WindowLibrary, HistoryRowsSelectOnlyFromTheirText)
{
    state().chordBankHistory = { record (0, "Lofi", "Mellow chords."), record (1, "Broken", "Failed.") };
    ViewHistoryComponent popup (*processor);
    popup.onClose = [this] { ++closes; };
    popup.setBounds (0, 0, 680, 560);
    OnScreen screen (popup);
    ASSERT_TRUE (screen.ok());

    auto& response = *popup.rows[1];
    const auto rowOrigin = popup.getLocalPoint (&response, juce::Point<int>());

    // The 10-px margin and the icon do nothing; neither does any click on the failed record.
    screen.click (rowOrigin + juce::Point<int> (4, 20));
    screen.click (rowOrigin + juce::Point<int> (28, 21));
    screen.click (*popup.rows[2]);
    screen.click (*popup.rows[3]);
    EXPECT_EQ (processor->getBankRef(), 0u);
    EXPECT_EQ (closes, 0);

    screen.click (response.label);
    EXPECT_EQ (processor->getBankRef(), historyRef (0));
    EXPECT_EQ (closes, 1);
}

namespace
{
// One wheel step scrolls a list as far over one of its rows as over its empty strip right of the
// rows (where only the list itself is under the pointer). Both points are in the top component.
void expectOneStepScrollsAlikeOverARowAndTheEmptyStrip (OnScreen& screen, juce::Component& top, juce::Viewport& view,
                                                        juce::Point<int> overRow, juce::Point<int> overEmptyStrip)
{
    // The points are where they are meant to be: a row's text, and the bare list.
    auto* underRow = top.getComponentAt (overRow);
    ASSERT_NE (dynamic_cast<juce::Label*> (underRow), nullptr);
    ASSERT_EQ (top.getComponentAt (overEmptyStrip), view.getViewedComponent());

    const int start = view.getViewPositionY();
    screen.wheel (overRow, 1);
    const int afterRow = view.getViewPositionY();
    screen.wheel (overEmptyStrip, 1);
    const int afterStrip = view.getViewPositionY();

    EXPECT_GT (start - afterRow, 0);
    EXPECT_EQ (start - afterRow, afterRow - afterStrip) << "from " << start;
    // And back down, over a row.
    screen.wheel (overRow, -1);
    EXPECT_EQ (view.getViewPositionY(), afterRow);
}
} // namespace

TEST_F (WindowLibrary, OneWheelStepOverAHistoryRowScrollsAsFarAsOverTheEmptyStrip)
{
    for (int i = 0; i < 30; ++i)
        state().chordBankHistory.push_back (record (i % 4 == 3 ? 1 : 0, "Bank " + juce::String (i),
                                                    "An answer from the service, two lines long at this width: "
                                                    "the chords, their voicings and where they lead."));
    ViewHistoryComponent popup (*processor);
    popup.setBounds (0, 0, 680, 560);
    OnScreen screen (popup);
    ASSERT_TRUE (screen.ok());

    // The list starts at (30, 100) in the popup; its rows are 600 wide and the view shows 610 of it
    // beside the 10-px scroll bar.
    expectOneStepScrollsAlikeOverARowAndTheEmptyStrip (screen, popup, popup.container.viewport, { 30 + 300, 100 + 190 },
                                                       { 30 + 605, 100 + 190 });
}

TEST_F (WindowLibrary, OneWheelStepOverAGeneratedRowScrollsAsFarAsOverTheEmptyStrip)
{
    for (int i = 0; i < 40; ++i)
        state().chordBankHistory.push_back (record (0, "Bank " + juce::String (i)));
    vexlo::ChordLibrary library (*processor);
    library.setBounds (0, 0, 830, 733);
    OnScreen screen (library);
    ASSERT_TRUE (screen.ok());
    screen.click (library.generatedChordsTab);
    ASSERT_EQ (library.historyContainer.getParentComponent(), &library);

    // The list starts at (30, 173) in the library; its rows are 750 wide and the view shows 760 of it.
    expectOneStepScrollsAlikeOverARowAndTheEmptyStrip (screen, library, library.historyContainer.viewport,
                                                       { 30 + 300, 173 + 200 }, { 30 + 755, 173 + 200 });
}
