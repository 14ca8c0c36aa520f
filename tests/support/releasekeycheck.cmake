# The shipping configuration's refusal of the development key (cmake/ZarvenorConfig.cmake),
# run in script mode:
#   cmake -DZARVENOR_SOURCE_DIR=<source> -DWORK_DIR=<scratch folder> -P releasekeycheck.cmake
# Each case runs zarvenor_check_release_key() in a child cmake (this script with CHECK_KEY set)
# and judges its exit code and message.

if(DEFINED CHECK_KEY)
  include("${ZARVENOR_SOURCE_DIR}/cmake/ZarvenorConfig.cmake")
  set(ZARVENOR_RELEASE ON)
  set(ZARVENOR_PUBLIC_KEY "${CHECK_KEY}")
  set(ZARVENOR_SITE_HOST "zarvenor.test")
  zarvenor_check_release_key()
  return()
endif()

set(dev "${ZARVENOR_SOURCE_DIR}/keys/development/zarvenor-DEVELOPMENT-ONLY-public.pem")
file(MAKE_DIRECTORY "${WORK_DIR}")
file(READ "${dev}" text)
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${WORK_DIR}/development-key-crlf.pem" "${text}")

set(failures 0)
# expect(<case> <key file> <refused: TRUE|FALSE>)
function(expect name key refused)
  execute_process(
    COMMAND "${CMAKE_COMMAND}" "-DZARVENOR_SOURCE_DIR=${ZARVENOR_SOURCE_DIR}"
            "-DZARVENOR_DEV_PUBLIC_KEY=${dev}" "-DCHECK_KEY=${key}" -P "${CMAKE_CURRENT_LIST_FILE}"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  string(FIND "${output}" "refuses the development public key" at)
  if(refused AND (result EQUAL 0 OR at EQUAL -1))
    message(SEND_ERROR "${name}: not refused (exit ${result}):\n${output}")
  elseif(NOT refused AND NOT result EQUAL 0)
    message(SEND_ERROR "${name}: refused (exit ${result}):\n${output}")
  else()
    message(STATUS "PASS ${name}")
  endif()
endfunction()

expect("development key" "${dev}" TRUE)
expect("development key with CRLF line ends" "${WORK_DIR}/development-key-crlf.pem" TRUE)
expect("another key" "${ZARVENOR_SOURCE_DIR}/tests/data/tls/ca.pem" FALSE)
