# Operating-system libraries that src/platform uses.
# Linux: the Secret Service (libsecret) holds the sign-in token. It is loaded on first use (dlopen),
# not linked, so only its headers are needed to build; the tests that look into the keyring on their
# own link it (tests/CMakeLists.txt). Other systems keep the token in memory for the session (see
# README).
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    pkg_check_modules(VEXLO_LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
    target_include_directories(vexlo_shared PUBLIC ${VEXLO_LIBSECRET_INCLUDE_DIRS})
    target_compile_options(vexlo_shared PUBLIC ${VEXLO_LIBSECRET_CFLAGS_OTHER})
    target_link_libraries(vexlo_shared PUBLIC ${CMAKE_DL_LIBS})
    target_compile_definitions(vexlo_shared PUBLIC VEXLO_HAS_LIBSECRET=1)
endif()
