# Benchmarks (Google Benchmark): every tests/bench/*.cpp goes into one runner, vexlo_bench.
# Quote numbers from a Release build: cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release.
if(NOT VEXLO_BUILD_BENCHMARKS OR VEXLO_SANITIZE)
    return()
endif()

find_package(benchmark REQUIRED)

file(GLOB VEXLO_BENCH_SOURCES CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/*.cpp")
add_executable(vexlo_bench ${VEXLO_BENCH_SOURCES})
set_source_files_properties(${VEXLO_BENCH_SOURCES} PROPERTIES COMPILE_OPTIONS "-Wall;-Wextra;-Wshadow")
target_include_directories(vexlo_bench PRIVATE
    $<TARGET_PROPERTY:vexlo_shared,INCLUDE_DIRECTORIES>
    "${CMAKE_CURRENT_LIST_DIR}/..")
target_link_libraries(vexlo_bench PRIVATE vexlo_shared benchmark::benchmark benchmark::benchmark_main)
