/*
 * Checks the search for the download folder in two stages: first the parsing of user-dirs text
 * against a given home folder, then the whole lookup through the environment and a real file below
 * a temporary home. A value that parses may still be refused in the second stage, and Downloads in
 * the home folder then takes its place.
 */
#include "platform/download_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/temp_home.h"

using namespace tesmoro::platform;
using namespace tesmoro::testing;
namespace fs = std::filesystem;

namespace {

TEST(DownloadFolder, ReadsTheXdgValueOfUserDirs) {
  struct Case {
    const char* text;
    std::optional<std::string> want;
  };
  // Leading spaces and a carriage return are ignored and the last assignment wins; an unquoted,
  // relative or empty value counts as none.
  const Case cases[] = {
      {"XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", "/h/Downloads"},
      {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n  XDG_DOWNLOAD_DIR=\"$HOME/dl\"\r\n", "/h/dl"},
      {"XDG_DOWNLOAD_DIR=\"/data/dl\"\n", "/data/dl"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/a\"\nXDG_DOWNLOAD_DIR=\"$HOME/b\"\n", "/h/b"},
      {"XDG_DOWNLOAD_DIR=\"relative/dl\"\n", std::nullopt},
      {"XDG_DOWNLOAD_DIR=$HOME/unquoted\n", std::nullopt},
      {"XDG_DOWNLOAD_DIR=\"\"\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(xdg_download_dir(c.text, "/h"), c.want) << c.text;
}

TEST(DownloadFolder, TakesXdgsFolderOnlyInsideTheHomeFolder) {
  TempHome home;
  ScopedEnv env("HOME", home.path().c_str());
  ScopedEnv config("XDG_CONFIG_HOME", (home.path() / ".config").c_str());
  fs::create_directories(home.path() / ".config");
  const std::string h = home.path().string();
  auto with_user_dirs = [&](const std::string& value) {
    // The unnamed stream closes at the end of this statement, so the text is on disk before the
    // lookup reads it.
    std::ofstream(home.path() / ".config/user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"" << value << "\"\n";
    return download_folder();
  };
  EXPECT_EQ(with_user_dirs("$HOME/Fetched"), h + "/Fetched");
  EXPECT_EQ(with_user_dirs("/var/tmp/elsewhere"), h + "/Downloads");
  // Begins with the home folder's path but leads to its sibling, so comparing prefixes would not
  // be enough.
  EXPECT_EQ(with_user_dirs("$HOME/../escape"), h + "/Downloads");
  EXPECT_EQ(with_user_dirs("$HOME"), h + "/Downloads");
  fs::remove(home.path() / ".config/user-dirs.dirs");
  EXPECT_EQ(download_folder(), h + "/Downloads");
}

}  // namespace
