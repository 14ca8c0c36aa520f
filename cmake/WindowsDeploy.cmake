# Deployment of a Windows executable: a folder that runs on a machine with nothing installed.
#
# zarvenor_deploy_windows(<target> [ZIP <file name>] [FOLDER <name>]) adds the target
# <target>_deploy (built by default) that fills ${CMAKE_BINARY_DIR}/deploy/<folder>/ (the
# target's name unless FOLDER says otherwise) with the executable, the Qt plug-ins it loads at
# run time (the platform, the style and the Schannel TLS back-end) and every DLL that any of
# them imports, found by reading their import tables recursively. A qt.conf points Qt at this
# folder alone, so nothing is picked up from the build machine's Qt prefix. The copies lose
# their debug sections (the build tree keeps them) and, when code signing is configured
# (cmake/CodeSigning.cmake), each executable and DLL is signed. With ZIP, the folder is also
# packed into ${CMAKE_BINARY_DIR}/deploy/<file name>, with the folder's name at the top.
# The folder is made again when the executable, this script or the signing settings change;
# the target's property ZARVENOR_DEPLOY_STAMP names the file that marks it done, and
# ZARVENOR_DEPLOY_DIR the folder.
#
# In script mode (cmake -P) this file does the deployment itself; see the end of the file.

if(NOT CMAKE_SCRIPT_MODE_FILE)
  set(_zarvenor_deploy_script "${CMAKE_CURRENT_LIST_FILE}")

  function(zarvenor_deploy_windows target)
    cmake_parse_arguments(ARG "" "ZIP;FOLDER" "" ${ARGN})
    if(NOT ARG_FOLDER)
      set(ARG_FOLDER "${target}")
    endif()
    find_program(ZARVENOR_OBJDUMP NAMES x86_64-w64-mingw32-objdump objdump REQUIRED)
    find_program(ZARVENOR_OBJCOPY NAMES x86_64-w64-mingw32-objcopy objcopy REQUIRED)
    # The compiler's library folders hold its runtime DLLs (libstdc++, libgcc, winpthread).
    execute_process(COMMAND "${CMAKE_CXX_COMPILER}" -print-search-dirs
                    OUTPUT_VARIABLE search RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0 OR NOT search MATCHES "\nlibraries: =([^\n]*)")
      message(FATAL_ERROR "${CMAKE_CXX_COMPILER} does not list its library folders")
    endif()
    string(REPLACE ":" ";" runtime_dirs "${CMAKE_MATCH_1}")
    set(qt_prefix "${QT6_INSTALL_PREFIX}")
    # Joined with "|": a list would become several arguments of the command below.
    list(PREPEND runtime_dirs "${qt_prefix}/${QT6_INSTALL_BINS}")
    list(JOIN runtime_dirs "|" dll_dirs)
    set(plugin_dir "${qt_prefix}/${QT6_INSTALL_PLUGINS}")
    set(dest "${CMAKE_BINARY_DIR}/deploy/${ARG_FOLDER}")
    set(stamp "${CMAKE_BINARY_DIR}/deploy/.${ARG_FOLDER}.deployed")
    set(zip "")
    if(ARG_ZIP)
      set(zip "${CMAKE_BINARY_DIR}/deploy/${ARG_ZIP}")
    endif()
    add_custom_command(
        OUTPUT "${stamp}"
        BYPRODUCTS ${zip}
        COMMAND "${CMAKE_COMMAND}"
                "-DEXECUTABLE=$<TARGET_FILE:${target}>"
                "-DDEST=${dest}"
                "-DPLUGIN_DIR=${plugin_dir}"
                "-DDLL_DIRS=${dll_dirs}"
                "-DOBJDUMP=${ZARVENOR_OBJDUMP}"
                "-DOBJCOPY=${ZARVENOR_OBJCOPY}"
                "-DSIGN_SETTINGS=${ZARVENOR_CODESIGN_SETTINGS}"
                "-DZIP=${zip}"
                -P "${_zarvenor_deploy_script}"
        COMMAND "${CMAKE_COMMAND}" -E touch "${stamp}"
        DEPENDS ${target} "$<TARGET_FILE:${target}>" "${_zarvenor_deploy_script}"
                "${PROJECT_SOURCE_DIR}/cmake/CodeSigning.cmake" ${ZARVENOR_CODESIGN_INPUTS}
        COMMENT "Deploying ${target} into deploy/${ARG_FOLDER}"
        VERBATIM)
    add_custom_target(${target}_deploy ALL DEPENDS "${stamp}")
    set_target_properties(${target}_deploy PROPERTIES
        ZARVENOR_DEPLOY_STAMP "${stamp}" ZARVENOR_DEPLOY_DIR "${dest}")
  endfunction()
  return()
endif()

