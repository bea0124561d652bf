# The Debian package "peltrix-linux.deb", made by CPack from the install rules:
# the program under /usr/lib/peltrix with its libraries (libappcore and ONNX
# Runtime), /usr/bin/peltrix, the desktop entry, MIME types and icon. The
# package's dependencies are computed from the installed binaries by
# dpkg-shlibdeps. scripts/package drives it from an existing build tree.
# Packaging installs what scripts/package has just built; it must not build
# every test program first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)

# The larger icon too, for desktops that show icons above 256 pixels.
install(FILES ${CMAKE_SOURCE_DIR}/assets/icons/AppIcon-512.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/512x512/apps
        RENAME app.peltrix.Peltrix.png)

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "peltrix")
set(CPACK_PACKAGE_VENDOR "Peltrix")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME "peltrix-linux")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Encrypted mind maps with AI assistance")
set(CPACK_PACKAGE_DESCRIPTION
    "Peltrix is a desktop mind-map editor that keeps its maps in an encrypted\n\
library, imports Freeplane and XMind files, exports to common formats and\n\
offers an AI assistant that can read the map and propose changes.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}/package")
# Debug information stays in the build tree.
set(CPACK_STRIP_FILES ON)
# Only the program: no headers or static libraries of the build.
set(CPACK_DEB_COMPONENT_INSTALL OFF)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Peltrix developers <dev@peltrix.app>")
set(CPACK_DEBIAN_PACKAGE_SECTION "editors")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://peltrix.app")
set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${PELTRIX_BUILD_NUMBER})
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "amd64")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The program's own libraries sit beside it; dpkg-shlibdeps resolves them
# there instead of asking for a package that provides them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    "${CPACK_PACKAGE_DIRECTORY}/_CPack_Packages/Linux/DEB/peltrix-linux/usr/lib/peltrix/lib")
# Fonts the screens draw with are found through fontconfig, not linked.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-material-design-icons-iconfont, fonts-texgyre-math")
# The desktop's privilege prompt, for installing updates from within the app.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "pkexec | policykit-1, xdg-utils")
set(CPACK_DEBIAN_COMPRESSION_TYPE "xz")

include(CPack)
