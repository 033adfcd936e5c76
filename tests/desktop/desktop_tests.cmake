# The desktop smoke test: the real GTK window driven from inside the process, under Xvfb.
pkg_check_modules(SOUP REQUIRED IMPORTED_TARGET libsoup-3.0)
# Real key and pointer events for the clipboard check go through the X server's test extension.
pkg_check_modules(XTST REQUIRED IMPORTED_TARGET xtst x11)
add_executable(tesmoro-desktop-smoke ${CMAKE_SOURCE_DIR}/tests/desktop/desktop_smoke.cpp
  ${CMAKE_SOURCE_DIR}/tests/desktop/browser_phase.cpp ${CMAKE_SOURCE_DIR}/tests/desktop/smoke_support.cpp)
target_include_directories(tesmoro-desktop-smoke PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(tesmoro-desktop-smoke PRIVATE tesmoro_gtk_host PkgConfig::SOUP PkgConfig::XTST OpenSSL::Crypto)
# A test of the window run by run_smoke.sh: its phases in order (none: the first smoke run), one window each.
function(desktop_phase name timeout)
  add_test(NAME ${name}
    COMMAND ${CMAKE_SOURCE_DIR}/tests/desktop/run_smoke.sh $<TARGET_FILE:tesmoro-desktop-smoke>
            $<TARGET_FILE:tesmoro> ${CMAKE_BINARY_DIR}/tests/desktop ${ARGN})
  set_tests_properties(${name} PROPERTIES TIMEOUT ${timeout})
endfunction()
desktop_phase(desktop_smoke 400)
# A 200 MiB cat through the real window's terminal, on its own X server and HOME.
add_test(NAME desktop_flood COMMAND ${CMAKE_SOURCE_DIR}/tests/desktop/run_flood.sh $<TARGET_FILE:tesmoro-desktop-smoke>)
set_tests_properties(desktop_flood PROPERTIES TIMEOUT 660)


# The drop run: files and a folder dragged by a real X drag source onto the SFTP panel of a pane on a loopback
# sshd. The drag source is a GTK program of its own; the driver links the backend suites' sshd fixture.
add_executable(tesmoro-drag-source ${CMAKE_SOURCE_DIR}/tests/desktop/drag_source.cpp)
target_link_libraries(tesmoro-drag-source PRIVATE PkgConfig::GTK3)
target_sources(tesmoro-desktop-smoke PRIVATE ${CMAKE_SOURCE_DIR}/tests/backend/support/sshd_fixture.cpp)
target_include_directories(tesmoro-desktop-smoke PRIVATE ${CMAKE_SOURCE_DIR}/tests/backend)
add_test(NAME desktop_drop
  COMMAND ${CMAKE_SOURCE_DIR}/tests/desktop/run_drop.sh $<TARGET_FILE:tesmoro-desktop-smoke>
          $<TARGET_FILE:tesmoro-drag-source> ${CMAKE_BINARY_DIR}/tests/desktop)
set_tests_properties(desktop_drop PROPERTIES TIMEOUT 300)
# The plugin drop run: a package dragged by the same drag source onto the window installs and runs.
target_sources(tesmoro-desktop-smoke PRIVATE ${CMAKE_SOURCE_DIR}/tests/backend/support/zip_writer.cpp)
target_link_libraries(tesmoro-desktop-smoke PRIVATE ZLIB::ZLIB)
add_test(NAME desktop_plugin_drop
  COMMAND ${CMAKE_SOURCE_DIR}/tests/desktop/run_drop.sh $<TARGET_FILE:tesmoro-desktop-smoke>
          $<TARGET_FILE:tesmoro-drag-source> ${CMAKE_BINARY_DIR}/tests/desktop plugin_drop)
set_tests_properties(desktop_plugin_drop PROPERTIES TIMEOUT 300)

# The browser phase on its own: child views and a browser pane in the real window.
desktop_phase(desktop_browser 200 browser)
# Alone: its chain of child-view navigations has missed its 15 s deadline on a machine busy with other suites.
set_tests_properties(desktop_browser PROPERTIES RUN_SERIAL TRUE)

# The editor phase on its own: a TypeScript marker from the worker in the real window. Its steps' deadlines fit
# the worker's first start on a loaded machine (the driver's own deadline is 480 s).
desktop_phase(desktop_editor 560 editor)
# The window manager's close while the editor holds unsaved text: the page asks, Escape keeps, Discard closes.
desktop_phase(desktop_unsaved 200 unsaved)

# A HOME without a session: the window shows the sign-in gate, and a registration typed there reaches the frame.
desktop_phase(desktop_gate 200 gate)

# How the web process paints: on the CPU without a GPU, as the user set it when the variable is given.
desktop_phase(desktop_painting 200 painting)
add_test(NAME desktop_painting_preset
  COMMAND ${CMAKE_SOURCE_DIR}/tests/desktop/run_smoke.sh $<TARGET_FILE:tesmoro-desktop-smoke>
          $<TARGET_FILE:tesmoro> ${CMAKE_BINARY_DIR}/tests/desktop/preset painting)
set_tests_properties(desktop_painting_preset PROPERTIES TIMEOUT 200
  ENVIRONMENT "PAINTING_PRESET=0;WEBKIT_SKIA_ENABLE_CPU_RENDERING=0")

# The AI panel in the window on the provider peer, which the driver starts with Node from the source tree.
target_sources(tesmoro-desktop-smoke PRIVATE ${CMAKE_SOURCE_DIR}/tests/desktop/ai_phase.cpp
  ${CMAKE_SOURCE_DIR}/tests/desktop/x_input.cpp)
target_compile_definitions(tesmoro-desktop-smoke PRIVATE TESMORO_SOURCE_DIR="${CMAKE_SOURCE_DIR}" TESMORO_NODE="${NODE}")
# notifyOnComplete: the window's notification handler is called once for a finished agent task, never with it off.
desktop_phase(desktop_ai_notify 200 ai_notify)
# Three conversations, then a restart on the same HOME: a new empty conversation, and History lists the three.
desktop_phase(desktop_ai_history 300 ai_history_first ai_history_second)

# The window as a collaboration guest of a Chromium host (tests/desktop/collab_host.mjs): its socket gets
# "ready" from the relay, and a download from the shared file panel lands in ~/Downloads.
target_sources(tesmoro-desktop-smoke PRIVATE ${CMAKE_SOURCE_DIR}/tests/desktop/collab_phase.cpp)
add_test(NAME desktop_collab_guest
  COMMAND ${CMAKE_SOURCE_DIR}/tests/desktop/run_collab.sh $<TARGET_FILE:tesmoro-desktop-smoke> ${CMAKE_BINARY_DIR}/tests/desktop)
# It starts a Chromium as the end-to-end files do, so it takes their turn.
set_tests_properties(desktop_collab_guest PROPERTIES TIMEOUT 400 RESOURCE_LOCK e2e
  ENVIRONMENT "TESMORO_INTERFACE_DIST=${TESMORO_INTERFACE_DIST}")
