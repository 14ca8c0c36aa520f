# The per-user installer of a deployed launcher (installer/ZarvenorLauncher.nsi), built with
# NSIS's makensis.
#
# zarvenor_add_windows_installer(<target> OUTPUT <file name> [COMPRESSOR lzma|zlib]) adds the
# target <target>_installer (built by default) that packs the deployed folder of <target>
# (zarvenor_deploy_windows) into ${CMAKE_BINARY_DIR}/deploy/<file name>. With code signing
# configured (cmake/CodeSigning.cmake) the uninstaller and the installer are signed as
# makensis writes them. COMPRESSOR defaults to lzma, the smallest download; zlib packs several
# times faster, for installers that only tests run.

find_program(ZARVENOR_MAKENSIS makensis REQUIRED)
set(_zarvenor_installer_script "${PROJECT_SOURCE_DIR}/installer/ZarvenorLauncher.nsi")

function(zarvenor_add_windows_installer target)
  cmake_parse_arguments(ARG "" "OUTPUT;COMPRESSOR" "" ${ARGN})
  if(NOT ARG_OUTPUT)
    message(FATAL_ERROR "zarvenor_add_windows_installer(${target}): OUTPUT missing")
  endif()
  if(NOT ARG_COMPRESSOR)
    set(ARG_COMPRESSOR lzma)
  endif()
  get_target_property(stamp ${target}_deploy ZARVENOR_DEPLOY_STAMP)
  get_target_property(folder ${target}_deploy ZARVENOR_DEPLOY_DIR)
  set(out "${CMAKE_BINARY_DIR}/deploy/${ARG_OUTPUT}")
  set(defines
      "-DPRODUCT_NAME=${ZARVENOR_PRODUCT_NAME}"
      "-DCOMPANY_NAME=${ZARVENOR_COMPANY_NAME}"
      "-DVERSION=${PROJECT_VERSION}"
      "-DVERSION_QUAD=${ZARVENOR_VERSION_QUAD}"
      "-DDEPLOY_DIR=${folder}"
      "-DOUTFILE=${out}"
      "-DICON=${ZARVENOR_WINDOWS_ICON}"
      "-DSIDE_PICTURE=${ZARVENOR_INSTALLER_PICTURE}"
      "-DCOMPRESSOR=${ARG_COMPRESSOR}")
  if(ZARVENOR_CODESIGN_COMMAND)
    list(APPEND defines "-DSIGN_COMMAND=${ZARVENOR_CODESIGN_COMMAND}")
  endif()
  add_custom_command(
      OUTPUT "${out}"
      # -WX: a warning of makensis (an unused string, a missing file) fails the build.
      COMMAND "${ZARVENOR_MAKENSIS}" -V2 -WX -INPUTCHARSET UTF8 ${defines}
              "${_zarvenor_installer_script}"
      DEPENDS "${stamp}" ${target}_deploy "${_zarvenor_installer_script}"
              "${PROJECT_SOURCE_DIR}/installer/removetree.nsh" "${ZARVENOR_WINDOWS_ICON}"
              "${ZARVENOR_INSTALLER_PICTURE}"
              zarvenor_windows_icon ${ZARVENOR_CODESIGN_INPUTS}
      COMMENT "Building the installer ${ARG_OUTPUT}"
      VERBATIM)
  add_custom_target(${target}_installer ALL DEPENDS "${out}")
endfunction()
