# Operating-system libraries that src/platform uses.
# Linux: the Secret Service (libsecret) holds the sign-in token. Other systems keep it in memory
# for the session (see README).
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    pkg_check_modules(VEXLO_LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
    target_link_libraries(vexlo_shared PUBLIC PkgConfig::VEXLO_LIBSECRET)
    target_compile_definitions(vexlo_shared PUBLIC VEXLO_HAS_LIBSECRET=1)
endif()
