# Parse time of a signed manifest of 100000 entries.
qt_add_executable(bench_manifest bench_manifest.cpp)
target_link_libraries(bench_manifest PRIVATE zarvenor_testsupport)
