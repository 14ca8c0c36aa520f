# The launcher window: layout, painted artwork, update presentation, chrome and notice.
# The tests run from a folder of their own, since the presentation test puts a stand-in
# "cliente.exe" beside its executable for a while.
foreach(test IN ITEMS tst_mainwindowlayout tst_artwork tst_updatepresentation tst_windowchrome
                    tst_launchernotice)
  zarvenor_add_qtest(${test} SOURCES ${test}.cpp support/windowtesting.h noticecatcher.h
                     LIBS zarvenor_window zarvenor_testconfig)
  set_target_properties(${test} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/window")
endforeach()
