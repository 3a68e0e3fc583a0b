# ccache, when present. JUCE expands __DATE__/__TIME__, so time macros must not defeat the cache.
# The base folder is the checkout's parent, so a fresh clone beside this one reuses the cache.
find_program(VEXLO_CCACHE ccache)
if(VEXLO_CCACHE)
    get_filename_component(VEXLO_CCACHE_BASEDIR "${CMAKE_SOURCE_DIR}/.." ABSOLUTE)
    set(CMAKE_C_COMPILER_LAUNCHER
        "${CMAKE_COMMAND};-E;env;CCACHE_SLOPPINESS=time_macros,include_file_mtime,include_file_ctime;CCACHE_BASEDIR=${VEXLO_CCACHE_BASEDIR};${VEXLO_CCACHE}")
    set(CMAKE_CXX_COMPILER_LAUNCHER "${CMAKE_C_COMPILER_LAUNCHER}")
endif()
