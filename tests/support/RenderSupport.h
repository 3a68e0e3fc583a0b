#pragma once

// Drawing components into images without a display, and reading their pixels.

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>

namespace uitest
{
// A colour none of the interface's own colours is near, so "nothing drawn here" is visible.
inline const juce::Colour backdrop { 0xFF2060A0 };

inline juce::Image blankImage (int w, int h, juce::Colour fill = backdrop)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (w, 1), juce::jmax (h, 1), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.fillAll (fill);
    return image;
}

// The component and its children as they would appear on the backdrop.
inline juce::Image render (juce::Component& component, juce::Colour fill = backdrop)
{
    auto image = blankImage (component.getWidth(), component.getHeight(), fill);
    juce::Graphics g (image);
    component.paintEntireComponent (g, true);
    return image;
}

inline int distance (juce::Colour a, juce::Colour b)
{
    return juce::jmax (std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                       std::abs (a.getBlue() - b.getBlue()));
}

inline ::testing::AssertionResult pixelIs (const juce::Image& image, int x, int y, juce::Colour expected,
                                           int tolerance = 2)
{
    const auto actual = image.getPixelAt (x, y);
    if (distance (actual, expected) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << actual.toDisplayString (false)
                                         << ", expected " << expected.toDisplayString (false);
}

// How many pixels of the area are within the tolerance of the colour.
inline int countNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 6)
{
    int count = 0;
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (distance (image.getPixelAt (x, y), colour) <= tolerance)
                ++count;
    return count;
}

// The smallest rectangle holding every pixel of the area that is not within the tolerance of
// the background colour; empty when there is none.
inline juce::Rectangle<int> inkBounds (const juce::Image& image, juce::Rectangle<int> area, juce::Colour background,
                                       int tolerance = 24)
{
    int x0 = INT_MAX, y0 = INT_MAX, x1 = INT_MIN, y1 = INT_MIN;
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (distance (image.getPixelAt (x, y), background) > tolerance)
            {
                x0 = juce::jmin (x0, x);
                y0 = juce::jmin (y0, y);
                x1 = juce::jmax (x1, x);
                y1 = juce::jmax (y1, y);
            }
    if (x0 > x1)
        return {};
    return { x0, y0, x1 - x0 + 1, y1 - y0 + 1 };
}

// Probes on the top row of a shape filled from (0, 0) with rounded corners of radius r: the last
// pixel wholly outside the left rounding, and the first wholly inside (the rounding ends at x = r).
// A radius a few pixels off in either direction fails one of the two.
inline int lastPixelOutsideCorner (float r) { return (int) std::ceil (r - 1.0f - std::sqrt (2.0f * r - 1.0f)) - 1; }
inline int firstPixelInsideCorner (float r) { return (int) std::ceil (r); }

// Writes the image under the build folder's test-images/ui for a person to look at.
inline void savePng (const juce::Image& image, const juce::String& name)
{
#ifdef VEXLO_TEST_IMAGE_DIR
    const auto folder = juce::File (VEXLO_TEST_IMAGE_DIR).getChildFile ("ui");
    folder.createDirectory();
    const auto file = folder.getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat().writeImageToStream (image, stream);
#else
    juce::ignoreUnused (image, name);
#endif
}
} // namespace uitest
