# The Windows program under Wine: tst_headless's cases run ZarvenorLauncher.exe of a Windows
# build (tools/build-windows.sh), deployed with its DLLs, in client folders here, against the
# fixture server running natively. Registered when ZARVENOR_WINDOWS_BUILD_DIR names that build.
set(ZARVENOR_WINDOWS_BUILD_DIR "" CACHE PATH
    "Windows build of this source (tools/build-windows.sh) whose launcher runs under Wine")
if(WIN32 OR NOT ZARVENOR_WINDOWS_BUILD_DIR)
  return()
endif()

# The port that build's end-to-end launcher talks to, from its own cache.
if(EXISTS "${ZARVENOR_WINDOWS_BUILD_DIR}/CMakeCache.txt")
  load_cache("${ZARVENOR_WINDOWS_BUILD_DIR}" READ_WITH_PREFIX windows_ ZARVENOR_TEST_PORT)
endif()
if(NOT windows_ZARVENOR_TEST_PORT)
  message(FATAL_ERROR "ZARVENOR_WINDOWS_BUILD_DIR: no configured Windows build in "
                      "${ZARVENOR_WINDOWS_BUILD_DIR} (run tools/build-windows.sh first)")
endif()

zarvenor_add_qtest(tst_headless_wine
    SOURCES tst_headless.cpp winetesting.h
    LIBS zarvenor_testsupport
    TIMEOUT 600
    LOCK port-${windows_ZARVENOR_TEST_PORT} wine-prefix
    LABELS wine)
target_compile_definitions(tst_headless_wine PRIVATE
    ZARVENOR_WINDOWS_LAUNCHER_DIR="${ZARVENOR_WINDOWS_BUILD_DIR}/deploy/ZarvenorLauncherTest"
    ZARVENOR_WINDOWS_TEST_PORT=${windows_ZARVENOR_TEST_PORT})
set_tests_properties(tst_headless_wine PROPERTIES FIXTURES_REQUIRED wine)
set_property(TEST tst_headless_wine APPEND PROPERTY ENVIRONMENT
             "ZARVENOR_WINE_WORK_DIR=${zarvenor_wine_dir}")
