// The chord pack grid: which packs read as owned, what their tiles and buttons do, relabelling
// after a pack sync, the Refresh button, hover outlines, and the image button itself.
#include "LibraryTestSupport.h"

#include "core/ServiceSettings.h"
#include "overlays/ChordPacksGrid.h"
#include "overlays/ImageButton.h"
#include "overlays/PopupTestSupport.h"

#include <cmath>

namespace
{
using namespace vexlo::test;
using vexlo::ChordPacksGrid;

// Tile order of the grid's member arrays.
enum Tile : size_t
{
    // Indexes into imageButtons, titleLabels and buyButtons; the order here is not the screen
    // order, which the first test's table gives.
    glimra1,
    glimra2,
    glimra3,
    kestrin,
    yvane,
    treel,
    zorvane
};

// The text's width in a 19-pt font, rounded up; a buy button is this plus 25.
int measured19 (const juce::String& text) { return (int) std::ceil (juce::Font (19.0f).getStringWidthFloat (text)); }

class PacksGrid : public LibraryFixture
{
protected:
    // The grid gets the 800 x 504 size it has inside the library; each key a tile reports is
    // appended to selected, so both the keys and their order are checked.
    std::unique_ptr<ChordPacksGrid> makeGrid()
    {
        auto grid = std::make_unique<ChordPacksGrid>();
        grid->setSize (800, 504);
        grid->onPackSelected = [this] (juce::String key) { selected.add (key); };
        return grid;
    }

    juce::StringArray selected;
};

} // namespace

TEST_F (PacksGrid, TilesTitlesAndButtonsFollowTheTable)
{
    auto grid = makeGrid();

    struct Expected
    {
        Tile tile;
        int x, y;
        const char* title;
        const char* componentID;
        const char* name;
    };
    // In screen order: x steps by 187 (a 167-px tile plus a 20-px gap), and the two rows are at y
    // 35 and 277.
    const Expected table[] = {
        { treel, 20, 35, "Glimra Treel", "glimraButton-5", "glimra-5" },
        { kestrin, 207, 35, "Glimra 4 Kestrin", "glimraButton-4-kestrin", "glimra-4-kestrin" },
        { yvane, 394, 35, "Glimra 4 Yvane", "glimraButton-4-yvane", "glimra-4-yvane" },
        { glimra3, 581, 35, "Glimra 3", "glimraButton-3", "glimra-3" },
        { glimra2, 20, 277, "Glimra 2", "glimraButton-2", "glimra-2" },
        { glimra1, 207, 277, "Glimra 1", "glimraButton-1", "glimra-1" },
        { zorvane, 394, 277, "Glimra Zorvane", "glimraButton-Zorvane", "glimra-zorvane" },
    };

    for (const auto& e : table)
    {
        SCOPED_TRACE (e.title);
        auto& tile = grid->imageButtons[e.tile];
        EXPECT_EQ (tile.getBounds(), juce::Rectangle<int> (e.x, e.y, 167, 167));
        EXPECT_EQ (tile.getComponentID(), e.componentID);
        EXPECT_EQ (tile.getName(), e.name);
        EXPECT_TRUE (tile.hasImage());
        EXPECT_EQ (grid->titleLabels[e.tile].getText(), e.title);
        // Each title starts 5 px under its tile (35 + 167 + 5 = 207 = 35 + 172), and each button
        // sits just below the 25-px title.
        EXPECT_EQ (grid->titleLabels[e.tile].getBounds(), juce::Rectangle<int> (e.x, e.y + 172, 167, 25));
        // The lowest buttons end at 277 + 197 + 27 = 501.
        EXPECT_EQ (grid->buyButtons[e.tile].getBounds(),
                   juce::Rectangle<int> (e.x, e.y + 197, measured19 ("Buy Now") + 25, 27));
    }
    // The lowest buttons end inside the grid's 504 pixels.
    EXPECT_EQ (grid->buyButtons[glimra1].getBottom(), 501);

    // Children in z-order: Refresh, the titles, the tiles, the buttons, each Zorvane first.
    ASSERT_EQ (grid->getNumChildComponents(), 22);
    // 22 = Refresh plus three groups of seven; titles, tiles and buttons start at indexes 1, 8 and
    // 15, each group with Zorvane.
    EXPECT_EQ (grid->getChildComponent (0), &grid->refreshButton);
    EXPECT_EQ (grid->getChildComponent (1), &grid->titleLabels[zorvane]);
    EXPECT_EQ (grid->getChildComponent (2), &grid->titleLabels[glimra1]);
    EXPECT_EQ (grid->getChildComponent (8), &grid->imageButtons[zorvane]);
    EXPECT_EQ (grid->getChildComponent (15), &grid->buyButtons[zorvane]);
    EXPECT_EQ (grid->getChildComponent (21), &grid->buyButtons[treel]);
}

