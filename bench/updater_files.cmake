# Warm SHA-256 of a 1 GiB file beside `openssl dgst -sha256`, and the peak memory of a 1 GiB
# download through the update service.
qt_add_executable(bench_files bench_files.cpp)
target_link_libraries(bench_files PRIVATE zarvenor_testsupport)
