#pragma once
// Everything a host needs before it opens its window, fixed at build time.

#include <string>

namespace tesmoro {

struct Identity {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string package_name;
  std::string package_description;
};

struct HostConfiguration {
  Identity identity;
};

// Builds the whole configuration. Runs on the context-creation thread.
HostConfiguration build_context();

}  // namespace tesmoro
