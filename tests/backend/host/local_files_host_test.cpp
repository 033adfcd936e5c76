// What the hosts tell the page about local files: the download folder (both hosts) and the local paths of a
// drop onto the window (the desktop host's record of the drop's URIs).
#include <gtest/gtest.h>

#include "host/desktop/dropped_files.h"
#include "support/headless.h"
#include "support/temp_home.h"

using namespace tesmoro::host;
using namespace tesmoro::testing;
using nlohmann::json;

namespace {

TEST(LocalFilesHost, TheHeadlessHostNamesTheDownloadFolder) {
  TempHome home;
  Headless h(home.path().string());
  const std::string fn = "plugin:path|resolve_directory";
  EXPECT_EQ(h.call(fn, {{"directory", "download"}})["ok"], home.path().string() + "/Downloads");
  EXPECT_EQ(h.call(fn, {{"directory", "home"}})["ok"], home.path().string());
  EXPECT_EQ(h.call(fn, {{"directory", "music"}})["err"], "Unknown directory: music");
  EXPECT_TRUE(h.call(fn, json::object()).contains("err"));
}

TEST(LocalFilesHost, ADropGivesTheLocalPathsOfItsFileUrisOnly) {
  DroppedFiles drop;
  EXPECT_TRUE(drop.local_paths().empty());
  drop.record({"file:///home/u/a%20b.txt", "file://localhost/home/u/dir", "https://example.org/x", "file://otherhost/x",
               "file:///home/u/a%00b", "file:///home/u/%2e%2e/ok", "not a uri"});
  EXPECT_EQ(drop.local_paths(), (std::vector<std::string>{"/home/u/a b.txt", "/home/u/dir", "/home/u/../ok"}));
  drop.clear();
  EXPECT_TRUE(drop.local_paths().empty());
}

}  // namespace
