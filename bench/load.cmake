# Load run: many real headless launchers at once against nginx + PHP-FPM (deploy/) and against
# the development server, on 127.0.0.1:ZARVENOR_LOAD_PORT. Run by hand: bench_load --help. It
# uses the release hosting support of the tests (tests/webstack.cmake).
if(UNIX AND NOT APPLE AND TARGET zarvenor-devserver AND TARGET zarvenor_webstack)
  math(EXPR zarvenor_load_port_default "${ZARVENOR_TEST_PORT} + 72")
  set(ZARVENOR_LOAD_PORT "${zarvenor_load_port_default}" CACHE STRING
      "Fixed 127.0.0.1 port of the load run's servers and launcher")
  zarvenor_add_config(zarvenor_loadconfig
      SITE_HOST "127.0.0.1:${ZARVENOR_LOAD_PORT}"
      PUBLIC_KEY "${ZARVENOR_DEV_PUBLIC_KEY}"
      EXTRA_CA "${PROJECT_SOURCE_DIR}/tests/data/tls/ca.pem")
  zarvenor_add_launcher(ZarvenorLauncherLoad zarvenor_loadconfig)

  qt_add_executable(bench_load load_run.cpp)
  target_link_libraries(bench_load PRIVATE zarvenor_testsupport zarvenor_webstack)
  target_compile_definitions(bench_load PRIVATE
      ZARVENOR_LOAD_PORT=${ZARVENOR_LOAD_PORT}
      ZARVENOR_LOAD_LAUNCHER="$<TARGET_FILE:ZarvenorLauncherLoad>"
      ZARVENOR_DEVSERVER_EXE="$<TARGET_FILE:zarvenor-devserver>")
  add_dependencies(bench_load ZarvenorLauncherLoad zarvenor-devserver)
endif()
