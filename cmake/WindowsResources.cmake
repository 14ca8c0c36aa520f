# Resources of the Windows executables: the icon, the version information and the application
# manifest (app/windows/ZarvenorLauncher.rc.in), compiled by the mingw resource compiler.
#
# zarvenor_add_windows_resources(<target>) adds them to <target>. The icon is made once per
# build from the logo (assets/branding/logo.png): tools/icongen, built for the build machine
# with its own Qt, scales the logo to each size, and icotool (icoutils) packs the pictures
# into ${CMAKE_BINARY_DIR}/windows/ZarvenorLauncher.ico, the 256-pixel one as PNG the way
# Windows stores large icons. The installer uses the same file, and a side picture that the same
# tool cuts from the game's art (ZARVENOR_INSTALLER_PICTURE).

set(ZARVENOR_COMPANY_NAME "Zarvenor")
set(ZARVENOR_PRODUCT_NAME "Zarvenor Launcher")
set(ZARVENOR_ICON_SIZES 16 24 32 48 64 128 256)
# Windows writes every version with four numbers.
set(ZARVENOR_VERSION_QUAD
    "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
string(REPLACE "." "," ZARVENOR_VERSION_COMMAS "${ZARVENOR_VERSION_QUAD}")
set(ZARVENOR_WINDOWS_ICON "${CMAKE_BINARY_DIR}/windows/ZarvenorLauncher.ico")

enable_language(RC)
find_program(ZARVENOR_ICOTOOL icotool REQUIRED)

include(ExternalProject)
set(_zarvenor_icongen_dir "${CMAKE_BINARY_DIR}/host/icongen")
set(_zarvenor_icongen "${_zarvenor_icongen_dir}/zarvenor-icongen")
# A build of its own with the build machine's compiler and Qt: the toolchain of this build
# makes Windows programs, which cannot run here.
ExternalProject_Add(zarvenor_host_icongen
    SOURCE_DIR "${PROJECT_SOURCE_DIR}/tools/icongen"
    BINARY_DIR "${_zarvenor_icongen_dir}"
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS "${_zarvenor_icongen}"
    INSTALL_COMMAND ""
    USES_TERMINAL_BUILD OFF)

set(_zarvenor_icon_pictures "")
set(_zarvenor_icotool_inputs "")
foreach(size IN LISTS ZARVENOR_ICON_SIZES)
  set(picture "${CMAKE_BINARY_DIR}/windows/icon/icon-${size}.png")
  list(APPEND _zarvenor_icon_pictures "${picture}")
  if(size EQUAL 256)
    list(APPEND _zarvenor_icotool_inputs "--raw=${picture}")
  else()
    list(APPEND _zarvenor_icotool_inputs "${picture}")
  endif()
endforeach()
# The installer's side picture: the castle of the news panel's hero picture, which stands at
# about 37 % of its width.
set(ZARVENOR_INSTALLER_PICTURE "${CMAKE_BINARY_DIR}/windows/installer-side.bmp")
set(_zarvenor_hero "${PROJECT_SOURCE_DIR}/assets/news/hero_rei_retorna.png")
add_custom_command(
    OUTPUT "${ZARVENOR_WINDOWS_ICON}" "${ZARVENOR_INSTALLER_PICTURE}"
    BYPRODUCTS ${_zarvenor_icon_pictures}
    COMMAND "${_zarvenor_icongen}" "${PROJECT_SOURCE_DIR}/assets/branding/logo.png"
            "${CMAKE_BINARY_DIR}/windows/icon" ${ZARVENOR_ICON_SIZES}
    COMMAND "${ZARVENOR_ICOTOOL}" --create "--output=${ZARVENOR_WINDOWS_ICON}"
            ${_zarvenor_icotool_inputs}
    COMMAND "${_zarvenor_icongen}" --wizard "${_zarvenor_hero}" "${ZARVENOR_INSTALLER_PICTURE}" 0.37
    DEPENDS "${PROJECT_SOURCE_DIR}/assets/branding/logo.png" "${_zarvenor_hero}"
            zarvenor_host_icongen "${_zarvenor_icongen}"
    COMMENT "Making the program's icon from the logo and the installer's picture"
    VERBATIM)
add_custom_target(zarvenor_windows_icon
    DEPENDS "${ZARVENOR_WINDOWS_ICON}" "${ZARVENOR_INSTALLER_PICTURE}")

set(ZARVENOR_RC_ICON "${ZARVENOR_WINDOWS_ICON}")
set(ZARVENOR_RC_MANIFEST "${CMAKE_BINARY_DIR}/windows/ZarvenorLauncher.manifest")
set(_zarvenor_rc "${CMAKE_BINARY_DIR}/windows/ZarvenorLauncher.rc")
configure_file("${PROJECT_SOURCE_DIR}/app/windows/ZarvenorLauncher.manifest.in"
               "${ZARVENOR_RC_MANIFEST}" @ONLY)
configure_file("${PROJECT_SOURCE_DIR}/app/windows/ZarvenorLauncher.rc.in" "${_zarvenor_rc}" @ONLY)
set_property(GLOBAL PROPERTY zarvenor_windows_rc "${_zarvenor_rc}")

function(zarvenor_add_windows_resources target)
  get_property(rc GLOBAL PROPERTY zarvenor_windows_rc)
  target_sources(${target} PRIVATE "${rc}")
  # windres reports no dependencies: the files that the script includes are named here.
  set_source_files_properties("${rc}" TARGET_DIRECTORY ${target} PROPERTIES
      OBJECT_DEPENDS "${ZARVENOR_WINDOWS_ICON};${ZARVENOR_RC_MANIFEST}")
  add_dependencies(${target} zarvenor_windows_icon)
endfunction()
