# libssh 0.10 (Debian's libssh-dev, OpenSSL flavour): SSH transport, key exchange, key files, channels.
pkg_check_modules(LIBSSH REQUIRED IMPORTED_TARGET libssh)
target_link_libraries(tesmoro_core PUBLIC PkgConfig::LIBSSH)
