# The Win32 platform code under Wine: the launch gate with the Windows test client, the CNG
# signature check, the CNG SHA-256, the tests' CNG envelope signer and the client folder
# service on the NT file API, cross-built with mingw-w64 (tests/wine/) when the tests run. One
# Wine prefix serves the whole run: wine_setup makes it, wine_cleanup removes it. The same
# signature and signer cases also run natively against the OpenSSL implementations.
if(WIN32)
  return()
endif()

set(zarvenor_wine_dir "${CMAKE_CURRENT_BINARY_DIR}/wine")
set(zarvenor_wine_runner bash "${CMAKE_CURRENT_SOURCE_DIR}/wine/run-wine-tests.sh")

add_executable(zarvenor-signaturecases wine/tst_signature.cpp wine/wintest.h)
target_link_libraries(zarvenor-signaturecases PRIVATE zarvenor_signature)

add_executable(zarvenor-signercases
    wine/tst_signer.cpp wine/wintest.h support/rsasigner_openssl.cpp)
target_include_directories(zarvenor-signercases PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support)
target_link_libraries(zarvenor-signercases PRIVATE zarvenor_signature zarvenor_signer)

add_test(NAME wine_setup
         COMMAND ${zarvenor_wine_runner} setup "${PROJECT_SOURCE_DIR}" "${zarvenor_wine_dir}")
set_tests_properties(wine_setup PROPERTIES FIXTURES_SETUP wine TIMEOUT 900 LABELS wine)

foreach(program IN ITEMS wine_launchergate wine_signature wine_sha256 wine_signer wine_clientfolder)
  add_test(NAME ${program} COMMAND ${zarvenor_wine_runner} run "${zarvenor_wine_dir}" ${program}.exe)
  # One program at a time in the shared prefix: Wine processes that start together in a
  # fresh prefix can race each other at start-up.
  set_tests_properties(${program} PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 300 LABELS wine
                       RESOURCE_LOCK wine-prefix)
endforeach()

add_test(NAME signature_openssl_cases
         COMMAND ${zarvenor_wine_runner} native "${zarvenor_wine_dir}"
                 "$<TARGET_FILE:zarvenor-signaturecases>")
add_test(NAME signer_openssl_cases
         COMMAND ${zarvenor_wine_runner} native "${zarvenor_wine_dir}"
                 "$<TARGET_FILE:zarvenor-signercases>")
set_tests_properties(signature_openssl_cases signer_openssl_cases PROPERTIES
                     FIXTURES_REQUIRED wine TIMEOUT 120)

add_test(NAME wine_cleanup COMMAND ${zarvenor_wine_runner} cleanup "${zarvenor_wine_dir}")
set_tests_properties(wine_cleanup PROPERTIES FIXTURES_CLEANUP wine TIMEOUT 60 LABELS wine)
