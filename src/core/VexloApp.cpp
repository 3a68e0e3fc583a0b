#include "core/VexloApp.h"

VexloApp& VexloApp::getInstance()
{
    static VexloApp instance;
    return instance;
}

VexloApp::VexloApp() { state.load(); }

void VexloApp::setLang (juce::String code)
{
    state.dirty.store (true);
    state.lang = std::move (code);
}

void VexloApp::startupTask() {}
