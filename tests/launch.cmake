# The client launch gate: the gate on this platform with the test client, and the play button
# through the window. The Win32 gate runs under Wine (wine.cmake).
if(WIN32)
  return()
endif()

# Stands in for the game client; the tests install it as "cliente.exe".
add_executable(zarvenor-testclient
    testclient/testclient.cpp testclient/testclientplatform.h testclient/testclient_posix.cpp)
set(ZARVENOR_TESTCLIENT_DEFINITION ZARVENOR_TESTCLIENT="$<TARGET_FILE:zarvenor-testclient>")

zarvenor_add_qtest(tst_launchergate
    SOURCES tst_launchergate.cpp launchtestclient.h
    LIBS zarvenor_launch)
target_compile_definitions(tst_launchergate PRIVATE ${ZARVENOR_TESTCLIENT_DEFINITION})
add_dependencies(tst_launchergate zarvenor-testclient)

# Through the window. Each runs from a folder of its own: clientExecutablePath() looks beside
# the executable, where these tests install the test client as "cliente.exe".
foreach(test IN ITEMS tst_launchgame tst_launchgametimeout)
  zarvenor_add_qtest(${test}
      SOURCES ${test}.cpp launchtestclient.h launchwindowtesting.h noticecatcher.h
      LIBS zarvenor_window zarvenor_testconfig)
  target_compile_definitions(${test} PRIVATE ${ZARVENOR_TESTCLIENT_DEFINITION})
  add_dependencies(${test} zarvenor-testclient)
  set_target_properties(${test} PROPERTIES RUNTIME_OUTPUT_DIRECTORY
                        "${CMAKE_CURRENT_BINARY_DIR}/${test}")
endforeach()