TEST_F (PacksGrid, AStoredGlimra3OwnsTileThreeOnly)
{
    // A pack of a key without a tile changes nothing.
    state().chordPacks = { pack ("glimra_3", "Glimra 3", { "Night" }), pack ("pack-midnight-soul", "Other", { "A" }) };
    auto grid = makeGrid();

    for (size_t i = 0; i < 7; ++i)
    {
        SCOPED_TRACE ((int) i);
        auto& button = grid->buyButtons[i];
        // Owned means Purchased with no handler and a normal cursor; unowned means Buy Now with a
        // handler and a pointing hand; in both cases the width follows the text.
        const bool owned = i == glimra3;
        EXPECT_EQ (button.getButtonText(), owned ? "Purchased" : "Buy Now");
        EXPECT_EQ (button.getName(), owned ? "purchasedButton" : "buyNowButton");
        EXPECT_EQ (button.getMouseCursor(),
                   juce::MouseCursor (owned ? juce::MouseCursor::NormalCursor : juce::MouseCursor::PointingHandCursor));
        EXPECT_EQ ((bool) button.onClick, !owned);
        EXPECT_EQ (button.getWidth(), measured19 (button.getButtonText()) + 25);
    }

    // Only the owned tile reports its key; clicks on unowned tiles add nothing.
    grid->imageButtons[glimra3].onClick();
    grid->imageButtons[glimra1].onClick();
    grid->imageButtons[zorvane].onClick();
    EXPECT_EQ (selected, juce::StringArray ({ "glimra_3" }));

    popuptest::StandInBrowser browser;
    // Buying an unowned pack opens exactly one page, the plans page built from the service
    // settings.
    grid->buyButtons[glimra1].onClick();
    const auto opened = browser.opened (1);
    ASSERT_EQ (opened.size(), 1);
    EXPECT_EQ (opened[0], vexlo::settings::webPageUrl ("/glimra#plans"));
    EXPECT_TRUE (opened[0].endsWith ("/glimra#plans"));

    const auto image = snapshot (*grid);
    writePng (image, "pack-grid-glimra3-owned");
}

TEST_F (PacksGrid, ASyncThatAddsGlimra1RelabelsItsButtonWhileTheGridExists)
{
    state().chordPacks = { pack ("glimra_3", "Glimra 3", { "Night" }) };
    auto grid = makeGrid();
    auto& button = grid->buyButtons[glimra1];
    ASSERT_EQ (button.getButtonText(), "Buy Now");
    // The old width is kept to prove the button is measured again for its new text.
    const auto oldWidth = button.getWidth();

    // What the controller does when a sync stores a new list: replace, save, announce.
    state().chordPacks = { pack ("glimra_3", "Glimra 3", { "Night" }), pack ("glimra_1", "Glimra 1", { "Dawn" }) };
    VexloApp::getInstance().packsLoaded.send (true);

    EXPECT_EQ (button.getButtonText(), "Purchased");
    EXPECT_EQ (button.getName(), "purchasedButton");
    // Once owned, the button loses its handler, so clicking it does nothing.
    EXPECT_FALSE (button.onClick);
    EXPECT_EQ (button.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));
    EXPECT_EQ (button.getWidth(), measured19 ("Purchased") + 25);
    EXPECT_NE (button.getWidth(), oldWidth);
    EXPECT_EQ (grid->buyButtons[glimra3].getButtonText(), "Purchased");
    EXPECT_EQ (grid->buyButtons[glimra2].getButtonText(), "Buy Now");

    grid->imageButtons[glimra1].onClick();
    EXPECT_EQ (selected, juce::StringArray ({ "glimra_1" }));

    // A grid that is gone hears nothing more.
    grid.reset();
    state().chordPacks.clear();
    VexloApp::getInstance().packsLoaded.send (true);
}

TEST_F (PacksGrid, NothingStoredOwnsNothing)
{
    auto grid = makeGrid();
    // With no packs stored, every button offers Buy Now and no tile reports a key.
    for (auto& button : grid->buyButtons)
        EXPECT_EQ (button.getButtonText(), "Buy Now");
    for (auto& tile : grid->imageButtons)
        tile.onClick();
    EXPECT_TRUE (selected.isEmpty());
}

