#pragma once

// The plug-in's version, as CMake's project() names it. juce_add_plugin hands it to vexlo_shared and
// to everything that links it as JucePlugin_VersionString; no other place writes it.
//
// Threads: a constant, read from any thread.
#ifndef JucePlugin_VersionString
#error "JucePlugin_VersionString comes from juce_add_plugin in CMakeLists.txt: build this through vexlo_shared"
#endif

namespace vexlo
{
inline constexpr const char* pluginVersion = JucePlugin_VersionString;
} // namespace vexlo
