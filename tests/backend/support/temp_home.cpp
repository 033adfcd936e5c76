/*
 * Makes a uniquely named temporary folder that is deleted with everything in it on destruction,
 * and overrides one environment variable for a scope. The two types share no state: TempHome sets
 * no variable itself.
 */
#include "support/temp_home.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace tesmoro::testing {

TempHome::TempHome() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tesmoro-test-XXXXXX").string();
  // mkdtemp fills in the X's in place, hence the writable string; path_ is taken only afterwards.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempHome::~TempHome() {
  // The error_code overloads keep a failed clean-up from throwing out of the destructor.
  std::error_code ec;
  // Tests may leave folders without write access behind; give access back before removing.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempHome::write(const std::string& relative, const std::string& content) const {
  auto p = path_ / relative;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
  return p;
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  // Copied before setenv, which may invalidate getenv's pointer. had_ tells a variable set to
  // empty from an unset one.
  if (const char* v = std::getenv(name)) {
    had_ = true;
    old_ = v;
  }
  if (value) setenv(name, value, 1);
  else unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
  if (had_) setenv(name_.c_str(), old_.c_str(), 1);
  else unsetenv(name_.c_str());
}

}  // namespace tesmoro::testing
