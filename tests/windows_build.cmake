# The files of the Windows build (tools/build-windows.sh) as players get them: the resources of
# its executables, its zip and the signature of every binary (tst_windowsbuild); and its
# installer run under Wine (tst_installerwine). Registered when ZARVENOR_WINDOWS_BUILD_DIR names
# that build.
set(ZARVENOR_WINDOWS_BUILD_DIR "" CACHE PATH
    "Windows build of this source (tools/build-windows.sh) whose launcher runs under Wine")
set(ZARVENOR_CODESIGN_TEST_CA "" CACHE FILEPATH
    "CA of the publisher that signed the Windows build (tools/test.sh makes a throw-away one); empty: the signatures are not checked")
if(WIN32 OR NOT ZARVENOR_WINDOWS_BUILD_DIR)
  return()
endif()

zarvenor_add_qtest(tst_windowsbuild
    SOURCES tst_windowsbuild.cpp iconcompare.h
    LIBS Qt6::Gui
    DEFINITIONS ZARVENOR_WINDOWS_BUILD_DIR="${ZARVENOR_WINDOWS_BUILD_DIR}"
                ZARVENOR_CODESIGN_TEST_CA="${ZARVENOR_CODESIGN_TEST_CA}")
target_include_directories(tst_windowsbuild PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/support")

# The installer under Wine, in the prefix of the wine_setup fixture, with the Windows build's
# end-to-end port (from its own cache) and the Wine helper that wine_setup builds.
load_cache("${ZARVENOR_WINDOWS_BUILD_DIR}" READ_WITH_PREFIX windows_installer_ ZARVENOR_TEST_PORT)
if(NOT windows_installer_ZARVENOR_TEST_PORT)
  message(FATAL_ERROR "ZARVENOR_WINDOWS_BUILD_DIR: no configured Windows build in "
                      "${ZARVENOR_WINDOWS_BUILD_DIR} (run tools/build-windows.sh first)")
endif()
zarvenor_add_qtest(tst_installerwine
    SOURCES tst_installerwine.cpp winetesting.h
    LIBS zarvenor_testsupport
    TIMEOUT 900
    LOCK port-${windows_installer_ZARVENOR_TEST_PORT} wine-prefix
    LABELS wine
    DEFINITIONS ZARVENOR_WINDOWS_BUILD_DIR="${ZARVENOR_WINDOWS_BUILD_DIR}"
                ZARVENOR_WINDOWS_TEST_PORT=${windows_installer_ZARVENOR_TEST_PORT}
                ZARVENOR_WINTOOL="${zarvenor_wine_dir}/mingw/zarvenor-wintool.exe"
                ZARVENOR_CODESIGN_TEST_CA="${ZARVENOR_CODESIGN_TEST_CA}")
set_tests_properties(tst_installerwine PROPERTIES FIXTURES_REQUIRED wine)
set_property(TEST tst_installerwine APPEND PROPERTY ENVIRONMENT
             "ZARVENOR_WINE_WORK_DIR=${zarvenor_wine_dir}")
