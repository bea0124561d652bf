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

# The runner's application object is a library of its own so that UI tests can start it.
add_library(peltrix_runner STATIC ${CMAKE_SOURCE_DIR}/runner/my_application.cc
                                  ${CMAKE_SOURCE_DIR}/runner/gtk_services.cc)
target_link_libraries(peltrix_runner PUBLIC appcore PkgConfig::GTKMM PkgConfig::GTK3X11)
add_executable(peltrix ${CMAKE_SOURCE_DIR}/runner/main.cc)
target_link_libraries(peltrix PRIVATE peltrix_runner)
set_target_properties(peltrix PROPERTIES
  BUILD_RPATH "$ORIGIN/lib" INSTALL_RPATH "$ORIGIN/lib" BUILD_WITH_INSTALL_RPATH TRUE)

# Assets are installed beside the executable.
add_custom_target(peltrix_assets ALL
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/assets ${CMAKE_BINARY_DIR}/assets
  COMMENT "Copying assets")
add_dependencies(peltrix peltrix_assets onnxruntime_files)

# `cmake --install`: the program keeps its layout (lib/ and assets/ beside the
# executable) under <prefix>/lib/peltrix, reached through <prefix>/bin/peltrix;
# the desktop entry, MIME types and icon go where desktops look for them, so a
# file manager offers to open Freeplane and XMind files with Peltrix.
include(GNUInstallDirs)
set(PELTRIX_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/peltrix)
install(TARGETS peltrix RUNTIME DESTINATION ${PELTRIX_INSTALL_DIR})
install(TARGETS appcore LIBRARY DESTINATION ${PELTRIX_INSTALL_DIR}/lib)
install(FILES ${ORT_LIB} ${ORT_LIB_DIR}/libonnxruntime.so.1 DESTINATION ${PELTRIX_INSTALL_DIR}/lib)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/assets/ DESTINATION ${PELTRIX_INSTALL_DIR}/assets)
install(CODE "
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  file(CREATE_LINK ../${PELTRIX_INSTALL_DIR}/peltrix
       \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/peltrix\" SYMBOLIC)")
install(FILES ${CMAKE_SOURCE_DIR}/assets/app.peltrix.Peltrix.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/assets/app.peltrix.Peltrix.mime.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME app.peltrix.Peltrix.xml)
install(FILES ${CMAKE_SOURCE_DIR}/assets/icons/AppIcon.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps RENAME app.peltrix.Peltrix.png)