TEST_F (PacksGrid, RefreshEndsFiftyPixelsBeforeTheRightEdgeInEveryLanguage)
{
    // The right edge stays at 800 - 50 = 750 while the width is textWidth + 36, so longer
    // translations grow to the left.
    for (const auto* lang : { "en", "de", "ru", "jp" })
    {
        SCOPED_TRACE (lang);
        VexloApp::getInstance().setLang (lang);
        auto grid = makeGrid();
        const auto& refresh = grid->refreshButton;
        EXPECT_EQ (refresh.getButtonText(), juce::translate ("Refresh"));
        EXPECT_EQ (refresh.getRight(), 750);
        EXPECT_EQ (refresh.getY(), 2);
        EXPECT_EQ (refresh.getHeight(), 25);
        EXPECT_EQ (refresh.getWidth(), refresh.textWidth + 36);
        EXPECT_EQ (refresh.getProperties()["button-kind"].toString(), "text");
        EXPECT_EQ (refresh.getProperties()["icon-name"].toString(), "refresh");
        EXPECT_EQ (grid->buyButtons[glimra1].getButtonText(), juce::translate ("Buy Now"));
    }
    // Runs with the last language set, jp, so translate returns that language's text.
    EXPECT_EQ (juce::translate ("Refresh"), juce::String::fromUTF8 ("更新"));
}

TEST_F (PacksGrid, HoverDrawsTheBlueOutlineUntilThePointerLeavesUnlessActive)
{
    auto grid = makeGrid();
    auto& tile = grid->imageButtons[glimra2];
    const juce::Colour blue (0xFFA9C1FF);

    // Inside the clip only the inner half of the 5-px line shows: 2 px at the left edge, mid-height.
    const auto edge = [&] { return snapshot (tile).getPixelAt (1, 83); };
    const auto plain = edge();
    EXPECT_NE (plain, blue);

    tile.mouseEnter (mouseEventOn (tile));
    EXPECT_TRUE (tile.isHovered());
    EXPECT_EQ (edge(), blue);
    // Hover is the tile's own state; the base button's isOver stays false.
    EXPECT_FALSE (tile.isOver()); // the base button's own hover state is left alone
    writePng (snapshot (*grid), "pack-grid-hover");

    tile.mouseExit (mouseEventOn (tile));
    EXPECT_EQ (edge(), plain);

    // The active property keeps the outline on through enter and exit.
    tile.getProperties().set ("active", true);
    EXPECT_EQ (edge(), blue);
    tile.mouseEnter (mouseEventOn (tile));
    tile.mouseExit (mouseEventOn (tile));
    EXPECT_EQ (edge(), blue);
}

TEST (ImageButton, CutsItsImageToRoundedCornersAndCoversTheWholeButton)
{
    // A 2 x 1 opaque red image in a square button: scaled to cover, centred, cut at the corners.
    juce::Image red (juce::Image::ARGB, 2, 1, true);
    red.clear (red.getBounds(), juce::Colours::red);
    juce::MemoryOutputStream png;
    juce::PNGImageFormat().writeImageToStream (red, png);

    // The image is passed as encoded PNG bytes with their size.
    vexlo::ImageButton button ({}, juce::DrawableButton::ImageStretched, png.getData(), png.getDataSize());
    button.setSize (100, 100);
    const auto image = snapshot (button);

    EXPECT_EQ (image.getPixelAt (50, 50), juce::Colours::red);
    // Edges keep the image (up to anti-aliasing); only the rounded corners are cut.
    for (auto [x, y] : { std::pair { 1, 50 }, std::pair { 98, 50 }, std::pair { 50, 1 }, std::pair { 50, 98 } })
    {
        EXPECT_EQ (image.getPixelAt (x, y).withAlpha (1.0f), juce::Colours::red);
        EXPECT_GT (image.getPixelAt (x, y).getAlpha(), 0xF0);
    }
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (99, 99).getAlpha(), 0);
}

TEST (ImageButton, DataThatDoesNotDecodeLeavesOnlyTheOutlineAndTheClick)
{
    const char junk[] = "not an image";
    vexlo::ImageButton button ({}, juce::DrawableButton::ImageStretched, junk, sizeof (junk));
    button.setSize (60, 60);
    // Data that does not decode as an image leaves hasImage false and the middle of the button
    // transparent.
    EXPECT_FALSE (button.hasImage());

    EXPECT_EQ (snapshot (button).getPixelAt (30, 30).getAlpha(), 0);
    button.mouseEnter (mouseEventOn (button));
    const auto hovered = snapshot (button);
    // The hover outline is drawn even without an image.
    EXPECT_EQ (hovered.getPixelAt (1, 30), juce::Colour (0xFFA9C1FF));
    EXPECT_EQ (hovered.getPixelAt (30, 30).getAlpha(), 0);

    int clicks = 0;
    button.onClick = [&] { ++clicks; };
    // triggerClick reaches onClick only after the message loop has run, so the test runs it for 20
    // ms before counting.
    button.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (clicks, 1);
}
