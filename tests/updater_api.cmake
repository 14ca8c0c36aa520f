# Update service: signed envelope, updater API exchange, update state file, headless mode.
zarvenor_add_qtest(tst_signedenvelope
    SOURCES tst_signedenvelope.cpp
    LIBS zarvenor_testsupport)
zarvenor_add_qtest(tst_updatestate
    SOURCES tst_updatestate.cpp
    LIBS zarvenor_testsupport)
zarvenor_add_qtest(tst_updaterapi
    SOURCES tst_updaterapi.cpp
    LIBS zarvenor_testsupport)

# End to end: the real launcher built for the fixed fixture ports. The Windows launcher's
# end-to-end runs are driven from the Linux build, against the fixture server running natively
# (wine_headless.cmake).
if(WIN32)
  return()
endif()
zarvenor_add_qtest(tst_headless
    SOURCES tst_headless.cpp
    LIBS zarvenor_testsupport
    LOCK port-48443)
add_dependencies(tst_headless ZarvenorLauncherTest)
# Waits for the 65 s deadline: its own executable and port, so it runs beside everything else.
zarvenor_add_qtest(tst_headlessdeadline
    SOURCES tst_headlessdeadline.cpp
    LIBS zarvenor_testsupport
    TIMEOUT 240
    LOCK port-48444)
add_dependencies(tst_headlessdeadline ZarvenorLauncherTestDeadline)

# The shipping configuration refuses the development key, also a copy with other line ends.
add_test(NAME releasekeycheck
    COMMAND ${CMAKE_COMMAND} "-DZARVENOR_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
            "-DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/releasekeycheck"
            -P "${CMAKE_CURRENT_SOURCE_DIR}/support/releasekeycheck.cmake")

# The headless exit code when a completion or failure and the deadline meet in one pass.
zarvenor_add_qtest(tst_headlessoutcome
    SOURCES tst_headlessoutcome.cpp
    LIBS zarvenor_headless zarvenor_updater zarvenor_testconfig)
