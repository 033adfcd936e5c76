#pragma once
// Facts about the program and the local machine. None of these fails: each always answers a value.

#include <string>
#include <vector>


namespace tesmoro::commands {

// "tesmoro-desk v{version}".
std::string ping();
// The version, "1.1.2".
std::string util_app_version();
// The home folder as text (invalid UTF-8 replaced), or "/" when there is none.
std::string util_home_dir();
// USER, else USERNAME (each only when valid UTF-8), else "user"; untrimmed.
std::string util_local_username();
// Full paths of candidate private key files in ~/.ssh (first line begins "-----BEGIN"), in byte order.
std::vector<std::string> util_ssh_keys();

}  // namespace tesmoro::commands
