# The Windows program's window under Wine: ZarvenorLauncher.exe of a Windows build
# (tools/build-windows.sh), deployed with its DLLs, installs a client from the fixture server
# running natively, shows its ready state on a private Xvfb display (compared with the Linux
# rendering) and starts the Windows test client through "JOGAR AGORA". Registered when
# ZARVENOR_WINDOWS_BUILD_DIR names that build and the Linux tools are built (the screenshots
# renderer and the screen grabber).
set(ZARVENOR_WINDOWS_BUILD_DIR "" CACHE PATH
    "Windows build of this source (tools/build-windows.sh) whose launcher runs under Wine")
option(ZARVENOR_WINDOWS_WINDOW_TEST "Run the Windows program's window under Wine (tst_windowwine)" ON)
if(WIN32 OR NOT ZARVENOR_WINDOWS_WINDOW_TEST OR NOT ZARVENOR_WINDOWS_BUILD_DIR
   OR NOT TARGET zarvenor-screenshots OR NOT TARGET zarvenor-xgrab)
  return()
endif()

load_cache("${ZARVENOR_WINDOWS_BUILD_DIR}" READ_WITH_PREFIX windows_window_ ZARVENOR_TEST_PORT)
if(NOT windows_window_ZARVENOR_TEST_PORT)
  message(FATAL_ERROR "ZARVENOR_WINDOWS_BUILD_DIR: no configured Windows build in "
                      "${ZARVENOR_WINDOWS_BUILD_DIR} (run tools/build-windows.sh first)")
endif()

zarvenor_add_qtest(tst_windowwine
    SOURCES tst_windowwine.cpp iconcompare.h winetesting.h
    LIBS zarvenor_testsupport Qt6::Gui
    TIMEOUT 300
    LOCK port-${windows_window_ZARVENOR_TEST_PORT} wine-prefix
    LABELS wine)
target_compile_definitions(tst_windowwine PRIVATE
    ZARVENOR_WINDOWS_LAUNCHER_DIR="${ZARVENOR_WINDOWS_BUILD_DIR}/deploy/ZarvenorLauncherTest"
    ZARVENOR_WINDOWS_TEST_PORT=${windows_window_ZARVENOR_TEST_PORT}
    ZARVENOR_WINDOWS_TESTCLIENT="${zarvenor_wine_dir}/mingw/zarvenor-testclient.exe"
    ZARVENOR_SCREENSHOTS_EXE="$<TARGET_FILE:zarvenor-screenshots>"
    ZARVENOR_XGRAB_EXE="$<TARGET_FILE:zarvenor-xgrab>"
    ZARVENOR_WINDOW_WINE_OUT_DIR="${CMAKE_CURRENT_BINARY_DIR}/windowwine")
add_dependencies(tst_windowwine zarvenor-screenshots zarvenor-xgrab)
set_tests_properties(tst_windowwine PROPERTIES FIXTURES_REQUIRED wine)
set_property(TEST tst_windowwine APPEND PROPERTY ENVIRONMENT
             "ZARVENOR_WINE_WORK_DIR=${zarvenor_wine_dir}")
