# libFuzzer targets. Every tests/fuzz/fuzz_<name>.cpp is one fuzzer: it defines
# LLVMFuzzerTestOneInput and links the shipped library. Optional beside it:
#   corpus/fuzz_<name>/   seed inputs (read only; new finds go to the build folder's corpus)
#   fuzz_<name>.dict      a libFuzzer dictionary
# libFuzzer needs clang while the main build uses g++, so the main build does not compile them:
# its test "fuzz-build" configures and builds a separate clang folder (<build>/fuzz) with the
# sanitizers, and one test per fuzzer then runs it for VEXLO_FUZZ_SECONDS.
# Skip them with `ctest -LE fuzz`.
file(GLOB VEXLO_FUZZ_SOURCES CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/fuzz_*.cpp")

if(VEXLO_BUILD_FUZZERS)
    # The clang folder: build the fuzzers themselves.
    set(VEXLO_FUZZ_TARGETS)
    foreach(source IN LISTS VEXLO_FUZZ_SOURCES)
        get_filename_component(name "${source}" NAME_WE)
        vexlo_add_test_executable(${name} "${source}")
        target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
        target_link_options(${name} PRIVATE -fsanitize=fuzzer)
        set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/fuzzers")
        list(APPEND VEXLO_FUZZ_TARGETS ${name})
    endforeach()
    add_custom_target(vexlo_fuzzers DEPENDS ${VEXLO_FUZZ_TARGETS})
    return()
endif()

if(NOT VEXLO_FUZZ_SOURCES)
    return()
endif()

find_program(VEXLO_FUZZ_CC clang-14)
find_program(VEXLO_FUZZ_CXX clang++-14)
if(NOT VEXLO_FUZZ_CC OR NOT VEXLO_FUZZ_CXX)
    message(WARNING "clang-14 not found: the fuzz tests are left out (scripts/setup installs it)")
    return()
endif()

set(VEXLO_FUZZ_SECONDS 30 CACHE STRING "How long each fuzzer runs in ctest, in seconds")
set(VEXLO_FUZZ_DIR "${PROJECT_BINARY_DIR}/fuzz")

add_test(NAME fuzz-build
    COMMAND "${CMAKE_COMMAND}"
        -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
        -DBINARY_DIR=${VEXLO_FUZZ_DIR}
        -DCC=${VEXLO_FUZZ_CC}
        -DCXX=${VEXLO_FUZZ_CXX}
        -P "${CMAKE_CURRENT_LIST_DIR}/BuildFuzzers.cmake")
set_tests_properties(fuzz-build PROPERTIES FIXTURES_SETUP vexlo_fuzzers LABELS fuzz TIMEOUT 3600)

foreach(source IN LISTS VEXLO_FUZZ_SOURCES)
    get_filename_component(name "${source}" NAME_WE)
    set(corpus "${VEXLO_FUZZ_DIR}/corpus/${name}")

    set(arguments
        -max_total_time=${VEXLO_FUZZ_SECONDS} -rss_limit_mb=2048 -timeout=60 -print_final_stats=1
        -artifact_prefix=${VEXLO_FUZZ_DIR}/artifacts/${name}-)
    if(EXISTS "${CMAKE_CURRENT_LIST_DIR}/${name}.dict")
        list(APPEND arguments -dict=${CMAKE_CURRENT_LIST_DIR}/${name}.dict)
    endif()
    # New finds go to the first folder, so later runs start from everything found so far.
    list(APPEND arguments "${corpus}")
    if(IS_DIRECTORY "${CMAKE_CURRENT_LIST_DIR}/corpus/${name}")
        list(APPEND arguments "${CMAKE_CURRENT_LIST_DIR}/corpus/${name}")
    endif()

    add_test(NAME fuzz:${name} COMMAND "${VEXLO_FUZZ_DIR}/fuzzers/${name}" ${arguments})
    set_tests_properties(fuzz:${name} PROPERTIES
        FIXTURES_REQUIRED vexlo_fuzzers
        LABELS fuzz
        TIMEOUT 600
        ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endforeach()
