# The side-by-side comparison of bench/compare.sh: the driver with its measured child programs,
# and the manifest benchmark on Google Benchmark.
qt_add_executable(bench_compare bench_compare.cpp benchchild.h benchchild.cpp)
target_link_libraries(bench_compare PRIVATE zarvenor_testsupport)
find_package(benchmark QUIET)
if(benchmark_FOUND)
  qt_add_executable(bench_manifest_parse bench_manifest_parse.cpp)
  target_link_libraries(bench_manifest_parse PRIVATE zarvenor_testsupport benchmark::benchmark)
else()
  message(STATUS "Google Benchmark not found: bench_manifest_parse is not built")
endif()
# Preloaded into one extra launcher run of the download case: the disk flush left out.
add_library(bench_noflush MODULE noflush.cpp)
# The link emulator of the comparison's cases over a real-looking link (--link): a TCP relay
# on loopback with a one-way delay and a bandwidth limit. Plain POSIX, no Qt.
add_executable(bench_linkemu linkemu.cpp)
set_target_properties(bench_linkemu PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
