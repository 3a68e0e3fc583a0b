# Configures and builds the clang folder of the fuzzers (run by the "fuzz-build" test with cmake -P).
# Only the library, the fuzzers and the test runner (run by scripts/test under AddressSanitizer and
# UndefinedBehaviorSanitizer) are built; the folder is kept, so later runs are incremental.
# CMAKE_BUILD_PARALLEL_LEVEL in the environment caps the jobs; otherwise every core is used.
if(DEFINED ENV{CMAKE_BUILD_PARALLEL_LEVEL})
    set(jobs)
else()
    cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
    set(jobs -j ${cores})
endif()

execute_process(
    COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${BINARY_DIR}" -G Ninja
        # -O1 keeps the sanitizers fast at run time and the compile of JUCE short; line tables are
        # enough for readable stack traces.
        -DCMAKE_BUILD_TYPE=Debug
        "-DCMAKE_C_FLAGS_DEBUG=-O1 -gline-tables-only"
        "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -gline-tables-only"
        -DCMAKE_C_COMPILER=${CC}
        -DCMAKE_CXX_COMPILER=${CXX}
        -DVEXLO_BUILD_FUZZERS=ON
        -DVEXLO_BUILD_PLUGINS=OFF
        -DVEXLO_BUILD_BENCHMARKS=OFF
        -DVEXLO_TEST_NEWER_LIBCURL=OFF
        -DVEXLO_SANITIZE=address,undefined,fuzzer-no-link
    RESULT_VARIABLE configured)
if(NOT configured EQUAL 0)
    message(FATAL_ERROR "configuring the fuzz build failed")
endif()

execute_process(
    COMMAND "${CMAKE_COMMAND}" --build "${BINARY_DIR}" --target vexlo_fuzzers vexlo_tests ${jobs}
    RESULT_VARIABLE built)
if(NOT built EQUAL 0)
    message(FATAL_ERROR "building the fuzzers failed")
endif()

# Each fuzzer's working corpus (where its new finds go) and the folder for crash inputs.
file(GLOB sources "${SOURCE_DIR}/tests/fuzz/fuzz_*.cpp")
foreach(source IN LISTS sources)
    get_filename_component(name "${source}" NAME_WE)
    file(MAKE_DIRECTORY "${BINARY_DIR}/corpus/${name}")
endforeach()
file(MAKE_DIRECTORY "${BINARY_DIR}/artifacts")
