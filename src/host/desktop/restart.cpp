/*
 * Starts another copy of the program from what /proc tells about this process: the exe link names
 * the file to run and cmdline gives its arguments.
 */
#include "host/desktop/restart.h"

#include <spawn.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

extern char** environ;

namespace tesmoro::host {

const std::string& executable_path() {
  // Once the running file is replaced, Linux shows the link with " (deleted)" appended, so the
  // first call must come before that.
  static const std::string path = [] {
    std::vector<char> buf(4096);
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    return n > 0 ? std::string(buf.data(), static_cast<std::size_t>(n)) : std::string();
  }();
  return path;
}

static std::vector<std::string> own_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::size_t start = 0;
  // Empty arguments are kept: "app\0\0-v\0" gives "app", "" and "-v".
  while (start < all.size()) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

std::expected<void, std::string> spawn_new_instance() {
  const std::string& exe = executable_path();
  if (exe.empty()) return std::unexpected("Failed to restart: the executable's path is unknown");
  std::vector<std::string> args = own_arguments();
  if (args.empty()) args.push_back(exe);
  std::vector<char*> argv;
  // The pointers lead into args, which must stay unchanged until the spawn returns.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), environ);
  // posix_spawn returns the error number itself.
  if (rc != 0) return std::unexpected("Failed to restart: " + std::string(std::strerror(rc)));
  return {};
}

}  // namespace tesmoro::host
