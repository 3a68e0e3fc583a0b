// A process of its own that loads the plug-in's processor as a host does: for the checks that need
// a fresh process (a first start, the process locale, what a host's plug-in scan leaves behind).
// Each mode prints "key=value" lines that the tests read.
#include "engine/PluginProcessor.h"

#include <clocale>
#include <cstdio>
#include <locale.h>
#include <memory>

namespace
{
void report (const char* key, const juce::String& value)
{
    std::printf ("%s=%s\n", key, value.toRawUTF8());
    std::fflush (stdout);
}

juce::String processLocale() { return std::setlocale (LC_ALL, nullptr); }

// What a host printing a number would show.
juce::String printedQuarter()
{
    char text[32] = {};
    std::snprintf (text, sizeof (text), "%g", 0.25);
    return text;
}

// Whether the user's locale could be switched to at all (without switching to it): otherwise the
// locale check could not tell anything.
bool userLocaleAvailable()
{
    const auto userLocale = ::newlocale (LC_ALL_MASK, "", (locale_t) 0);

    if (userLocale == (locale_t) 0)
        return false;

    ::freelocale (userLocale);
    return true;
}

void pumpUntil (const std::function<bool()>& done)
{
    for (int i = 0; i < 200 && !done(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
}

// A first start: the language taken, then the usage report sent and its reply handled; the
// locale as the host had it before and after.
int firstStart()
{
    report ("user-locale-available", userLocaleAvailable() ? "1" : "0");
    report ("locale-before", processLocale());
    report ("quarter-before", printedQuarter());
    {
        juce::ScopedJuceInitialiser_GUI juce;
        auto processor = std::make_unique<DorvvexloAudioProcessor>();
        auto& app = VexloApp::getInstance();
        report ("lang", app.state.lang);

        auto replied = false;
        auto listening = app.creditsChanged.on ([&replied] (int) { replied = true; });
        app.sendTelemetry();
        pumpUntil ([&replied] { return replied; });
        listening.reset();
        report ("replied", replied ? "1" : "0");
        processor.reset();
    }
    report ("locale-after", processLocale());
    report ("quarter-after", printedQuarter());
    return 0;
}

// What a host's plug-in scan does: build an instance and destroy it.
int scan()
{
    juce::ScopedJuceInitialiser_GUI juce;
    auto processor = std::make_unique<DorvvexloAudioProcessor>();
    report ("lang", VexloApp::getInstance().state.lang);
    processor.reset();
    return 0;
}

// An instance that plays one chord of history entry 0 (key 60), as a user would.
int playChord()
{
    juce::ScopedJuceInitialiser_GUI juce;
    auto processor = std::make_unique<DorvvexloAudioProcessor>();
    processor->setRateAndBufferSizeDetails (48000.0, 480);
    processor->selectHistoryBank (0);

    juce::AudioBuffer<float> audio (0, 480);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    processor->processBlock (audio, midi);
    report ("dirty", VexloApp::getInstance().state.dirty.load() ? "1" : "0");
    processor.reset();
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    const juce::String mode (argc > 1 ? argv[1] : "");

    if (mode == "first-start")
        return firstStart();

    if (mode == "scan")
        return scan();

    if (mode == "play-chord")
        return playChord();

    std::fprintf (stderr, "usage: %s first-start|scan|play-chord\n", argv[0]);
    return 2;
}
