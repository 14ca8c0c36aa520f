# Release hosting: the nginx site, PHP-FPM pool, updater.php, switch-release.sh and the caching
# edge of deploy/, run by Debian's nginx and PHP-FPM, compared with the development server and
# used by the real launcher. nginx listens on ZARVENOR_TEST_WEB_PORT (the end-to-end launcher's
# port; the edge's origins on the same port of 127.0.0.2 and 127.0.0.3) and the port after it
# (the comparison).
if(UNIX AND NOT APPLE AND TARGET zarvenor-publish AND TARGET zarvenor-devserver
   AND TARGET zarvenor-verify)
  math(EXPR zarvenor_web_port_default "${ZARVENOR_TEST_PORT} + 70")
  set(ZARVENOR_TEST_WEB_PORT "${zarvenor_web_port_default}" CACHE STRING
      "First of two fixed 127.0.0.1 ports of the nginx release hosting tests")
  math(EXPR ZARVENOR_TEST_WEB_PORT_PARITY "${ZARVENOR_TEST_WEB_PORT} + 1")

  qt_add_library(zarvenor_webstack STATIC support/webstack.h support/webstack.cpp)
  target_include_directories(zarvenor_webstack PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/support")
  target_link_libraries(zarvenor_webstack PUBLIC Qt6::Core Qt6::Network)
  target_compile_definitions(zarvenor_webstack PRIVATE ${ZARVENOR_TEST_DEFINITIONS}
      ZARVENOR_PUBLISH_EXE="$<TARGET_FILE:zarvenor-publish>"
      ZARVENOR_VERIFY_EXE="$<TARGET_FILE:zarvenor-verify>")
  add_dependencies(zarvenor_webstack zarvenor-publish zarvenor-verify)

  zarvenor_add_config(zarvenor_e2econfig_web
      SITE_HOST "127.0.0.1:${ZARVENOR_TEST_WEB_PORT}"
      PUBLIC_KEY "${ZARVENOR_DEV_PUBLIC_KEY}"
      EXTRA_CA "${ZARVENOR_TEST_CA}")
  zarvenor_add_launcher(ZarvenorLauncherTestWeb zarvenor_e2econfig_web)
  # The same with 8 download requests ahead of the file being installed.
  zarvenor_add_config(zarvenor_e2econfig_web_ahead
      SITE_HOST "127.0.0.1:${ZARVENOR_TEST_WEB_PORT}"
      PUBLIC_KEY "${ZARVENOR_DEV_PUBLIC_KEY}"
      EXTRA_CA "${ZARVENOR_TEST_CA}"
      DOWNLOAD_AHEAD 8)
  zarvenor_add_launcher(ZarvenorLauncherTestWebAhead zarvenor_e2econfig_web_ahead)

  zarvenor_add_qtest(tst_webparity
      SOURCES tst_webparity.cpp
      LIBS zarvenor_testsupport zarvenor_webstack
      TIMEOUT 300
      LOCK port-${ZARVENOR_TEST_WEB_PORT_PARITY})
  target_compile_definitions(tst_webparity PRIVATE
      ZARVENOR_DEVSERVER_EXE="$<TARGET_FILE:zarvenor-devserver>"
      ZARVENOR_TEST_WEB_PORT_PARITY=${ZARVENOR_TEST_WEB_PORT_PARITY})
  add_dependencies(tst_webparity zarvenor-devserver)

  zarvenor_add_qtest(tst_webhosting
      SOURCES tst_webhosting.cpp
      LIBS zarvenor_testsupport zarvenor_webstack
      TIMEOUT 600
      LOCK port-${ZARVENOR_TEST_WEB_PORT})
  target_compile_definitions(tst_webhosting PRIVATE
      ZARVENOR_TEST_WEB_PORT=${ZARVENOR_TEST_WEB_PORT}
      ZARVENOR_TEST_WEB_LAUNCHER="$<TARGET_FILE:ZarvenorLauncherTestWeb>"
      ZARVENOR_PUBLISH_EXE="$<TARGET_FILE:zarvenor-publish>"
      ZARVENOR_VERIFY_EXE="$<TARGET_FILE:zarvenor-verify>"
      ZARVENOR_TEST_WEB_LAUNCHER_AHEAD="$<TARGET_FILE:ZarvenorLauncherTestWebAhead>")
  add_dependencies(tst_webhosting ZarvenorLauncherTestWeb ZarvenorLauncherTestWebAhead)

  # Two origins behind one caching edge, launchers checking while a release is staged and
  # activated.
  zarvenor_add_qtest(tst_webedge
      SOURCES tst_webedge.cpp
      LIBS zarvenor_testsupport zarvenor_webstack
      TIMEOUT 300
      LOCK port-${ZARVENOR_TEST_WEB_PORT})
  target_compile_definitions(tst_webedge PRIVATE
      ZARVENOR_TEST_WEB_PORT=${ZARVENOR_TEST_WEB_PORT}
      ZARVENOR_TEST_WEB_LAUNCHER="$<TARGET_FILE:ZarvenorLauncherTestWeb>")
  add_dependencies(tst_webedge ZarvenorLauncherTestWeb)
endif()
