# Included by Qt's own project() (CMAKE_PROJECT_INCLUDE) when tools/windows-qt.sh configures
# qtbase: two changes of how the Windows Qt is built that make its first build shorter and
# leave what it does unchanged. They run once every target of the build exists.
include_guard(GLOBAL)

function(zarvenor_qt_build_tweaks)
  # The windows platform plug-in is the one large target that Qt builds without a precompiled
  # header (Qt gives one to libraries, not to plug-ins): its 30 sources parse the same Qt and
  # Windows headers each time. These headers are included first by each of its sources anyway.
  if(TARGET QWindowsIntegrationPlugin AND BUILD_WITH_PCH)
    set(dir "${CMAKE_SOURCE_DIR}/src/plugins/platforms/windows")
    target_precompile_headers(QWindowsIntegrationPlugin PRIVATE
      "$<$<COMPILE_LANGUAGE:CXX>:${CMAKE_SOURCE_DIR}/src/gui/kernel/qt_gui_pch.h>"
      "$<$<COMPILE_LANGUAGE:CXX>:${dir}/qwindowscontext.h>"
      "$<$<COMPILE_LANGUAGE:CXX>:${dir}/qwindowswindow.h>"
      "$<$<COMPILE_LANGUAGE:CXX>:${dir}/qwindowsintegration.h>")
  endif()
  # HarfBuzz's font subsetter (hb-subset*) is part of the bundled library's sources but is
  # called by nothing in Qt; its objects were never linked into QtGui.
  if(TARGET BundledHarfbuzz)
    get_target_property(sources BundledHarfbuzz SOURCES)
    list(FILTER sources EXCLUDE REGEX "/hb-subset[^/]*\\.cc$")
    set_property(TARGET BundledHarfbuzz PROPERTY SOURCES ${sources})
  endif()
endfunction()

cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL zarvenor_qt_build_tweaks)
