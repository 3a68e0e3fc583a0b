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

juce_add_plugin(vexlo_minimal_effect
    PRODUCT_NAME "MinimalMidiEffect"
    COMPANY_NAME "Dorv"
    PLUGIN_MANUFACTURER_CODE Dorv
    PLUGIN_CODE Vxmn
    FORMATS VST3
    IS_SYNTH FALSE
    IS_MIDI_EFFECT TRUE
    NEEDS_MIDI_INPUT TRUE
    NEEDS_MIDI_OUTPUT TRUE
    VST3_CATEGORIES Fx
    COPY_PLUGIN_AFTER_BUILD FALSE)
target_sources(vexlo_minimal_effect PRIVATE "${CMAKE_CURRENT_LIST_DIR}/MinimalEffect.cpp")
juce_generate_juce_header(vexlo_minimal_effect)
target_compile_definitions(vexlo_minimal_effect PUBLIC
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_VST3_CAN_REPLACE_VST2=0)
target_link_libraries(vexlo_minimal_effect PRIVATE
    juce::juce_audio_utils
    juce::juce_audio_processors
    juce::juce_gui_extra
    juce::juce_recommended_config_flags
    juce::juce_recommended_lto_flags)

add_executable(vexlo_load_bench "${CMAKE_CURRENT_LIST_DIR}/LoadBench.cpp")
target_link_libraries(vexlo_load_bench PRIVATE ${CMAKE_DL_LIBS})

# A second JUCE build: only made when asked for, not by every build of the tests.
set_target_properties(vexlo_minimal_effect vexlo_minimal_effect_VST3 vexlo_load_bench PROPERTIES EXCLUDE_FROM_ALL TRUE)

# The plug-in library neither links nor refers to what it loads on first use.
add_test(NAME lazy-libraries
    COMMAND /usr/bin/python3 "${CMAKE_CURRENT_LIST_DIR}/linked_check.py"
        "${PROJECT_BINARY_DIR}/vexlo_shared_artefacts/$<CONFIG>/VST3/DorvVexlo.vst3/Contents/x86_64-linux/DorvVexlo.so")
