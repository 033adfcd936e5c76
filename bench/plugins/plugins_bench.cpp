// Time of a plugin package install (plugins_install, which holds the window's loop while it runs) against
// `unzip -q` unpacking the same package, in the same run: a 1 MiB package of 200 files made by Info-ZIP's zip.
// Prints the medians and the ratio (our time / unzip's time; the goal is at most 3).
//
//   plugins_bench [--runs N]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "commands/plugins/plugins_install.h"
#include "commands/plugins/plugins_manage.h"
#include "support/temp_home.h"

namespace fs = std::filesystem;
using namespace tesmoro;

namespace {

constexpr int kFiles = 200;
constexpr std::size_t kPackageBytes = 1024 * 1024;

double seconds_of(const std::function<void()>& fn) {
  const auto t0 = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Script-like text that compresses about as well as real code, grown until the package holds about 1 MiB.
fs::path make_package(const fs::path& root, const std::string& version) {
  const fs::path src = root / ("src-" + version);
  fs::create_directories(src / "lib");
  std::ofstream(src / "manifest.json") << R"({"id":"bench","name":"Bench","version":")" << version
                                       << R"(","main":"lib/f0.js"})";
  std::mt19937 gen(7);
  const char* words[] = {"const ", "return ", "function ", "(a, b)", " => ", "{ ", "} ", "if (", ") ", ";\n",
                         "value", "index", "plugin", "event", ".length", " + ", " * ", "0x", "await ", "\"x\""};
  const fs::path pkg = root / ("bench-" + version + ".tmplugin");
  std::size_t per_file = kPackageBytes * 3 / kFiles;  // text compresses to about a third
  for (int attempt = 0; attempt < 6; ++attempt) {
    for (int i = 0; i < kFiles; ++i) {
      std::string text;
      while (text.size() < per_file) {
        text += words[gen() % 20];
        if (gen() % 4 == 0) text += std::to_string(gen());
      }
      std::ofstream(src / "lib" / ("f" + std::to_string(i) + ".js"), std::ios::binary) << text;
    }
    fs::remove(pkg);
    const std::string cmd = "cd '" + src.string() + "' && zip -q -r -X '" + pkg.string() + "' .";
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("zip failed");
    const auto size = fs::file_size(pkg);
    if (size > kPackageBytes * 95 / 100 && size < kPackageBytes * 105 / 100) break;
    per_file = per_file * kPackageBytes / size;
  }
  return pkg;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 25;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--runs" && i + 1 < argc) runs = std::atoi(argv[++i]);
    else {
      std::printf("usage: plugins_bench [--runs N]\n");
      return 2;
    }
  }
  testing::TempHome home;
  testing::ScopedEnv home_env("HOME", home.path().c_str());
  testing::ScopedEnv xdg_env("XDG_DATA_HOME", nullptr);
  const fs::path v1 = make_package(home.path(), "1.0.0");
  const fs::path v2 = make_package(home.path(), "2.0.0");
  std::printf("package: %d files, %ju bytes\n", kFiles + 1, static_cast<std::uintmax_t>(fs::file_size(v1)));

  std::vector<double> unzip_times, install_times, update_times;
  for (int r = 0; r < runs; ++r) {
    const fs::path out = home.path() / ("unzip-" + std::to_string(r));
    const std::string cmd = "unzip -q '" + v1.string() + "' -d '" + out.string() + "'";
    unzip_times.push_back(seconds_of([&] {
      if (std::system(cmd.c_str()) != 0) throw std::runtime_error("unzip failed");
    }));
    fs::remove_all(out);

    (void)commands::plugins_uninstall("bench");  // each fresh install starts without the plugin
    install_times.push_back(seconds_of([&] {
      if (!commands::plugins_install(v1.string()).success) throw std::runtime_error("install failed");
    }));
    update_times.push_back(seconds_of([&] {
      if (!commands::plugins_install(v2.string()).success) throw std::runtime_error("update failed");
    }));
  }
  const double unzip = median(unzip_times), install = median(install_times), update = median(update_times);
  std::printf("unzip -q:        %8.2f ms\n", unzip * 1e3);
  std::printf("install (fresh): %8.2f ms  ratio %.2f (goal <= 3)\n", install * 1e3, install / unzip);
  std::printf("install (update):%8.2f ms  ratio %.2f (goal <= 3)\n", update * 1e3, update / unzip);
  return install / unzip <= 3 && update / unzip <= 3 ? 0 : 1;
}
