# Shared test support (tests/support): the fixture server's own check.
zarvenor_add_qtest(tst_fixtureserver SOURCES tst_fixtureserver.cpp LIBS zarvenor_testsupport)
