# The real-host checks: a console host built with JUCE's own plug-in hosting (its own JUCE build,
# since the plug-in's library must not carry hosting code) loads the built VST3 and LV2 bundles.
if(NOT VEXLO_BUILD_PLUGINS)
    return()
endif()

juce_add_console_app(vexlo_host PRODUCT_NAME "vexlo_host")
target_sources(vexlo_host PRIVATE "${CMAKE_CURRENT_LIST_DIR}/VexloHost.cpp")
juce_generate_juce_header(vexlo_host)
target_compile_definitions(vexlo_host PRIVATE
    JUCE_PLUGINHOST_VST3=1
    JUCE_PLUGINHOST_LV2=1
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_MODAL_LOOPS_PERMITTED=1)
target_link_libraries(vexlo_host PRIVATE
    juce::juce_audio_processors
    juce::juce_audio_utils
    juce::juce_recommended_config_flags)

set(VEXLO_ARTEFACTS_DIR "${PROJECT_BINARY_DIR}/vexlo_shared_artefacts/$<CONFIG>")

add_test(NAME real-host
    COMMAND /usr/bin/python3 "${CMAKE_CURRENT_LIST_DIR}/host_check.py"
        --host $<TARGET_FILE:vexlo_host>
        --vst3 "${VEXLO_ARTEFACTS_DIR}/VST3/DorvVexlo.vst3"
        --lv2 "${VEXLO_ARTEFACTS_DIR}/LV2/DorvVexlo.lv2"
        --cases "${CMAKE_CURRENT_LIST_DIR}/cases")
set_tests_properties(real-host PROPERTIES TIMEOUT 300)

# The LV2 bundle in a real LV2 host: jalv against a private JACK server with the dummy backend.
add_test(NAME jalv
    COMMAND /usr/bin/python3 "${CMAKE_CURRENT_LIST_DIR}/jalv_check.py"
        --lv2 "${VEXLO_ARTEFACTS_DIR}/LV2/DorvVexlo.lv2"
        --uri "${VEXLO_LV2_URI}")
set_tests_properties(jalv PROPERTIES TIMEOUT 150)

# A host closing a project while the plug-in's requests hang: instance deleted, module unloaded.
add_test(NAME unload
    COMMAND /usr/bin/python3 "${CMAKE_CURRENT_LIST_DIR}/unload_check.py"
        --host $<TARGET_FILE:vexlo_host>
        --vst3 "${VEXLO_ARTEFACTS_DIR}/VST3/DorvVexlo.vst3")
set_tests_properties(unload PROPERTIES TIMEOUT 180)

# The benchmark's cost reference (tests/host/host_bench.py --reference): the least a JUCE MIDI
# effect can do to play what the engine plays there, built with the same flags as the plug-in.
# Built on request only: cmake --build <folder> --target vexlo_minimal_midi_effect_VST3.
include(${PROJECT_SOURCE_DIR}/tests/support/MinimalEffect.cmake)
vexlo_add_minimal_effect(vexlo_minimal_midi_effect "VexloMinimalMidiEffect" Vxmm
    "${CMAKE_CURRENT_LIST_DIR}/minimal/MinimalMidiEffect.cpp")

# A real DAW: Ardour 7 headless (ardour7-lua on its Dummy backend) plays, bounces, saves and reloads a
# session with the VST3 and the LV2 on MIDI tracks, and checks the time of every note that comes out.
add_test(NAME ardour
    COMMAND /usr/bin/python3 "${CMAKE_CURRENT_LIST_DIR}/ardour_check.py"
        --vst3 "${VEXLO_ARTEFACTS_DIR}/VST3/DorvVexlo.vst3"
        --lv2 "${VEXLO_ARTEFACTS_DIR}/LV2/DorvVexlo.lv2"
        --uri "${VEXLO_LV2_URI}")
set_tests_properties(ardour PROPERTIES TIMEOUT 150)
