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
