# A Windows build made on Linux runs its test programs under Wine: CTest starts each one through
# qt-wine.sh (CMAKE_CROSSCOMPILING_EMULATOR), in one Wine prefix that the test winqt_setup makes
# and winqt_cleanup removes. Included before any test target exists, since a target takes its
# emulator when it is created. Tests registered with zarvenor_add_qtest require the fixture.
set(zarvenor_winqt_state "${CMAKE_CURRENT_BINARY_DIR}/winqt")
set(zarvenor_winqt_script "${CMAKE_CURRENT_LIST_DIR}/qt-wine.sh")

# Where the programs' DLLs are: the Windows Qt's bin folder and the compiler's runtime DLLs.
set(zarvenor_winqt_dll_dirs "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS}")
foreach(dll IN ITEMS libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND "${CMAKE_CXX_COMPILER}" -print-file-name=${dll}
                  OUTPUT_VARIABLE dll_path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${dll_path}" OR NOT EXISTS "${dll_path}")
    message(FATAL_ERROR "${CMAKE_CXX_COMPILER} does not know where ${dll} is")
  endif()
  get_filename_component(dll_dir "${dll_path}" DIRECTORY)
  get_filename_component(dll_dir "${dll_dir}" REALPATH)
  list(APPEND zarvenor_winqt_dll_dirs "${dll_dir}")
endforeach()
list(REMOVE_DUPLICATES zarvenor_winqt_dll_dirs)
# One argument, joined with "|": a list would become several arguments.
list(JOIN zarvenor_winqt_dll_dirs "|" zarvenor_winqt_dll_path)

set(CMAKE_CROSSCOMPILING_EMULATOR
    bash "${zarvenor_winqt_script}" run "${zarvenor_winqt_state}" "${zarvenor_winqt_dll_path}")

add_test(NAME winqt_setup COMMAND bash "${zarvenor_winqt_script}" setup "${zarvenor_winqt_state}")
set_tests_properties(winqt_setup PROPERTIES FIXTURES_SETUP winqt TIMEOUT 400 LABELS wine)
add_test(NAME winqt_cleanup
         COMMAND bash "${zarvenor_winqt_script}" cleanup "${zarvenor_winqt_state}")
set_tests_properties(winqt_cleanup PROPERTIES FIXTURES_CLEANUP winqt TIMEOUT 60 LABELS wine)
set(ZARVENOR_WINQT_FIXTURE winqt)
