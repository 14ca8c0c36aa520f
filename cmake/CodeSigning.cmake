# Authenticode signatures of the Windows program, made with osslsigncode.
#
# Configure mode (the root CMakeLists.txt includes this file for Windows builds):
#   ZARVENOR_CODESIGN_CERT           the publisher's certificate chain (PEM or DER), leaf first
#   ZARVENOR_CODESIGN_KEY            its private key (PEM or DER; may be encrypted)
#   ZARVENOR_CODESIGN_PASSWORD_FILE  optional: a file whose first line is the key's password,
#                                    so that it never appears on a command line
#   ZARVENOR_CODESIGN_TIMESTAMP_URL  optional: an RFC 3161 time-stamping server, so that the
#                                    signatures stay valid after the certificate expires
# With a certificate and a key, every executable and DLL of each deployed folder, each
# installer and its uninstaller are signed (cmake/WindowsDeploy.cmake,
# cmake/WindowsInstaller.cmake); without them nothing is signed, and a shipping build
# (ZARVENOR_RELEASE=ON) says so loudly. Sets:
#   ZARVENOR_CODESIGN_SETTINGS  the settings file that the signing step reads, or empty
#   ZARVENOR_CODESIGN_INPUTS    the files whose change means signing again
#   ZARVENOR_CODESIGN_COMMAND   the command that signs the file named after it, in place
#
# Script mode: cmake -DSETTINGS=<settings file> -P CodeSigning.cmake <file> signs one file (the
# form of ZARVENOR_CODESIGN_COMMAND); a script that includes this file calls
# zarvenor_codesign_file(<settings> <file>).

set(_zarvenor_codesign_script "${CMAKE_CURRENT_LIST_FILE}")

