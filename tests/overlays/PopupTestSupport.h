#pragma once

// Small helpers of the popup and overlay tests: snapshots, colours at pixels, PNGs a person can look
// at, the children of a component by kind, and a stand-in browser.

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace popuptest
{
// The component and its children drawn into an image, as a window would draw them.
inline juce::Image snapshot (juce::Component& c) { return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f); }

// Writes the image into the build folder's test-images/ for a person to look at.
inline void writePng (const juce::Image& image, const juce::String& name)
{
    const auto folder = juce::File (VEXLO_TEST_IMAGE_DIR);
    folder.createDirectory();
    const auto file = folder.getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat().writeImageToStream (image, stream);
}

inline bool near (juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance &&
           std::abs (a.getBlue() - b.getBlue()) <= tolerance && std::abs (a.getAlpha() - b.getAlpha()) <= tolerance;
}

// How many pixels of the area are within tolerance of the colour.
inline int countColour (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 12)
{
    int n = 0;
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (near (image.getPixelAt (x, y), colour, tolerance))
                ++n;
    return n;
}

inline std::string hex (juce::Colour c) { return c.toDisplayString (true).toStdString(); }

// The direct children of a component of one kind, in the order they were added.
template <typename Kind>
std::vector<Kind*> childrenOf (juce::Component& parent)
{
    std::vector<Kind*> found;
    for (auto* child : parent.getChildren())
        if (auto* k = dynamic_cast<Kind*> (child))
            found.push_back (k);
    return found;
}

// Clicks a button the way a mouse release does (posted), and lets the click run.
inline void click (juce::Button& button)
{
    button.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
}

// Sets an environment variable for the life of the object and puts the old value back after.
class ScopedEnv
{
public:
    ScopedEnv (const char* nameToSet, const juce::String& value)
        : name (nameToSet)
    {
        if (const auto* old = std::getenv (name))
            previous = juce::String (old), hadPrevious = true;
        setenv (name, value.toRawUTF8(), 1);
    }

    ~ScopedEnv()
    {
        if (hadPrevious)
            setenv (name, previous.toRawUTF8(), 1);
        else
            unsetenv (name);
    }

private:
    const char* name;
    juce::String previous;
    bool hadPrevious = false;
    JUCE_DECLARE_NON_COPYABLE (ScopedEnv)
};

// A stand-in `xdg-open` first on PATH that appends each address it is given to a file, so a test
// sees what the default browser would have been asked to open.
class StandInBrowser
{
public:
    StandInBrowser()
        : folder (juce::File::createTempFile ("vexlo-browser"))
        , record (folder.getChildFile ("opened.txt"))
    {
        folder.createDirectory();
        const auto script = folder.getChildFile ("xdg-open");
        // Unix line ends: JUCE writes CRLF by default, and "/bin/sh\r" is no interpreter.
        script.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" + record.getFullPathName() + "\"\n", false,
                                false, "\n");
        script.setExecutePermission (true);
        path =
            std::make_unique<ScopedEnv> ("PATH", folder.getFullPathName() + ":" + juce::String (std::getenv ("PATH")));
    }

    ~StandInBrowser()
    {
        path.reset();
        folder.deleteRecursively();
    }

    // The addresses opened so far, waiting up to two seconds for the count to reach `expected`
    // (the browser runs in a process of its own).
    juce::StringArray opened (int expected)
    {
        juce::StringArray lines;
        for (int waited = 0; waited < 2000; waited += 20)
        {
            lines = juce::StringArray::fromLines (record.loadFileAsString().trimEnd());
            lines.removeEmptyStrings();
            if (lines.size() >= expected)
                break;
            juce::Thread::sleep (20);
        }
        return lines;
    }

private:
    juce::File folder, record;
    std::unique_ptr<ScopedEnv> path;
};
} // namespace popuptest
