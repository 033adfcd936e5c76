# HTTP requests (account service, update feed, framing check): libcurl with OpenSSL, TLS verified; its URL
# parser also decides which addresses may go without TLS.
find_package(CURL REQUIRED)
target_link_libraries(tesmoro_core PUBLIC CURL::libcurl)