# Signs `file` in place with the settings written by zarvenor_setup_code_signing().
function(zarvenor_codesign_file settings file)
  include("${settings}")
  set(args sign -certs "${codesign_cert}" -key "${codesign_key}" -h sha256
      -n "${codesign_description}")
  if(codesign_url)
    list(APPEND args -i "${codesign_url}")
  endif()
  if(codesign_password_file)
    list(APPEND args -readpass "${codesign_password_file}")
  endif()
  if(codesign_timestamp_url)
    list(APPEND args -ts "${codesign_timestamp_url}")
  endif()
  set(signed "${file}.signed")
  file(REMOVE "${signed}")
  execute_process(COMMAND "${codesign_tool}" ${args} -in "${file}" -out "${signed}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT rc EQUAL 0)
    file(REMOVE "${signed}")
    message(FATAL_ERROR "osslsigncode could not sign ${file}:\n${output}")
  endif()
  file(RENAME "${signed}" "${file}")
endfunction()

# The shipping configuration without a signature: Windows and the virus scanners of players
# treat an unsigned download as suspect. A warning, not an error, so that a release can still
# be tried out before the certificate is at hand.
function(zarvenor_check_release_signing)
  if(ZARVENOR_RELEASE AND NOT ZARVENOR_CODESIGN_CERT)
    message(WARNING
      "\n*****************************************************************************\n"
      "  ZARVENOR_RELEASE=ON WITHOUT A CODE SIGNING CERTIFICATE: THE PROGRAM, ITS DLLS\n"
      "  AND THE INSTALLER WILL BE UNSIGNED. SmartScreen warns every player who runs\n"
      "  them and virus scanners treat them as suspect. Give tools/build-windows.sh\n"
      "  ZARVENOR_CODESIGN_CERT and ZARVENOR_CODESIGN_KEY (see README.md).\n"
      "*****************************************************************************")
  endif()
endfunction()

# The settings as given: both files or neither, each one present. A fault is an error in any
# build; a shipping build without them gets the warning above.
function(zarvenor_check_code_signing_settings)
  zarvenor_check_release_signing()
  if(NOT ZARVENOR_CODESIGN_CERT AND NOT ZARVENOR_CODESIGN_KEY)
    return()
  endif()
  if(NOT ZARVENOR_CODESIGN_CERT OR NOT ZARVENOR_CODESIGN_KEY)
    message(FATAL_ERROR "Signing needs both ZARVENOR_CODESIGN_CERT and ZARVENOR_CODESIGN_KEY")
  endif()
  foreach(input IN ITEMS "${ZARVENOR_CODESIGN_CERT}" "${ZARVENOR_CODESIGN_KEY}"
                         "${ZARVENOR_CODESIGN_PASSWORD_FILE}")
    if(input AND NOT EXISTS "${input}")
      message(FATAL_ERROR "Code signing: no such file: ${input}")
    endif()
  endforeach()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  cmake_policy(VERSION 3.25)
  # The file is the last argument, after the script's own name.
  math(EXPR last "${CMAKE_ARGC} - 1")
  if(NOT SETTINGS OR NOT CMAKE_ARGV${last} OR CMAKE_ARGV${last} STREQUAL CMAKE_CURRENT_LIST_FILE)
    message(FATAL_ERROR "usage: cmake -DSETTINGS=<settings> -P CodeSigning.cmake <file>")
  endif()
  zarvenor_codesign_file("${SETTINGS}" "${CMAKE_ARGV${last}}")
  return()
endif()
if(CMAKE_SCRIPT_MODE_FILE)
  return()
endif()

set(ZARVENOR_CODESIGN_CERT "" CACHE FILEPATH
    "Windows builds: Authenticode certificate chain (PEM or DER) that signs the program")
set(ZARVENOR_CODESIGN_KEY "" CACHE FILEPATH
    "Windows builds: private key of ZARVENOR_CODESIGN_CERT")
set(ZARVENOR_CODESIGN_PASSWORD_FILE "" CACHE FILEPATH
    "Windows builds: optional file holding the password of ZARVENOR_CODESIGN_KEY")
set(ZARVENOR_CODESIGN_TIMESTAMP_URL "" CACHE STRING
    "Windows builds: optional RFC 3161 time-stamping server for the signatures")

function(zarvenor_setup_code_signing)
  set(ZARVENOR_CODESIGN_SETTINGS "" PARENT_SCOPE)
  set(ZARVENOR_CODESIGN_INPUTS "" PARENT_SCOPE)
  set(ZARVENOR_CODESIGN_COMMAND "" PARENT_SCOPE)
  zarvenor_check_code_signing_settings()
  if(NOT ZARVENOR_CODESIGN_CERT)
    return()
  endif()
  set(inputs "${ZARVENOR_CODESIGN_CERT}" "${ZARVENOR_CODESIGN_KEY}")
  if(ZARVENOR_CODESIGN_PASSWORD_FILE)
    list(APPEND inputs "${ZARVENOR_CODESIGN_PASSWORD_FILE}")
  endif()
  find_program(ZARVENOR_OSSLSIGNCODE osslsigncode REQUIRED)

  set(settings "${CMAKE_BINARY_DIR}/windows/codesign-settings.cmake")
  set(text "")
  foreach(pair IN ITEMS "tool|${ZARVENOR_OSSLSIGNCODE}" "cert|${ZARVENOR_CODESIGN_CERT}"
                        "key|${ZARVENOR_CODESIGN_KEY}"
                        "password_file|${ZARVENOR_CODESIGN_PASSWORD_FILE}"
                        "timestamp_url|${ZARVENOR_CODESIGN_TIMESTAMP_URL}"
                        "description|${ZARVENOR_PRODUCT_NAME}"
                        "url|https://${ZARVENOR_SITE_HOST}/")
    string(FIND "${pair}" "|" bar)
    string(SUBSTRING "${pair}" 0 ${bar} name)
    math(EXPR start "${bar} + 1")
    string(SUBSTRING "${pair}" ${start} -1 value)
    string(APPEND text "set(codesign_${name} [==[${value}]==])\n")
  endforeach()
  # Written only when it changes, so that an unchanged configuration signs nothing again.
  file(WRITE "${settings}.new" "${text}")
  configure_file("${settings}.new" "${settings}" COPYONLY)
  list(APPEND inputs "${settings}")

  set(ZARVENOR_CODESIGN_SETTINGS "${settings}" PARENT_SCOPE)
  set(ZARVENOR_CODESIGN_INPUTS "${inputs}" PARENT_SCOPE)
  set(ZARVENOR_CODESIGN_COMMAND
      "\"${CMAKE_COMMAND}\" \"-DSETTINGS=${settings}\" -P \"${_zarvenor_codesign_script}\""
      PARENT_SCOPE)
endfunction()
