#pragma once

// What interface tests draw: a component rendered into an image, and that image written as a PNG
// into the build folder for a person to look at.

#include <JuceHeader.h>

#ifndef VEXLO_TEST_IMAGE_DIR
#error "the test runner defines VEXLO_TEST_IMAGE_DIR"
#endif

namespace vexlo::test
{
inline juce::Image snapshot (juce::Component& c) { return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f); }

inline void writePng (const juce::Image& image, const juce::String& name)
{
    const juce::File folder (VEXLO_TEST_IMAGE_DIR);
    folder.createDirectory();
    const auto file = folder.getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat().writeImageToStream (image, stream);
}
} // namespace vexlo::test
