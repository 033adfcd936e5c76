/*
 * Gathers the product's names, version, identifier and description into one configuration value,
 * which the caller receives by value.
 */
#include "lib/host_configuration.h"

#include "lib/version.h"
#include "platform/paths.h"

namespace tesmoro {

HostConfiguration build_context() {
  HostConfiguration config;
  config.identity = {kProductName, kVersion, platform::kAppIdentifier, kPackageName,
                     "Native SSH client with integrated terminal, SFTP and a web-based plugin system"};
  return config;
}

}  // namespace tesmoro
