#pragma once

#include <JuceHeader.h>

#include "core/Subscription.h"
#include "look/CustomLookAndFeel.h"
#include "look/VexloDrawableButton.h"
#include "look/VexloTextButton.h"
#include "overlays/ImageButton.h"

#include <array>
#include <functional>
#include <memory>

namespace vexlo
{
// The seven chord packs of the Glimra line as tiles in two rows: artwork, title, and a button that
// reads "Buy Now" (opens the pack plans page) or "Purchased", by the pack list the last sync
// stored. A click on an owned tile reports its pack key; Refresh asks the controller for a sync,
// and every stored pack list relabels the buttons while the grid lives.
//
// Threads: message thread only; packsLoaded is sent there.
class ChordPacksGrid final : public juce::Component
{
public:
    static constexpr int numTiles = 7;
    static constexpr int tileSize = 167;

    // One tile: its pack key, its (untranslated) title, its artwork and the strings that name it.
    struct Tile
    {
        const char* key;
        const char* title;
        const char* imageData;
        int imageSize;
        const char* componentID;
        const char* name;
        int row;    // 1 or 2
        int column; // 1 to 4
    };

    // The tiles in tile order, which is the order of every member array below.
    static const std::array<Tile, numTiles>& tiles();

    ChordPacksGrid();
    ~ChordPacksGrid() override;

    void setupBuyButtons();
    void setupBuyButton (VexloTextButton& button, juce::String key);
    // The stored pack list holds a pack with this key (exact comparison).
    bool isOwned (juce::String key);

    void resized() override;

private:
    // Keeps the shared look-and-feel alive for the children, which the grid outlives.
    SharedLookAndFeel lookAndFeelHolder;

public:
    std::array<juce::Label, numTiles> titleLabels;
    std::array<VexloTextButton, numTiles> buyButtons;
    VexloDrawableButton refreshButton { juce::String(), juce::DrawableButton::ImageFitted };
    std::function<void (juce::String)> onPackSelected;

private:
    void handlePacksLoaded();
    void tileClicked (const juce::String& key);

    vexlo::Subscription packsLoadedToken;

public:
    std::array<ImageButton, numTiles> imageButtons;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChordPacksGrid)
};
} // namespace vexlo
