# Benchmarks (Google Benchmark): every tests/bench/*.cpp goes into one runner, vexlo_bench.
# Quote numbers from a Release build: cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release.
if(NOT VEXLO_BUILD_BENCHMARKS OR VEXLO_SANITIZE)
    return()
endif()

find_package(benchmark REQUIRED)

file(GLOB VEXLO_BENCH_SOURCES CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/*.cpp")
vexlo_add_test_executable(vexlo_bench ${VEXLO_BENCH_SOURCES})
target_link_libraries(vexlo_bench PRIVATE benchmark::benchmark benchmark::benchmark_main)

# The window's opening time, memory and idle repaints: its own executable, since a cold opening
# needs a fresh process. Run under a display (tests/support/with-display).
vexlo_add_test_executable(vexlo_editor_bench "${CMAKE_CURRENT_LIST_DIR}/editor/EditorOpenBench.cpp")
