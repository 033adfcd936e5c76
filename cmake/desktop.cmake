# The desktop application: the interface build feeding the embedded file table, the GTK + WebKitGTK host and
# the `tesmoro` executable.

enable_language(ASM)
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
pkg_check_modules(EGL REQUIRED IMPORTED_TARGET egl)
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)
find_package(CURL REQUIRED)
find_package(OpenSSL 3 REQUIRED)
if(TESMORO_INTERFACE)
  find_program(NPM npm REQUIRED)
endif()

# Host configuration: the window record and permission list under config/, the update feed settings as cache
# variables, the raw window icon.
include(${CMAKE_SOURCE_DIR}/config/update.cmake)
set(TESMORO_WINDOW_ICON ${CMAKE_SOURCE_DIR}/config/icons/window-32x32.rgba)
configure_file(${CMAKE_SOURCE_DIR}/config/window_icon.S.in ${CMAKE_BINARY_DIR}/generated/config/window_icon.S @ONLY)
set_source_files_properties(${CMAKE_BINARY_DIR}/generated/config/window_icon.S PROPERTIES
  OBJECT_DEPENDS ${TESMORO_WINDOW_ICON})
target_sources(tesmoro_core PRIVATE ${CMAKE_BINARY_DIR}/generated/config/window_icon.S)
target_include_directories(tesmoro_core PRIVATE ${CMAKE_SOURCE_DIR})
set_property(SOURCE ${CMAKE_SOURCE_DIR}/src/wiring/host_configuration.cpp APPEND PROPERTY OBJECT_DEPENDS
  ${CMAKE_SOURCE_DIR}/config/permissions.inc ${CMAKE_SOURCE_DIR}/config/window.inc)

# The interface build (Vite) into the build folder, rebuilt when its sources change.
set(TESMORO_INTERFACE_DIR ${CMAKE_SOURCE_DIR}/interface)
set(TESMORO_INTERFACE_DIST ${CMAKE_BINARY_DIR}/interface-dist)
file(GLOB_RECURSE TESMORO_INTERFACE_INPUTS CONFIGURE_DEPENDS
  ${TESMORO_INTERFACE_DIR}/src/* ${TESMORO_INTERFACE_DIR}/public/*)
if(TESMORO_INTERFACE)
  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/interface-dist.stamp
    COMMAND ${NPM} run --silent build -- --outDir ${TESMORO_INTERFACE_DIST} --emptyOutDir --logLevel warn
    COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/interface-dist.stamp
    DEPENDS ${TESMORO_INTERFACE_INPUTS} ${TESMORO_INTERFACE_DIR}/index.html ${TESMORO_INTERFACE_DIR}/package.json
            ${TESMORO_INTERFACE_DIR}/package-lock.json ${TESMORO_INTERFACE_DIR}/vite.config.ts
            ${TESMORO_INTERFACE_DIR}/tsconfig.json
    WORKING_DIRECTORY ${TESMORO_INTERFACE_DIR}
    COMMENT "Building the interface"
    VERBATIM)
else()
  file(MAKE_DIRECTORY ${TESMORO_INTERFACE_DIST})
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/interface-dist.stamp
    COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/interface-dist.stamp VERBATIM)
endif()

# The embedded file table: runtime lookup, the build-time packer, and the generated table itself.
add_library(tesmoro_asset_table STATIC src/host/assets/asset_table.cpp)
target_link_libraries(tesmoro_asset_table PUBLIC tesmoro_core PRIVATE PkgConfig::BROTLI)

add_library(tesmoro_asset_pack STATIC src/host/assets/asset_pack.cpp)
target_include_directories(tesmoro_asset_pack PUBLIC src)
target_link_libraries(tesmoro_asset_pack PRIVATE PkgConfig::BROTLI OpenSSL::Crypto)
add_executable(tesmoro-asset-pack src/host/assets/asset_pack_main.cpp)
target_link_libraries(tesmoro-asset-pack PRIVATE tesmoro_asset_pack)

set(TESMORO_ASSETS_GEN ${CMAKE_BINARY_DIR}/generated/assets)
file(MAKE_DIRECTORY ${TESMORO_ASSETS_GEN})
add_custom_command(
  OUTPUT ${TESMORO_ASSETS_GEN}/embedded_assets.cpp ${TESMORO_ASSETS_GEN}/embedded_assets_blob.S
         ${TESMORO_ASSETS_GEN}/embedded_assets.bin
  COMMAND tesmoro-asset-pack ${TESMORO_INTERFACE_DIST} ${TESMORO_ASSETS_GEN}
  DEPENDS ${CMAKE_BINARY_DIR}/interface-dist.stamp tesmoro-asset-pack
  COMMENT "Packing the interface into the embedded file table"
  VERBATIM)
set_source_files_properties(${TESMORO_ASSETS_GEN}/embedded_assets_blob.S PROPERTIES
  OBJECT_DEPENDS ${TESMORO_ASSETS_GEN}/embedded_assets.bin)
add_library(tesmoro_embedded_assets STATIC
  ${TESMORO_ASSETS_GEN}/embedded_assets.cpp ${TESMORO_ASSETS_GEN}/embedded_assets_blob.S)
target_link_libraries(tesmoro_embedded_assets PUBLIC tesmoro_asset_table)

target_link_libraries(tesmoro-headless PRIVATE tesmoro_embedded_assets OpenSSL::Crypto)

# The host core in src/host/desktop (host functions, page delivery, the updater): no GTK, so the backend tests
# use it directly.
file(GLOB TESMORO_HOST_DESKTOP_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/host/desktop/*.cpp)
add_library(tesmoro_host_core STATIC ${TESMORO_HOST_DESKTOP_SOURCES})
target_link_libraries(tesmoro_host_core PUBLIC tesmoro_core PkgConfig::GIO CURL::libcurl OpenSSL::Crypto)
# The headless host serves the page's HTTP facility through the same fetcher.
target_link_libraries(tesmoro-headless PRIVATE tesmoro_host_core)

# The GTK window and its view.
if(TESMORO_INTERFACE)
  add_library(tesmoro_gtk_host STATIC src/host/gtk/gtk_host.cpp src/host/gtk/window_frame.cpp
    src/host/gtk/file_drop.cpp src/host/gtk/child_views.cpp src/host/gtk/render_device.cpp)
  target_link_libraries(tesmoro_gtk_host PUBLIC tesmoro_host_core tesmoro_embedded_assets PkgConfig::WEBKIT
    PkgConfig::GTK3 PkgConfig::EGL)

  add_executable(tesmoro src/main.cpp)
  target_link_libraries(tesmoro PRIVATE tesmoro_gtk_host)
endif()
