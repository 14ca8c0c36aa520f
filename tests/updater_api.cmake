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
