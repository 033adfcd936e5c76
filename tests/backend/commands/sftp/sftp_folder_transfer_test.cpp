// Folder uploads and many downloads at once over a real sshd on loopback: several files travel at once on one
// SFTP session, and every file still arrives whole, or, when the transfer stops early, as a prefix of itself.
#include <dirent.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <optional>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "app/app.h"
#include "commands/sftp/file_bytes.h"
#include "commands/sftp/sftp_session_commands.h"
#include "commands/sftp/sftp_transfers.h"
#include "support/sshd_fixture.h"
#include "support/temp_home.h"

using namespace tesmoro;
using namespace tesmoro::commands;
using namespace tesmoro::testing;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

const json kOk = {{"ok", true}};

void spit(const fs::path& p, const std::string& data) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << data;
}

// Relative path -> content of every regular file below `root`.
std::map<std::string, std::string> files_below(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file() && !e.is_symlink())
      out[fs::relative(e.path(), root).string()] = slurp(e.path());
  return out;
}

// Names of a folder in the order the system enumerates them, which is the order an upload visits them.
std::vector<std::string> enumeration_order(const fs::path& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  while (dirent* e = d ? readdir(d) : nullptr)
    if (std::string n = e->d_name; n != "." && n != "..") names.push_back(n);
  if (d) closedir(d);
  return names;
}

// Records "sftp:progress" payloads and lets a test wait for one.
class EventLog final : public Host {
 public:
  void send_channel(std::uint32_t, std::string) override {}
  void emit_event(std::string name, std::string payload) override {
    if (name != "sftp:progress") return;
    std::lock_guard<std::mutex> l(m_);
    events_.push_back(json::parse(payload));
    cv_.notify_all();
  }
  std::vector<json> of(const std::string& transfer_id) {
    std::lock_guard<std::mutex> l(m_);
    std::vector<json> out;
    for (auto& e : events_)
      if (e["transferId"] == transfer_id) out.push_back(e);
    return out;
  }
  bool wait_for(const std::function<bool(const json&)>& match, std::chrono::seconds timeout) {
    std::unique_lock<std::mutex> l(m_);
    return cv_.wait_for(l, timeout, [&] { return std::any_of(events_.begin(), events_.end(), match); });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<json> events_;
};

// One sshd for the suite; each test has its own HOME, key, session table and remote folder.
class FolderTransfers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { sshd_ = new SshdFixture(SshdFixture::Options{}); }
  static void TearDownTestSuite() {
    delete sshd_;
    sshd_ = nullptr;
  }

  FolderTransfers() : key_(sshd_->make_user_key(home_.path() / ".ssh", "ed25519")), app_(std::span<const CommandRow>()) {
    app_.attach_host(events_);
    give_to_login_user(remote_.path());
    SftpConnectArgs login{"s", "127.0.0.1", sshd_->port(), sshd_->user(), "key", std::nullopt, key_.string(),
                          std::nullopt};
    EXPECT_EQ(sftp_connect(state_, login), kOk);
  }
  ~FolderTransfers() override { (void)sftp_disconnect(state_, "s"); }

  // Remote paths live in folders of the login user's own (a throwaway user when the tests run as root).
  static void give_to_login_user(const fs::path& p) {
    if (passwd* pw = getpwnam(sshd_->user().c_str()); pw && pw->pw_uid != geteuid()) {
      EXPECT_EQ(chown(p.c_str(), pw->pw_uid, pw->pw_gid), 0);
    }
  }
  json upload(const fs::path& local, const fs::path& remote, const std::string& id) {
    return sftp_upload(app_, state_, {"s", local.string(), remote.string(), id});
  }
  // Checks the event sequence of a finished upload of `total` bytes in `files` files.
  void expect_upload_events(const std::string& id, std::uint64_t total, std::size_t files, const std::string& name) {
    auto events = events_.of(id);
    ASSERT_EQ(events.size(), files + 2);  // start, one per file, final
    EXPECT_EQ(events.front(), (json{{"sessionId", "s"}, {"transferId", id}, {"name", name}, {"transferred", 0},
                                    {"total", total}}));
    EXPECT_EQ(events.back(), (json{{"sessionId", "s"}, {"transferId", id}, {"name", name}, {"transferred", total},
                                   {"total", total}, {"done", true}}));
    std::uint64_t last = 0;
    for (std::size_t i = 0; i + 1 < events.size(); ++i) {
      EXPECT_FALSE(events[i].contains("done")) << i;
      EXPECT_EQ(events[i]["total"], total);
      const auto now = events[i]["transferred"].get<std::uint64_t>();
      EXPECT_GE(now, last) << i;
      EXPECT_LE(now, total) << i;
      last = now;
    }
  }

