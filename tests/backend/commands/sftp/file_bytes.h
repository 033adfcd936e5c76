#pragma once
// Test file contents: reproducible random bytes and a file's whole content.

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace tesmoro::testing {

inline std::string random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen());
  return s;
}

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace tesmoro::testing
