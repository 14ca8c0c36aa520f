# Update service: the signed manifest and the path and installation-folder rules.
zarvenor_add_qtest(tst_manifest
    SOURCES tst_manifest.cpp
    LIBS zarvenor_testsupport)
zarvenor_add_qtest(tst_pathrules
    SOURCES tst_pathrules.cpp
    LIBS zarvenor_testsupport)
