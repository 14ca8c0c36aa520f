# Build configuration of the launcher.
#
# The program reads no configuration at run time: the site host, the public key that verifies
# the updater's signatures and the optional extra root certificates are compiled into a small
# static library made by zarvenor_add_config(). Every executable links exactly one of them;
# the updater library declares what they provide in updater/buildconfig.h.

set(_zarvenor_config_dir "${CMAKE_CURRENT_LIST_DIR}")

function(zarvenor_check_release_key)
  if(NOT ZARVENOR_RELEASE)
    return()
  endif()
  if(NOT EXISTS "${ZARVENOR_PUBLIC_KEY}")
    message(FATAL_ERROR "ZARVENOR_PUBLIC_KEY does not name a file: ${ZARVENOR_PUBLIC_KEY}")
  endif()
  # Compared without blanks and line ends, so a copy with CRLF line ends is refused as well.
  file(READ "${ZARVENOR_PUBLIC_KEY}" _key)
  file(READ "${ZARVENOR_DEV_PUBLIC_KEY}" _dev)
  string(REGEX REPLACE "[ \t\r\n]" "" _key "${_key}")
  string(REGEX REPLACE "[ \t\r\n]" "" _dev "${_dev}")
  if(_key STREQUAL _dev)
    message(FATAL_ERROR
      "ZARVENOR_RELEASE=ON refuses the development public key: its private half is checked "
      "into the repository, so anyone could sign manifests for shipped launchers. Configure "
      "with -DZARVENOR_PUBLIC_KEY=<production public key PEM>.")
  endif()
  if(ZARVENOR_SITE_HOST STREQUAL "zarvenor.example")
    message(FATAL_ERROR "ZARVENOR_RELEASE=ON needs the real site host: -DZARVENOR_SITE_HOST=<host>")
  endif()
endfunction()

# zarvenor_add_config(<target> SITE_HOST <host[:port]> PUBLIC_KEY <pem> [EXTRA_CA <pem>]
#                     [DOWNLOAD_AHEAD <files>])
# DOWNLOAD_AHEAD: how many files' download requests may be sent while an earlier file is
# installed, 0 (the default: one transfer at a time) to 128.
function(zarvenor_add_config target)
  cmake_parse_arguments(ARG "" "SITE_HOST;PUBLIC_KEY;EXTRA_CA;DOWNLOAD_AHEAD" "" ${ARGN})
  # A host name, an IPv4 address or a bracketed IPv6 address, with an optional port: the
  # program builds "https://<site host>/update/api/updater.php" from it.
  if(NOT ARG_SITE_HOST MATCHES "^([A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?|\\[[0-9A-Fa-f:.]+\\])(:[0-9]+)?$")
    message(FATAL_ERROR "ZARVENOR_SITE_HOST must be a host or host:port, without scheme or "
                        "path (got \"${ARG_SITE_HOST}\")")
  endif()
  set(ZARVENOR_CONFIG_SITE_HOST "${ARG_SITE_HOST}")
  if(NOT DEFINED ARG_DOWNLOAD_AHEAD OR ARG_DOWNLOAD_AHEAD STREQUAL "")
    set(ARG_DOWNLOAD_AHEAD 0)
  endif()
  if(NOT ARG_DOWNLOAD_AHEAD MATCHES "^[0-9]+$" OR ARG_DOWNLOAD_AHEAD GREATER 128)
    message(FATAL_ERROR "ZARVENOR_DOWNLOAD_AHEAD must be a number of files from 0 to 128 "
                        "(got \"${ARG_DOWNLOAD_AHEAD}\")")
  endif()
  math(EXPR ZARVENOR_CONFIG_DOWNLOAD_AHEAD "${ARG_DOWNLOAD_AHEAD}")
  set(gen "${CMAKE_CURRENT_BINARY_DIR}/${target}_buildconfig.cpp")
  configure_file("${_zarvenor_config_dir}/buildconfig.cpp.in" "${gen}" @ONLY)

  add_library(${target} STATIC "${gen}")
  zarvenor_add_config_resources(${target} PUBLIC_KEY "${ARG_PUBLIC_KEY}" EXTRA_CA "${ARG_EXTRA_CA}")
endfunction()

# zarvenor_add_config_resources(<target> PUBLIC_KEY <pem> [EXTRA_CA <pem>])
#
# The compiled-in half of a configuration: the public key and the optional extra root
# certificates as resources of <target>, which links Qt Core and sees updater/buildconfig.h.
# zarvenor_add_config() uses it; a library that defines the BuildConfig functions itself (the
# tests' configuration) uses it directly.
function(zarvenor_add_config_resources target)
  cmake_parse_arguments(ARG "" "PUBLIC_KEY;EXTRA_CA" "" ${ARGN})
  if(NOT EXISTS "${ARG_PUBLIC_KEY}")
    message(FATAL_ERROR "public key not found: ${ARG_PUBLIC_KEY}")
  endif()
  target_link_libraries(${target} PUBLIC Qt6::Core)
  target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}/updater")

  # The resources are copied into the build tree under their resource names, so that
  # different configurations never share a source file with different aliases.
  set(resdir "${CMAKE_CURRENT_BINARY_DIR}/${target}_res")
  file(MAKE_DIRECTORY "${resdir}/assets/security")
  configure_file("${ARG_PUBLIC_KEY}" "${resdir}/assets/security/launcher-public.pem" COPYONLY)
  set(files "${resdir}/assets/security/launcher-public.pem")
  if(ARG_EXTRA_CA)
    if(NOT EXISTS "${ARG_EXTRA_CA}")
      message(FATAL_ERROR "extra CA file not found: ${ARG_EXTRA_CA}")
    endif()
    configure_file("${ARG_EXTRA_CA}" "${resdir}/assets/security/extra-ca.pem" COPYONLY)
    list(APPEND files "${resdir}/assets/security/extra-ca.pem")
  endif()
  qt_add_resources(${target} "${target}_security" PREFIX "/" BASE "${resdir}" FILES ${files})
endfunction()
