# Operator tools: the development server, run as the real executable on a published release.
if(TARGET zarvenor-publish AND TARGET zarvenor-devserver)
  zarvenor_add_qtest(tst_devserver
      SOURCES tst_devserver.cpp
      LIBS zarvenor_testsupport
      TIMEOUT 240)
  target_compile_definitions(tst_devserver PRIVATE
      ZARVENOR_PUBLISH_EXE="$<TARGET_FILE:zarvenor-publish>"
      ZARVENOR_DEVSERVER_EXE="$<TARGET_FILE:zarvenor-devserver>")
  add_dependencies(tst_devserver zarvenor-publish zarvenor-devserver)
endif()
