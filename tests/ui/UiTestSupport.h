// What the keyboard and modify-bar tests share: a processor on a private home, snapshots, PNGs
// for a person to look at, pixel comparisons and synthesized mouse events.
#pragma once

#include <JuceHeader.h>

#include "core/VexloApp.h"
#include "engine/PluginProcessor.h"
#include "support/Images.h"
#include "support/MidiBytes.h"
#include "support/PrivateHome.h"
#include "support/Pump.h"

#include <cstdlib>
#include <memory>

namespace vexlo::test::ui
{
using vexlo::test::snapshot;
using vexlo::test::writePng;

// Colours compared channel by channel, allowing for rounding in blending.
inline bool near (juce::Colour a, juce::Colour b, int tolerance = 3)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance &&
           std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

inline juce::String hexOf (juce::Colour c) { return c.toDisplayString (false); }

// A mouse event at `position` in `on`'s coordinates, as JUCE would deliver it.
inline juce::MouseEvent mouseAt (juce::Component& on, juce::Point<float> position, juce::ModifierKeys mods = {})
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &on, &on, now, position, now, 1, false);
}

inline void pump (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

template <typename Condition>
bool pumpFor (Condition condition, int timeoutMs = 5000)
{
    return vexlo::test::pumpUntil (condition, timeoutMs);
}

// A processor of the shared controller with a known engine setting: no strum, no jitter, level 80,
// ascending; the history given by the test.
class ProcessorFixture
{
public:
    ProcessorFixture()
    {
        auto& state = VexloApp::getInstance().state;
        state.chordBankHistory.clear();
        state.chordPacks.clear();
        vexlo::testing::useExactSettings (state);
        state.lang = "en";

        processor = std::make_unique<DorvvexloAudioProcessor>();
        processor->setRateAndBufferSizeDetails (44100.0, 441);
    }

    ~ProcessorFixture()
    {
        processor.reset();
        auto& state = VexloApp::getInstance().state;
        state.chordBankHistory.clear();
        state.chordPacks.clear();
        state.dirty = false;
    }

    static ChordBankResponse historyEntry (std::shared_ptr<vexlo::ChordBank> bank, int status = 0)
    {
        ChordBankResponse response;
        response.statusCode = status;
        response.chords = std::move (bank);
        return response;
    }

    // One block of 10 ms with the host's messages; the engine's output.
    juce::MidiBuffer play (std::initializer_list<std::vector<juce::uint8>> messages = {})
    {
        return vexlo::testing::runBlock (*processor, messages, 441);
    }

    vexlo::testing::PrivateHome home;
    std::unique_ptr<DorvvexloAudioProcessor> processor;
};
} // namespace vexlo::test::ui