  static SshdFixture* sshd_;
  TempHome home_;
  ScopedEnv home_env_{"HOME", home_.path().c_str()};  // local paths must lie in the home folder
  TempHome remote_;
  fs::path key_;
  EventLog events_;
  App app_;
  SftpState state_;
};

SshdFixture* FolderTransfers::sshd_ = nullptr;

// Many small files around the size where a file is read whole, a few larger ones, empty ones, nested folders.
std::map<std::string, std::string> make_mixed_tree(const fs::path& root) {
  std::map<std::string, std::string> files;
  std::mt19937 gen(7);
  for (unsigned i = 0; i < 400; ++i) {
    const std::string rel = (i % 5 == 0 ? "inner/" + std::to_string(i % 3) + "/" : std::string()) + "f" + std::to_string(i);
    files[rel] = random_bytes(gen() % 9000, i);
  }
  files["empty-a"] = "";
  files["inner/empty-b"] = "";
  for (std::size_t size : {std::size_t{256 * 1024}, std::size_t{256 * 1024 + 1}, std::size_t{3 * 1048576 + 17}})
    files["large-" + std::to_string(size)] = random_bytes(size, static_cast<unsigned>(size));
  for (auto& [rel, data] : files) spit(root / rel, data);
  return files;
}

TEST_F(FolderTransfers, AMixedTreeArrivesByteIdenticalBothWays) {
  const auto files = make_mixed_tree(home_.path() / "up");
  std::uint64_t total = 0;
  for (auto& [rel, data] : files) total += data.size();
  ASSERT_EQ(upload(home_.path() / "up", remote_.path() / "up", "u"), kOk);
  EXPECT_EQ(files_below(remote_.path() / "up"), files);
  expect_upload_events("u", total, files.size(), "up");

  // Back again, many downloads at once on the one session, as a caller that asks for several does.
  std::vector<std::string> names;
  for (auto& [rel, data] : files) names.push_back(rel);
  for (auto& rel : names) fs::create_directories((home_.path() / "down" / rel).parent_path());
  std::atomic<std::size_t> next = 0;
  std::vector<std::future<void>> callers;
  for (int c = 0; c < 8; ++c)
    callers.push_back(std::async(std::launch::async, [&] {
      for (std::size_t i; (i = next++) < names.size();) {
        const json reply = sftp_download(app_, state_, {"s", (remote_.path() / "up" / names[i]).string(),
                                                         (home_.path() / "down" / names[i]).string(), "d" + std::to_string(i)});
        EXPECT_EQ(reply, kOk) << names[i];
      }
    }));
  for (auto& c : callers) c.get();
  EXPECT_EQ(files_below(home_.path() / "down"), files);
  for (std::size_t i = 0; i < names.size(); ++i) {
    auto events = events_.of("d" + std::to_string(i));
    ASSERT_GE(events.size(), 2u) << names[i];
    const std::uint64_t size = files.at(names[i]).size();
    EXPECT_EQ(events.front()["transferred"], 0) << names[i];
    EXPECT_EQ(events.back(), (json{{"sessionId", "s"}, {"transferId", "d" + std::to_string(i)},
                                   {"name", fs::path(names[i]).filename().string()}, {"transferred", size},
                                   {"total", std::max<std::uint64_t>(size, 1)}, {"done", true}}));
  }
}

