# The whole product as a person uses it: the Standalone on a virtual display with a window manager
# and a private keyring, driven with xdotool against the stand-in services, then the VST3's editor in
# the console host. Screenshots of every page go to build/e2e-screenshots.
if(NOT VEXLO_BUILD_PLUGINS OR NOT TARGET vexlo_host)
    return()
endif()

add_test(NAME end-to-end
    COMMAND "${PROJECT_SOURCE_DIR}/tests/support/with-display" "${PROJECT_SOURCE_DIR}/tests/support/with-keyring"
        /usr/bin/python3 "${CMAKE_CURRENT_LIST_DIR}/standalone_e2e.py"
        --standalone $<TARGET_FILE:vexlo_shared_Standalone>
        --host $<TARGET_FILE:vexlo_host>
        --vst3 "${PROJECT_BINARY_DIR}/vexlo_shared_artefacts/$<CONFIG>/VST3/DorvVexlo.vst3"
        --out "${PROJECT_BINARY_DIR}/e2e-screenshots")
set_tests_properties(end-to-end PROPERTIES TIMEOUT 300 ENVIRONMENT "${VEXLO_SKIP_IS_FAILURE}")
