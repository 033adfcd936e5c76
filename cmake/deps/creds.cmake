# The secret store: AES-256-GCM and the random source from OpenSSL's libcrypto; the desktop Secret Service
# (libsecret) holds the key that protects the store's key file when one answers.
find_package(OpenSSL 3 REQUIRED COMPONENTS Crypto)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
target_link_libraries(tesmoro_core PUBLIC OpenSSL::Crypto PkgConfig::LIBSECRET)
