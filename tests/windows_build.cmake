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
