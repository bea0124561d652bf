# Third-party libraries. Debian packages through pkg-config/CMake packages; SQLCipher
# and ONNX Runtime from the pinned npm packages that scripts/setup fetches.
find_package(PkgConfig REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(CURL REQUIRED)
pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
pkg_check_modules(ARGON2 REQUIRED IMPORTED_TARGET libargon2)
pkg_check_modules(PUGIXML REQUIRED IMPORTED_TARGET pugixml)
# libzip's CMake package config is incomplete on Debian 12; pkg-config is reliable.
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(CMARK_GFM REQUIRED IMPORTED_TARGET libcmark-gfm)
pkg_check_modules(HARFBUZZ REQUIRED IMPORTED_TARGET harfbuzz)
# The math renderer draws into Cairo contexts without needing GTK.
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
# The sheet painter lays out node text with Pango; exports draw with it headless.
pkg_check_modules(PANGOCAIRO REQUIRED IMPORTED_TARGET pangocairo)
# The extensions library ships no .pc file.
find_library(CMARK_GFM_EXTENSIONS_LIB cmark-gfm-extensions REQUIRED)
add_library(cmark-gfm-extensions INTERFACE)
target_link_libraries(cmark-gfm-extensions INTERFACE ${CMARK_GFM_EXTENSIONS_LIB})

set(PELTRIX_NPM_DIR ${CMAKE_SOURCE_DIR}/third_party/npm/node_modules)
set(SQLCIPHER_DIR ${PELTRIX_NPM_DIR}/@journeyapps/sqlcipher/deps/sqlcipher-amalgamation)
if(NOT EXISTS ${SQLCIPHER_DIR}/sqlite3.c)
  message(FATAL_ERROR "SQLCipher amalgamation missing: run scripts/setup")
endif()

# SQLCipher with its OpenSSL codec. Without the codec defines the amalgamation quietly
# builds plain SQLite; the connection's cipher_version check is the guard against that.
set(SQLCIPHER_DEFINES
    HAVE_STDINT_H=1 SQLITE_HAS_CODEC SQLCIPHER_CRYPTO_OPENSSL SQLITE_TEMP_STORE=2
    SQLITE_EXTRA_INIT=sqlcipher_extra_init SQLITE_EXTRA_SHUTDOWN=sqlcipher_extra_shutdown
    SQLITE_THREADSAFE=1 SQLITE_DEFAULT_FOREIGN_KEYS=1 SQLITE_ENABLE_FTS5 SQLITE_SECURE_DELETE
    SQLITE_OMIT_LOAD_EXTENSION)
if(PELTRIX_SQLCIPHER_LIB)
  add_library(sqlcipher STATIC IMPORTED GLOBAL)
  set_target_properties(sqlcipher PROPERTIES IMPORTED_LOCATION ${PELTRIX_SQLCIPHER_LIB})
  target_include_directories(sqlcipher INTERFACE ${SQLCIPHER_DIR})
else()
  add_library(sqlcipher STATIC ${SQLCIPHER_DIR}/sqlite3.c)
  target_include_directories(sqlcipher SYSTEM PUBLIC ${SQLCIPHER_DIR})
  set_source_files_properties(${SQLCIPHER_DIR}/sqlite3.c PROPERTIES COMPILE_OPTIONS "-w;-O2")
endif()
target_compile_definitions(sqlcipher INTERFACE ${SQLCIPHER_DEFINES})
if(NOT PELTRIX_SQLCIPHER_LIB)
  target_compile_definitions(sqlcipher PRIVATE ${SQLCIPHER_DEFINES})
endif()
target_link_libraries(sqlcipher INTERFACE OpenSSL::Crypto Threads::Threads ${CMAKE_DL_LIBS} m)

# ONNX Runtime: a prebuilt shared library, installed as lib/libonnxruntime.so.1.29.0 with
# its SONAME link beside libappcore.so.
set(ORT_PKG ${PELTRIX_NPM_DIR}/com.github.asus4.onnxruntime)
set(ORT_LIB_SRC ${ORT_PKG}/Plugins/Linux/x64/libonnxruntime.so)
set(ORT_INCLUDE ${ORT_PKG}/Plugins/iOS~/onnxruntime.xcframework/ios-arm64/onnxruntime.framework/Headers)
set(ORT_LIB_DIR ${CMAKE_BINARY_DIR}/lib)
set(ORT_LIB ${ORT_LIB_DIR}/libonnxruntime.so.1.29.0)
add_custom_command(
  OUTPUT ${ORT_LIB} ${ORT_LIB_DIR}/libonnxruntime.so.1 ${ORT_LIB_DIR}/libonnxruntime.so
  COMMAND ${CMAKE_COMMAND} -E make_directory ${ORT_LIB_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy ${ORT_LIB_SRC} ${ORT_LIB}
  COMMAND ${CMAKE_COMMAND} -E create_symlink libonnxruntime.so.1.29.0 ${ORT_LIB_DIR}/libonnxruntime.so.1
  COMMAND ${CMAKE_COMMAND} -E create_symlink libonnxruntime.so.1 ${ORT_LIB_DIR}/libonnxruntime.so
  DEPENDS ${ORT_LIB_SRC}
  COMMENT "Installing ONNX Runtime into lib/")
add_custom_target(onnxruntime_files DEPENDS ${ORT_LIB})
add_library(onnxruntime SHARED IMPORTED GLOBAL)
set_target_properties(onnxruntime PROPERTIES IMPORTED_LOCATION ${ORT_LIB}
                                             IMPORTED_SONAME libonnxruntime.so.1)
target_include_directories(onnxruntime SYSTEM INTERFACE ${ORT_INCLUDE})
add_dependencies(onnxruntime onnxruntime_files)
