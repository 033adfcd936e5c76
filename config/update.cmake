# Update feed settings, fixed at build time. The shipped defaults are the maker's; a build that publishes its
# own updates sets all three. The public key is the base64 of a minisign public-key file (comment line and key
# line); without one the updater refuses to check or install anything.
set(TESMORO_UPDATE_ENDPOINT_PRIMARY "https://tesmoro.app/latest.json"
    CACHE STRING "First update manifest address")
set(TESMORO_UPDATE_ENDPOINT_FALLBACK "https://github.com/tesmoro/tesmoro/releases/latest/download/latest.json"
    CACHE STRING "Second update manifest address, tried when the first fails")
set(TESMORO_UPDATE_PUBKEY "" CACHE STRING "Base64 of the minisign public key that signs update packages")
configure_file(${CMAKE_SOURCE_DIR}/config/update_settings.h.in ${CMAKE_BINARY_DIR}/generated/config/update_settings.h
               @ONLY)
