# The README's first command, run without a display, so that it cannot rot.
if(NOT TARGET ZarvenorLauncherDemo OR NOT TARGET zarvenor-devserver)
  return()
endif()
add_test(NAME demo_headless
         COMMAND "${CMAKE_CURRENT_SOURCE_DIR}/demo_check.sh" "${PROJECT_SOURCE_DIR}")
set_tests_properties(demo_headless PROPERTIES
    TIMEOUT 360
    RESOURCE_LOCK port-48600
    ENVIRONMENT "BUILD_DIR=${CMAKE_BINARY_DIR};ZARVENOR_DEMO_PORT=${ZARVENOR_DEMO_PORT}")
