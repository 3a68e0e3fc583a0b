# A minimal JUCE MIDI effect for a benchmark's reference: the same JUCE modules, flags and build type
# as the plug-in, VST3 only, built only when asked for (a second JUCE build).
function(vexlo_add_minimal_effect target product code source)
    juce_add_plugin(${target}
        PRODUCT_NAME "${product}"
        COMPANY_NAME "Dorv"
        PLUGIN_MANUFACTURER_CODE Dorv
        PLUGIN_CODE ${code}
        FORMATS VST3
        IS_SYNTH FALSE
        IS_MIDI_EFFECT TRUE
        NEEDS_MIDI_INPUT TRUE
        NEEDS_MIDI_OUTPUT TRUE
        VST3_CATEGORIES Fx
        COPY_PLUGIN_AFTER_BUILD FALSE)
    target_sources(${target} PRIVATE "${source}")
    target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
    juce_generate_juce_header(${target})
    target_compile_definitions(${target} PUBLIC
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_VST3_CAN_REPLACE_VST2=0)
    target_link_libraries(${target} PRIVATE
        juce::juce_audio_utils
        juce::juce_audio_processors
        juce::juce_gui_extra
        juce::juce_recommended_config_flags
        juce::juce_recommended_lto_flags)
    set_target_properties(${target} ${target}_VST3 PROPERTIES EXCLUDE_FROM_ALL TRUE)
endfunction()
