// The working-directory scanner over one chunk of shell output, with or without a known home folder (the
// first byte's lowest bit), and the text helpers it is built on.

#include <cstdint>
#include <string_view>

#include "bridge/json.h"
#include "commands/shell/output_scanner.h"

using namespace tesmoro;

namespace {
commands::SharedText holder(std::optional<std::string> value) {
  auto h = std::make_shared<runtime::FifoMutex<std::optional<std::string>>>();
  *h->lock() = std::move(value);
  return h;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view chunk(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto cwd = holder("/before");
  const auto home = holder(data[0] & 1 ? std::optional<std::string>("/home/u") : std::nullopt);
  commands::scan_terminal_output(chunk, cwd, home);
  (void)commands::percent_decode(chunk);
  const std::string text = bridge::utf8_lossy(chunk);
  (void)commands::trim_white_space(text);
  return 0;
}
