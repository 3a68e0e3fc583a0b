# The plug-in library's load cost against a minimal JUCE MIDI effect built the same way (same JUCE
# modules, flags and build type): vexlo_load_bench loads each VST3 library in fresh processes and
# reports the median time from dlopen to the plug-in factory and the resident memory after it.
# Run (quote figures from a Release build):
#   cmake --build build-release --target vexlo_load_bench vexlo_minimal_effect_VST3 vexlo_shared_VST3
#   build-release/tests/vexlo_load_bench build-release/tests/vexlo_minimal_effect_artefacts/Release/VST3/\
#       MinimalMidiEffect.vst3/Contents/x86_64-linux/MinimalMidiEffect.so \
#       build-release/vexlo_shared_artefacts/Release/VST3/DorvVexlo.vst3/Contents/x86_64-linux/DorvVexlo.so
if(NOT VEXLO_BUILD_PLUGINS OR VEXLO_SANITIZE OR NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
    return()
endif()

include(${PROJECT_SOURCE_DIR}/tests/support/MinimalEffect.cmake)
vexlo_add_minimal_effect(vexlo_minimal_effect "MinimalMidiEffect" Vxmn "${CMAKE_CURRENT_LIST_DIR}/MinimalEffect.cpp")

add_executable(vexlo_load_bench "${CMAKE_CURRENT_LIST_DIR}/LoadBench.cpp")
target_link_libraries(vexlo_load_bench PRIVATE ${CMAKE_DL_LIBS})

# A second JUCE build: only made when asked for, not by every build of the tests.
set_target_properties(vexlo_load_bench PROPERTIES EXCLUDE_FROM_ALL TRUE)

# The plug-in library neither links nor refers to what it loads on first use.
add_test(NAME lazy-libraries
    COMMAND /usr/bin/python3 "${CMAKE_CURRENT_LIST_DIR}/linked_check.py"
        "${PROJECT_BINARY_DIR}/vexlo_shared_artefacts/$<CONFIG>/VST3/DorvVexlo.vst3/Contents/x86_64-linux/DorvVexlo.so")
