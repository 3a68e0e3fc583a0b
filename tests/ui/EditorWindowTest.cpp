/*
 * Checks that the plugin editor keeps its fixed 830 by 733 size, first by rendering it off-screen
 * and then, when a display exists, in a real desktop window, which can also be saved as a PNG.
 */
#include "engine/PluginProcessor.h"
#include "ui/PluginEditor.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
// An unset or empty DISPLAY both count as no display, so the window test skips in either case.
bool hasDisplay()
{
    const auto* display = std::getenv ("DISPLAY");
    return display != nullptr && *display != 0;
}
} // namespace

TEST (Editor, SnapshotWithoutADisplayHasTheFixedWindowSize)
{
    DorvvexloAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    ASSERT_NE (editor, nullptr);

    EXPECT_EQ (editor->getWidth(), 830);
    EXPECT_EQ (editor->getHeight(), 733);
    EXPECT_FALSE (editor->isResizable());

    // A snapshot needs no window, so this runs headless.
    const auto image = editor->createComponentSnapshot (editor->getLocalBounds());
    EXPECT_EQ (image.getWidth(), 830);
    EXPECT_EQ (image.getHeight(), 733);
}

// Runs only under a display (the `window` test runs it in Xvfb with a window manager).
TEST (Window, EditorOpensInARealWindow)
{
    if (!hasDisplay())
        GTEST_SKIP() << "no display";

    DorvvexloAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    editor->setOpaque (true);
    editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    editor->setVisible (true);
    // Pumps messages for 300 ms so the window manager can map the window before its peer and
    // bounds are checked.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);

    auto* peer = editor->getPeer();
    ASSERT_NE (peer, nullptr);
    EXPECT_TRUE (editor->isShowing());
    EXPECT_EQ (peer->getBounds().getWidth(), 830);
    EXPECT_EQ (peer->getBounds().getHeight(), 733);

    if (const auto* out = std::getenv ("VEXLO_SCREENSHOT_DIR"))
    {
        const auto image = editor->createComponentSnapshot (editor->getLocalBounds());
        juce::File file (juce::File (juce::String (out)).getChildFile ("editor-window.png"));
        // JUCE's FileOutputStream appends to an existing file, so the old image is removed first.
        file.deleteFile();
        juce::FileOutputStream stream (file);
        juce::PNGImageFormat().writeImageToStream (image, stream);
    }

    editor->removeFromDesktop();
}
