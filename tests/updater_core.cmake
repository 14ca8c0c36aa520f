# Update service core: where the service puts its client directory. The cases run copies of
# the test executable from folder layouts of their own.
zarvenor_add_qtest(tst_clientdirectory
    SOURCES tst_clientdirectory.cpp
    LIBS zarvenor_testsupport)
