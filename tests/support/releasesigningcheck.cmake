# The code signing settings of a Windows build (cmake/CodeSigning.cmake), run in script mode:
#   cmake -DZARVENOR_SOURCE_DIR=<source> -DWORK_DIR=<scratch folder> -P releasesigningcheck.cmake
# Each case runs zarvenor_check_code_signing_settings() in a child cmake (this script with
# CHECK_RELEASE set) and judges its exit code and message.

if(DEFINED CHECK_RELEASE)
  include("${ZARVENOR_SOURCE_DIR}/cmake/CodeSigning.cmake")
  set(ZARVENOR_RELEASE ${CHECK_RELEASE})
  set(ZARVENOR_CODESIGN_CERT "${CHECK_CERT}")
  set(ZARVENOR_CODESIGN_KEY "${CHECK_KEY}")
  zarvenor_check_code_signing_settings()
  return()
endif()

file(MAKE_DIRECTORY "${WORK_DIR}")
file(WRITE "${WORK_DIR}/publisher.pem" "certificate\n")
file(WRITE "${WORK_DIR}/publisher-key.pem" "key\n")
set(cert "${WORK_DIR}/publisher.pem")
set(key "${WORK_DIR}/publisher-key.pem")

# expect(<case> <release> <cert> <key> warns|quiet|refused)
function(expect name release certificate private outcome)
  execute_process(
    COMMAND "${CMAKE_COMMAND}" "-DZARVENOR_SOURCE_DIR=${ZARVENOR_SOURCE_DIR}"
            "-DCHECK_RELEASE=${release}" "-DCHECK_CERT=${certificate}" "-DCHECK_KEY=${private}"
            -P "${CMAKE_CURRENT_LIST_FILE}"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  string(FIND "${output}" "WITHOUT A CODE SIGNING CERTIFICATE" warned)
  if(outcome STREQUAL "refused")
    set(ok FALSE)
    if(NOT result EQUAL 0)
      set(ok TRUE)
    endif()
  elseif(outcome STREQUAL "warns")
    set(ok FALSE)
    if(result EQUAL 0 AND NOT warned EQUAL -1)
      set(ok TRUE)
    endif()
  else()
    set(ok FALSE)
    if(result EQUAL 0 AND warned EQUAL -1)
      set(ok TRUE)
    endif()
  endif()
  if(ok)
    message(STATUS "PASS ${name}")
  else()
    message(SEND_ERROR "${name}: expected ${outcome} (exit ${result}):\n${output}")
  endif()
endfunction()

expect("shipping build without a certificate warns" ON "" "" warns)
expect("shipping build with certificate and key" ON "${cert}" "${key}" quiet)
expect("development build without a certificate" OFF "" "" quiet)
expect("certificate without its key" OFF "${cert}" "" refused)
expect("key without its certificate" ON "" "${key}" refused)
expect("key file missing" ON "${cert}" "${WORK_DIR}/missing-key.pem" refused)