# ---- script mode: EXECUTABLE, DEST, PLUGIN_DIR, DLL_DIRS ("|"-separated), OBJDUMP, OBJCOPY,
# SIGN_SETTINGS and ZIP (both may be empty)
cmake_policy(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/CodeSigning.cmake")
string(REPLACE "|" ";" DLL_DIRS "${DLL_DIRS}")

# Plug-ins that Qt loads by name at run time, so no import table leads to them.
set(plugins
    platforms/qwindows.dll
    styles/qwindowsvistastyle.dll
    tls/qschannelbackend.dll)

# The DLL names that `file` imports, as written in its import table.
function(imported_dlls file out)
  execute_process(COMMAND "${OBJDUMP}" -p "${file}" OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} cannot read ${file}")
  endif()
  string(REGEX MATCHALL "DLL Name: [^\r\n]+" lines "${dump}")
  set(names "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^DLL Name: " "" name "${line}")
    string(STRIP "${name}" name)
    list(APPEND names "${name}")
  endforeach()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

# The path of DLL `name` in the first of DLL_DIRS that has it (compared without case, as
# Windows does), or empty: not shipped by us, so part of the operating system.
function(find_dll name out)
  string(TOLOWER "${name}" lower)
  foreach(dir IN LISTS DLL_DIRS)
    if(NOT IS_DIRECTORY "${dir}")
      continue()
    endif()
    file(GLOB candidates LIST_DIRECTORIES false "${dir}/*.dll" "${dir}/*.DLL")
    foreach(candidate IN LISTS candidates)
      get_filename_component(base "${candidate}" NAME)
      string(TOLOWER "${base}" base)
      if(base STREQUAL lower)
        set(${out} "${candidate}" PARENT_SCOPE)
        return()
      endif()
    endforeach()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE "${DEST}")
file(MAKE_DIRECTORY "${DEST}")
file(COPY "${EXECUTABLE}" DESTINATION "${DEST}")

set(pending "${EXECUTABLE}")
foreach(plugin IN LISTS plugins)
  if(NOT EXISTS "${PLUGIN_DIR}/${plugin}")
    message(FATAL_ERROR "Qt plug-in missing: ${PLUGIN_DIR}/${plugin}")
  endif()
  get_filename_component(sub "${plugin}" DIRECTORY)
  file(COPY "${PLUGIN_DIR}/${plugin}" DESTINATION "${DEST}/${sub}")
  list(APPEND pending "${PLUGIN_DIR}/${plugin}")
endforeach()

set(seen "")
set(system "")
while(pending)
  list(POP_FRONT pending file)
  imported_dlls("${file}" names)
  foreach(name IN LISTS names)
    string(TOLOWER "${name}" key)
    if(key IN_LIST seen)
      continue()
    endif()
    list(APPEND seen "${key}")
    find_dll("${name}" path)
    if(path)
      file(COPY "${path}" DESTINATION "${DEST}")
      list(APPEND pending "${path}")
    elseif(key MATCHES "^(qt6|lib)")
      # Qt's and the compiler's DLLs always come from the build; never leave one out.
      message(FATAL_ERROR "${file} imports ${name}, which is in none of: ${DLL_DIRS}")
    else()
      list(APPEND system "${name}")
    endif()
  endforeach()
endwhile()

# Qt looks for its plug-ins in this folder only, not in the prefix compiled into Qt6Core.dll.
file(WRITE "${DEST}/qt.conf" "[Paths]\nPrefix = .\nPlugins = .\n")

# What players get needs no debug sections (the libraries of the compiler's runtime carry
# tens of megabytes of them); the build tree keeps them for debugging. Then the signatures,
# which cover the stripped files.
file(GLOB_RECURSE binaries LIST_DIRECTORIES false "${DEST}/*.exe" "${DEST}/*.dll")
foreach(binary IN LISTS binaries)
  execute_process(COMMAND "${OBJCOPY}" --strip-debug "${binary}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${OBJCOPY} cannot strip ${binary}")
  endif()
  if(SIGN_SETTINGS)
    zarvenor_codesign_file("${SIGN_SETTINGS}" "${binary}")
  endif()
endforeach()

file(GLOB_RECURSE deployed RELATIVE "${DEST}" "${DEST}/*")
list(LENGTH deployed count)
list(SORT system)
list(JOIN system " " system)
message(STATUS "deployed ${count} files; from Windows itself: ${system}")

if(ZIP)
  get_filename_component(parent "${DEST}" DIRECTORY)
  get_filename_component(folder "${DEST}" NAME)
  file(REMOVE "${ZIP}")
  execute_process(COMMAND "${CMAKE_COMMAND}" -E tar cf "${ZIP}" --format=zip "${folder}"
                  WORKING_DIRECTORY "${parent}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cannot write ${ZIP}")
  endif()
  message(STATUS "packed ${ZIP}")
endif()
