# pluginval (tests/third_party/pluginval, GPL-3.0) built against the same installed JUCE, and run at
# strictness 10 on the VST3 and LV2 bundles: once without a display, once on a virtual display with
# the editor tests. Only its one executable is built; ccache (cmake/Ccache.cmake) covers it too.
if(NOT VEXLO_BUILD_PLUGINS)
    return()
endif()

set(PLUGINVAL_FETCH_JUCE OFF CACHE BOOL "pluginval uses the installed JUCE" FORCE)
add_subdirectory("${CMAKE_CURRENT_LIST_DIR}/pluginval" "${PROJECT_BINARY_DIR}/pluginval")

set(VEXLO_PLUGINVAL_ARGS
    /usr/bin/python3 "${CMAKE_CURRENT_LIST_DIR}/../support/run_pluginval.py"
        --pluginval $<TARGET_FILE:pluginval>
        --vst3 "${PROJECT_BINARY_DIR}/vexlo_shared_artefacts/$<CONFIG>/VST3/DorvVexlo.vst3"
        --lv2 "${PROJECT_BINARY_DIR}/vexlo_shared_artefacts/$<CONFIG>/LV2/DorvVexlo.lv2"
        --uri "${VEXLO_LV2_URI}"
        --strictness 10)

add_test(NAME pluginval
    COMMAND "${CMAKE_CURRENT_LIST_DIR}/../support/with-keyring" ${VEXLO_PLUGINVAL_ARGS} --skip-gui-tests)
# The private keyring is required (tests/support/with-keyring): without it the plug-in would reach
# whatever session bus the caller has.
set_tests_properties(pluginval PROPERTIES TIMEOUT 900 ENVIRONMENT "${VEXLO_SKIP_IS_FAILURE}")

add_test(NAME pluginval-editor
    COMMAND "${CMAKE_CURRENT_LIST_DIR}/../support/with-display"
        "${CMAKE_CURRENT_LIST_DIR}/../support/with-keyring" ${VEXLO_PLUGINVAL_ARGS})
set_tests_properties(pluginval-editor PROPERTIES TIMEOUT 900 ENVIRONMENT "${VEXLO_SKIP_IS_FAILURE}")

# A test tool: no debug information, which would double the time to compile its copy of JUCE.
target_compile_options(pluginval PRIVATE -g0)

# pluginval's own unit tests, which include the one for our patch that keeps LV2 URIs as they are.
add_test(NAME pluginval-self-tests COMMAND $<TARGET_FILE:pluginval> --run-tests)
set_tests_properties(pluginval-self-tests PROPERTIES TIMEOUT 120 ENVIRONMENT "DISPLAY=")
