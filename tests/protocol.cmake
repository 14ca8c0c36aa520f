# The protocol library: what the publisher's writers produce, the launcher's readers accept.
zarvenor_add_qtest(tst_protocolroundtrip
    SOURCES tst_protocolroundtrip.cpp
    LIBS zarvenor_testsupport)
