# The GTK half: libappcore.so (screens on top of peltrix_core) and the peltrix runner.
pkg_check_modules(GTKMM REQUIRED IMPORTED_TARGET gtkmm-3.0)
pkg_check_modules(GTK3X11 REQUIRED IMPORTED_TARGET gdk-x11-3.0)

file(GLOB_RECURSE appcore_sources CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/core/ui/*.cc
  ${CMAKE_SOURCE_DIR}/features/*/ui/*.cc
  ${CMAKE_SOURCE_DIR}/widgets/*.cc)
list(APPEND appcore_sources ${CMAKE_SOURCE_DIR}/core/app.cc ${CMAKE_SOURCE_DIR}/core/main.cc)
add_library(appcore SHARED ${appcore_sources})
target_include_directories(appcore PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(appcore PUBLIC peltrix_core PkgConfig::GTKMM PkgConfig::GTK3X11)
set_target_properties(appcore PROPERTIES BUILD_RPATH "$ORIGIN" INSTALL_RPATH "$ORIGIN")

file(GLOB runner_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/runner/*.cc)
add_executable(peltrix ${runner_sources})
target_link_libraries(peltrix PRIVATE appcore PkgConfig::GTKMM PkgConfig::GTK3X11)
set_target_properties(peltrix PROPERTIES
  BUILD_RPATH "$ORIGIN/lib" INSTALL_RPATH "$ORIGIN/lib" BUILD_WITH_INSTALL_RPATH TRUE)

# Assets are installed beside the executable.
add_custom_target(peltrix_assets ALL
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/assets ${CMAKE_BINARY_DIR}/assets
  COMMENT "Copying assets")
add_dependencies(peltrix peltrix_assets onnxruntime_files)