TEST_F(FolderTransfers, AFailingFileEndsTheUploadWithItsErrorAndLeavesTheOthersWhole) {
  struct Case {
    const char* what;
    // Makes the failing entry, midway through writing the source's files or once they are all there, and
    // names it.
    std::function<void(const fs::path& src)> midway;
    std::function<std::string(const fs::path& src, const fs::path& dest)> after;
    std::string error;
  };
  const Case cases[] = {
      // Unreadable here: a link whose target is gone (root reads anything a mode would forbid). Made midway,
      // it lies amid the others in the folder's order.
      {"local", [&](const fs::path& src) { fs::create_symlink(home_.path() / "gone", src / "broken"); },
       [](const fs::path&, const fs::path&) { return std::string("broken"); }, "No such file or directory (os error 2)"},
      // Refused by the server: a folder stands where a file would go.
      {"remote", [](const fs::path&) {},
       [&](const fs::path& src, const fs::path& dest) {
         const auto order = enumeration_order(src);
         const std::string name = order[order.size() / 2];
         fs::create_directories(dest / name / "keep");
         for (const fs::path& p : {dest, dest / name, dest / name / "keep"}) give_to_login_user(p);
         return name;
       },
       "Failure: Failure"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path src = home_.path() / c.what / "up";
    for (unsigned i = 0; i < 120; ++i) {
      spit(src / ("f" + std::to_string(i)), random_bytes(100 + i * 37, i));
      if (i == 60) c.midway(src);
    }
    const fs::path dest = remote_.path() / c.what;
    const std::string failing = c.after(src, dest);
    const auto sources = files_below(src);
    const auto order = enumeration_order(src);
    EXPECT_EQ(upload(src, dest, c.what), (json{{"error", c.error}}));
    EXPECT_EQ(events_.of(c.what).back(), (json{{"sessionId", "s"}, {"transferId", c.what}, {"name", "up"},
                                               {"transferred", 0}, {"total", 0}, {"done", true}}));
    // Everything before the failing file is there whole; nothing is partly written. After it, a local failure
    // sends nothing more; the server's refusal may find a few later files already on their way, finished whole.
    bool before = true;
    for (const std::string& name : order) {
      if (name == failing) {
        before = false;
        continue;
      }
      const fs::path got = dest / name;
      if (before || fs::exists(got)) {
        EXPECT_EQ(slurp(got), sources.at(name)) << name;
      }
      if (!before && std::string(c.what) == "local") {
        EXPECT_FALSE(fs::exists(got)) << name;
      }
    }
    EXPECT_FALSE(before) << "the failing entry was not visited";
    if (std::string(c.what) == "remote") {
      EXPECT_TRUE(fs::is_directory(dest / failing / "keep"));
    }
  }
}

TEST_F(FolderTransfers, EndingTheSessionMidwayStopsTheUploadAndLeavesOnlyWholeFilesOrPrefixes) {
  const fs::path up = home_.path() / "up";
  std::map<std::string, std::string> sources;
  for (unsigned i = 0; i < 3000; ++i) sources["f" + std::to_string(i)] = random_bytes(4096 + i % 300, i);
  sources["z-large"] = random_bytes(8 * 1048576, 99);
  for (auto& [rel, data] : sources) spit(up / rel, data);
  auto running = std::async(std::launch::async, [&] { return upload(up, remote_.path() / "up", "c"); });
  ASSERT_TRUE(events_.wait_for([](const json& e) { return e["transferId"] == "c" && e["transferred"] > 0; },
                               std::chrono::seconds(60)));
  EXPECT_EQ(sftp_disconnect(state_, "s"), json(true));
  ASSERT_EQ(running.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  const json reply = running.get();
  const auto events = events_.of("c");
  if (reply == kOk) {
    // The whole folder got there first.
    EXPECT_EQ(files_below(remote_.path() / "up"), sources);
    EXPECT_EQ(events.back()["done"], true);
    return;
  }
  EXPECT_TRUE(reply.contains("error")) << reply;
  EXPECT_EQ(events.back(), (json{{"sessionId", "s"}, {"transferId", "c"}, {"name", "up"}, {"transferred", 0},
                                 {"total", 0}, {"done", true}}));
  const auto arrived = files_below(remote_.path() / "up");
  // A file cut midway stays under its temporary name ".<name>.tesmoro-upload-<16 hex>" (the session that could
  // remove it is gone): it holds a prefix of its source; every file under its own name is whole.
  const auto target_of_temporary = [](const std::string& rel) -> std::optional<std::string> {
    const std::filesystem::path p(rel);
    const std::string name = p.filename().string();
    static constexpr std::string_view kMark = ".tesmoro-upload-";
    const auto mark = name.rfind(kMark);
    if (name.size() < 2 || name[0] != '.' || mark == std::string::npos || mark < 2 ||
        name.size() - mark - kMark.size() != 16)
      return std::nullopt;
    return (p.parent_path() / name.substr(1, mark - 1)).string();
  };
  std::size_t whole = 0;
  for (auto& [rel, data] : arrived) {
    if (const auto target = target_of_temporary(rel)) {
      ASSERT_TRUE(sources.contains(*target)) << rel;
      EXPECT_EQ(sources.at(*target).substr(0, data.size()), data) << rel;  // no byte of another file
      continue;
    }
    ASSERT_TRUE(sources.contains(rel)) << rel;
    EXPECT_EQ(sources.at(rel), data) << rel;  // never a partial file under its own name
    ++whole;
  }
  // Every file the progress counted as stored is whole on the server.
  std::uint64_t counted = 0;
  for (auto& e : events)
    if (!e.contains("done")) counted = std::max(counted, e["transferred"].get<std::uint64_t>());
  std::uint64_t whole_bytes = 0;
  for (auto& [rel, data] : arrived)
    if (!target_of_temporary(rel) && data == sources.at(rel)) whole_bytes += data.size();
  EXPECT_GE(whole_bytes, counted);
  EXPECT_GT(whole, 0u);
}

}  // namespace
