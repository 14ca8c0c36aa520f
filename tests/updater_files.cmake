# Local verification, download and apply, and SHA-256.
zarvenor_add_qtest(tst_sha256 SOURCES tst_sha256.cpp LIBS zarvenor_updater)
zarvenor_add_qtest(tst_localverification
    SOURCES tst_localverification.cpp
    LIBS zarvenor_testsupport)
zarvenor_add_qtest(tst_download
    SOURCES tst_download.cpp updatefixture.h
    LIBS zarvenor_testsupport)
zarvenor_add_qtest(tst_downloadfaults
    SOURCES tst_downloadfaults.cpp updatefixture.h
    LIBS zarvenor_testsupport)
