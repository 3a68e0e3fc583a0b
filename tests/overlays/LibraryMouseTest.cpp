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
