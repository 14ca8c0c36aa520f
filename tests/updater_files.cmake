# Local verification, download and apply, SHA-256, and links in the client directory.
zarvenor_add_qtest(tst_sha256 SOURCES tst_sha256.cpp LIBS zarvenor_updater)
zarvenor_add_qtest(tst_localverification
    SOURCES tst_localverification.cpp
    LIBS zarvenor_testsupport)
zarvenor_add_qtest(tst_download
    SOURCES tst_download.cpp updatefixture.h
    LIBS zarvenor_testsupport)
# Links in the client directory, and the platform service that finds them. Linux only: they
# make their links with POSIX calls (symlink, mkfifo); the Win32 service is tested under Wine by
# wine_clientfiles (wine.cmake).
if(NOT WIN32)
  zarvenor_add_qtest(tst_clientfiles SOURCES tst_clientfiles.cpp LIBS zarvenor_updater)
  # The Windows write-back does nothing (writeback_win.cpp).
  zarvenor_add_qtest(tst_writeback SOURCES tst_writeback.cpp LIBS zarvenor_updater)
  zarvenor_add_qtest(tst_clientlinks
      SOURCES tst_clientlinks.cpp updatefixture.h
      LIBS zarvenor_testsupport)
endif()
zarvenor_add_qtest(tst_downloadfaults
    SOURCES tst_downloadfaults.cpp updatefixture.h
    LIBS zarvenor_testsupport)
zarvenor_add_qtest(tst_downloadencoding
    SOURCES tst_downloadencoding.cpp updatefixture.h
    LIBS zarvenor_testsupport)
# Runs the real launcher (built for 127.0.0.1:48443); about 30 of its runs are killed. Linux
# only: under Wine the killed runs would test Wine's process handling more than the launcher's.
if(WIN32)
  return()
endif()
zarvenor_add_qtest(tst_crashconsistency
    SOURCES tst_crashconsistency.cpp
    LIBS zarvenor_testsupport
    TIMEOUT 300
    LOCK port-48443)
add_dependencies(tst_crashconsistency ZarvenorLauncherTest)
