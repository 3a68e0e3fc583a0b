/*
 * Lays out seven pack tiles from a static table, each with an image button, a title and a buy
 * button. The buy button reads "Purchased" when the app's chordPacks list holds the tile's key;
 * otherwise it reads "Buy Now" and opens the plans web page. A click on an owned tile passes its
 * key to onPackSelected. Refresh asks the app to load packs, and the packsLoaded subscription then
 * relabels and re-lays out the buy buttons, whose widths follow their texts.
 */
#include "overlays/ChordPacksGrid.h"

#include "BinaryData.h"
#include "core/ServiceSettings.h"
#include "core/VexloApp.h"
#include "platform/Browser.h"

namespace vexlo
{
namespace
{
constexpr int firstTileX = 20;
constexpr int tileGap = 20;
constexpr int firstRowY = 35;
// A grid row is 75 px taller than a tile, leaving room for the title and buy button below it.
constexpr int rowStep = ChordPacksGrid::tileSize + 75;
constexpr int titleGap = 5;
constexpr int titleHeight = 25;
constexpr int buyButtonHeight = 27;
constexpr int buyButtonPadding = 25;
constexpr int refreshY = 2, refreshHeight = 25, refreshRightMargin = 50, refreshIconRoom = 36;
// Made on each use: a font caches its typeface once it measures text, and one living in a static would
// hold the interface's typeface past JUCE's leak counters at exit.
juce::Font titleFont() { return juce::Font (19.0f); }

// Children are added, and the buy buttons first labelled, in this tile order (Zorvane first).
constexpr std::array<size_t, ChordPacksGrid::numTiles> additionOrder { 6, 0, 1, 2, 3, 4, 5 };

// Opened through openInBrowser, the same route WebLinkButton uses.
void openPackPlansPage() { openInBrowser (juce::URL (settings::webPageUrl ("/glimra#plans"))); }
} // namespace

const std::array<ChordPacksGrid::Tile, ChordPacksGrid::numTiles>& ChordPacksGrid::tiles()
{
    // Per tile: the key matched against pack ids, title, image data and size, componentID, name,
    // and two numbers that place it on the grid, counted from 1.
    static const std::array<Tile, numTiles> table { {
        { "glimra_1", "Glimra 1", BinaryData::Glimra1_png, BinaryData::Glimra1_pngSize, "glimraButton-1", "glimra-1", 2,
          2 },
        { "glimra_2", "Glimra 2", BinaryData::Glimra2_png, BinaryData::Glimra2_pngSize, "glimraButton-2", "glimra-2", 2,
          1 },
        { "glimra_3", "Glimra 3", BinaryData::Glimra3_png, BinaryData::Glimra3_pngSize, "glimraButton-3", "glimra-3", 1,
          4 },
        { "glimra_4_kestrin", "Glimra 4 Kestrin", BinaryData::Glimra4Kestrin_png, BinaryData::Glimra4Kestrin_pngSize,
          "glimraButton-4-kestrin", "glimra-4-kestrin", 1, 2 },
        { "glimra_4_yvane", "Glimra 4 Yvane", BinaryData::Glimra4Yvane_png, BinaryData::Glimra4Yvane_pngSize,
          "glimraButton-4-yvane", "glimra-4-yvane", 1, 3 },
        { "glimra_5_treel", "Glimra Treel", BinaryData::GlimraTreel_png, BinaryData::GlimraTreel_pngSize,
          "glimraButton-5", "glimra-5", 1, 1 },
        { "glimra_zorvane", "Glimra Zorvane", BinaryData::GlimraZorvane_png, BinaryData::GlimraZorvane_pngSize,
          "glimraButton-Zorvane", "glimra-zorvane", 2, 3 },
    } };
    return table;
}

// The buttons are built in table order, so imageButtons[i] shows the image of tiles()[i].
ChordPacksGrid::ChordPacksGrid()
    : imageButtons {
        { { {}, juce::DrawableButton::ImageStretched, tiles()[0].imageData, (size_t) tiles()[0].imageSize },
          { {}, juce::DrawableButton::ImageStretched, tiles()[1].imageData, (size_t) tiles()[1].imageSize },
          { {}, juce::DrawableButton::ImageStretched, tiles()[2].imageData, (size_t) tiles()[2].imageSize },
          { {}, juce::DrawableButton::ImageStretched, tiles()[3].imageData, (size_t) tiles()[3].imageSize },
          { {}, juce::DrawableButton::ImageStretched, tiles()[4].imageData, (size_t) tiles()[4].imageSize },
          { {}, juce::DrawableButton::ImageStretched, tiles()[5].imageData, (size_t) tiles()[5].imageSize },
          { {}, juce::DrawableButton::ImageStretched, tiles()[6].imageData, (size_t) tiles()[6].imageSize } }
    }
{
    auto& sharedLook = SharedResources::getCustomLookAndFeel();

    refreshButton.setButtonText (juce::translate ("Refresh"));
    refreshButton.getProperties().set ("button-kind", "text");
    refreshButton.getProperties().set ("icon-name", "refresh");
    refreshButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    refreshButton.setLookAndFeel (&sharedLook);
    addAndMakeVisible (refreshButton);
    // Loading is left to the app; the grid updates when packsLoaded fires.
    refreshButton.onClick = [] { VexloApp::getInstance().loadPacks(); };

    // The bool payload is ignored, so every notification relabels and re-lays out the grid.
    packsLoadedToken = VexloApp::getInstance().packsLoaded.subscribe ([this] (bool) { handlePacksLoaded(); });

    for (auto i : additionOrder)
    {
        titleLabels[i].setText (tiles()[i].title, juce::dontSendNotification);
        titleLabels[i].setFont (titleFont());
        addAndMakeVisible (titleLabels[i]);
    }

    for (auto i : additionOrder)
    {
        auto& tile = imageButtons[i];
        tile.setLookAndFeel (&sharedLook);
        tile.setMouseCursor (juce::MouseCursor::PointingHandCursor);
        tile.setComponentID (tiles()[i].componentID);
        tile.setName (tiles()[i].name);
        const juce::String key (tiles()[i].key);
        // Each tile passes its own key to tileClicked, which checks ownership at the moment of the
        // click.
        tile.onClick = [this, key] { tileClicked (key); };
        addAndMakeVisible (tile);
    }

    // The buy buttons get their texts, and so their textWidth, before being added and laid out.
    setupBuyButtons();

    for (auto i : additionOrder)
        addAndMakeVisible (buyButtons[i]);
}

// Clears the shared look-and-feel from every component given it in the constructor.
ChordPacksGrid::~ChordPacksGrid()
{
    refreshButton.setLookAndFeel (nullptr);
    for (auto& tile : imageButtons)
        tile.setLookAndFeel (nullptr);
    for (auto& button : buyButtons)
        button.setLookAndFeel (nullptr);
}

void ChordPacksGrid::setupBuyButtons()
{
    for (auto i : additionOrder)
        setupBuyButton (buyButtons[i], tiles()[i].key);
}

void ChordPacksGrid::setupBuyButton (VexloTextButton& button, juce::String key)
{
    button.setLookAndFeel (&SharedResources::getCustomLookAndFeel());

    // The look-and-feel tells the two states apart by the component name.
    if (isOwned (key))
    {
        button.setButtonText (juce::translate ("Purchased"));
        button.setName ("purchasedButton");
        // An owned pack's button has no click action and keeps the normal pointer.
        button.onClick = nullptr;
        button.setMouseCursor (juce::MouseCursor::NormalCursor);
    }
    else
    {
        button.setButtonText (juce::translate ("Buy Now"));
        button.setName ("buyNowButton");
        button.setMouseCursor (juce::MouseCursor::PointingHandCursor);
        // A plain function with no captures, so the button's action does not depend on this grid.
        button.onClick = openPackPlansPage;
    }
}

// Reads the app's current pack list on each call, so the answer follows the latest load.
bool ChordPacksGrid::isOwned (juce::String key)
{
    for (const auto& pack : VexloApp::getInstance().state.chordPacks)
        if (pack.packId == key)
            return true;

    return false;
}

void ChordPacksGrid::tileClicked (const juce::String& key)
{
    // Clicks on packs that are not owned do nothing, and so do clicks when onPackSelected is
    // unset.
    if (isOwned (key) && onPackSelected)
        onPackSelected (key);
}

// The buttons' widths follow their new texts.
void ChordPacksGrid::handlePacksLoaded()
{
    setupBuyButtons();
    resized();
}

void ChordPacksGrid::resized()
{
    const int W = getWidth();
    const int t = refreshButton.textWidth;

    // Keeps 50 px to the right edge and 36 px for the icon: with W = 800 and a 60-px text, the
    // button is at x = 654 and 96 px wide.
    refreshButton.setBounds (W - t - refreshRightMargin - refreshIconRoom, refreshY, t + refreshIconRoom,
                             refreshHeight);

    for (size_t i = 0; i < (size_t) numTiles; ++i)
    {
        const auto& tile = tiles()[i];
        // Grid positions count from 1. Each column step adds tileSize + 20 px, and row r starts at
        // 35 + (r - 1)(tileSize + 75).
        const int x = firstTileX + (tile.column - 1) * (tileSize + tileGap);
        const int y = firstRowY + (tile.row - 1) * rowStep;

        imageButtons[i].setBounds (x, y, tileSize, tileSize);
        titleLabels[i].setBounds (x, y + tileSize + titleGap, tileSize, titleHeight);
        // The buy button sits right under the title, 25 px wider than its text: a 70-px text gives
        // a 95-px button.
        buyButtons[i].setBounds (x, titleLabels[i].getBottom(), buyButtons[i].textWidth + buyButtonPadding,
                                 buyButtonHeight);
    }
}
} // namespace vexlo
