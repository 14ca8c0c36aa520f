# Operator tools: the publisher, run as the real executable.
if(TARGET zarvenor-publish)
  zarvenor_add_qtest(tst_publish
      SOURCES tst_publish.cpp
      LIBS zarvenor_testsupport)
  target_compile_definitions(tst_publish PRIVATE
      ZARVENOR_PUBLISH_EXE="$<TARGET_FILE:zarvenor-publish>")
  add_dependencies(tst_publish zarvenor-publish)
endif()

# The version pattern and the download location rule, as the publisher and the service apply them.
zarvenor_add_qtest(tst_manifestrules
    SOURCES tst_manifestrules.cpp
    LIBS zarvenor_testsupport)
