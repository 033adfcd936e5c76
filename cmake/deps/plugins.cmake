# libzip (Debian's libzip-dev): reads plugin packages. Every path check and failure text is the plugins' own.
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
target_link_libraries(tesmoro_core PUBLIC PkgConfig::LIBZIP)
