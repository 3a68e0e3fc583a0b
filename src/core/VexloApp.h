#pragma once

#include <JuceHeader.h>

#include "core/State.h"

// The process-wide controller: one instance shared by every plug-in instance and editor window.
// This is the part of it that the processor needs; the requests and channels join it later.
//
// Threads: message thread only, except the State fields documented as shared with the audio thread.
class VexloApp final
{
public:
    // Built on first use (thread-safe), destroyed at process exit.
    static VexloApp& getInstance();

    State state;
    juce::String pluginHostDesc;

    // Stores the interface language in State and marks it for saving.
    void setLang (juce::String code);

    // The work each processor schedules shortly after it is built.
    void startupTask();

private:
    VexloApp();

    JUCE_DECLARE_NON_COPYABLE (VexloApp)
};
