#include "wiring/command_table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

using namespace tesmoro;

namespace {

// Commands the page already calls that no row serves yet; each leaves this list with the row that serves it.
const std::set<std::string> kCalledNotYetServed = {};
// Rows that no page code calls yet.
const std::set<std::string> kServedNotYetCalled = {};

// Every command name the page's native overlay sends, when it is a plain command name (host facilities are
// "plugin:{facility}|{function}" and never reach the table).
std::set<std::string> page_command_names() {
  namespace fs = std::filesystem;
  const fs::path src = fs::path(TESMORO_SOURCE_DIR) / "interface" / "src";
  // The overlay and its per-namespace modules; the substitute (platform/substitute) answers without a backend.
  std::vector<fs::path> files;
  for (const fs::path dir : {src / "platform", src / "platform" / "native"})
    for (const auto& entry : fs::directory_iterator(dir))
      if (entry.path().extension() == ".ts" && !entry.path().stem().string().ends_with(".test"))
        files.push_back(entry.path());
  // The first argument of a call helper, or the command of an ordered shell feed entry ({cmd: "ssh_input"}).
  const std::regex call(R"(\b(?:(?:call|invoke|sftpArgs)(?:<[^>(]*>)?\(\s*|cmd:\s*)["'`]([a-z0-9_]+)["'`])");
  std::set<std::string> names;
  for (const auto& file : files) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    for (std::sregex_iterator it(s.begin(), s.end(), call), end; it != end; ++it) names.insert((*it)[1].str());
  }
  return names;
}

}  // namespace

TEST(CommandTable, EveryPageCallHasARowAndEveryRowACaller) {
  const std::set<std::string> called = page_command_names();
  ASSERT_TRUE(called.contains("ssh_connect")) << "the overlay's calls were not found";
  std::set<std::string> rows;
  for (const CommandRow& row : command_table()) EXPECT_TRUE(rows.insert(std::string(row.name)).second) << row.name;

  for (const auto& name : called)
    if (!rows.contains(name)) EXPECT_TRUE(kCalledNotYetServed.contains(name)) << name << " is called but has no row";
  for (const auto& name : rows)
    if (!called.contains(name)) EXPECT_TRUE(kServedNotYetCalled.contains(name)) << name << " has no page caller";
  // The lists hold only what is still missing.
  for (const auto& name : kCalledNotYetServed) {
    EXPECT_TRUE(called.contains(name)) << name << " is no longer called";
    EXPECT_FALSE(rows.contains(name)) << name << " has a row now: take it off the list";
  }
  for (const auto& name : kServedNotYetCalled) {
    EXPECT_TRUE(rows.contains(name)) << name << " has no row";
    EXPECT_FALSE(called.contains(name)) << name << " is called now: take it off the list";
  }
}
