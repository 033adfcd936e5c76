# The account service: the host of the built-in address is a build setting. Its default lies under ".invalid",
# a name that never resolves, so a build made without choosing a service sends no password anywhere.
set(TESMORO_ACCOUNT_HOST "account.tesmoro.invalid" CACHE STRING
  "Host of the built-in account service address (https://HOST/account-api)")
set_property(SOURCE ${CMAKE_SOURCE_DIR}/src/commands/account/account_config.cpp APPEND PROPERTY
  COMPILE_DEFINITIONS TESMORO_ACCOUNT_HOST="${TESMORO_ACCOUNT_HOST}")
