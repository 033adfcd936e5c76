// The file commands in both forms: on the local disk (local host) and over SFTP to OpenSSH's sftp-server.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "commands/sftp/sftp_file_contents.h"
#include "commands/sftp/sftp_file_ops.h"
#include "commands/sftp/sftp_list.h"
#include "commands/sftp/sftp_transfers.h"
#include "file_bytes.h"
#include "sftp_fixture.h"

using namespace tesmoro;
using namespace tesmoro::commands;
using namespace tesmoro::testing;
using nlohmann::json;
using namespace std::string_literals;
namespace fs = std::filesystem;

namespace {

// The session ids of the two forms. Most tests loop over them with the same assertions, so a
// difference between the forms has to be written out as a separate check after the loop.
const char* const kBoth[] = {"local", "remote"};
const json kOk = {{"ok", true}};

// Lives beside the slurp of file_bytes.h, which takes a filesystem path; a std::string argument
// matches this one exactly, so calls here are not ambiguous. A file that cannot be opened reads as
// "", just like an empty one, so existence needs its own check.
std::string slurp(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
// Replaces what the file held. The temporary stream is flushed and closed at the end of the
// statement, so the command called next sees all the data.
void spit(const std::string& p, const std::string& data) { std::ofstream(p, std::ios::binary) << data; }
json error(const std::string& text) { return {{"error", text}}; }
// Sorted because directory iteration has no fixed order. Comparing the whole list also catches
// leftover temporary files, hidden ones included.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class SftpCommands : public SftpFixture {};

TEST_F(SftpCommands, ListGivesNamesTypesAndSizesInEitherForm) {
  fs::create_directories(path("d/sub"));
  spit(path("d/file"), "12345");
  fs::create_directory_symlink("sub", path("d/link"));
  ASSERT_EQ(mkfifo(path("d/fifo").c_str(), 0644), 0);
  fs::create_directories(path("empty"));
  for (const char* s : kBoth) {
    json got = sftp_list(state_, {s, path("d")});
    ASSERT_TRUE(got.contains("files")) << s << got;
    std::map<std::string, json> by_name;
    for (auto& f : got["files"]) by_name[f["name"]] = f;
    // Only sub, file, link and fifo: the dot entries that the client's read_dir returns must not
    // reach the reply.
    EXPECT_EQ(by_name.size(), 4u) << s;
    EXPECT_EQ(by_name["file"], (json{{"name", "file"}, {"size", 5}, {"type", "-"}})) << s;
    EXPECT_EQ(by_name["sub"]["type"], "d") << s;
    EXPECT_EQ(by_name["link"]["type"], "l") << s;
    // A FIFO is neither a folder nor a link and is listed with the same "-" as a regular file.
    EXPECT_EQ(by_name["fifo"]["type"], "-") << s;
    // An empty folder gives an empty array, not null or a missing key, so it cannot be confused
    // with an error.
    EXPECT_EQ(sftp_list(state_, {s, path("empty")}), (json{{"files", json::array()}})) << s;
    // Without a path the listing is that of a folder holding "etc", the root, in both forms.
    json root = sftp_list(state_, {s, std::nullopt});
    ASSERT_TRUE(root.contains("files")) << s;
    EXPECT_TRUE(std::any_of(root["files"].begin(), root["files"].end(), [](auto& f) { return f["name"] == "etc"; }));
  }
  // The forms keep their own error texts: the local one gives the system's message with its errno,
  // the remote one the SFTP status with the server's message. An id with no session fails with a
  // third text.
  EXPECT_EQ(sftp_list(state_, {"local", path("nope")}), error("No such file or directory (os error 2)"));
  EXPECT_EQ(sftp_list(state_, {"remote", path("nope")}), error("No such file: No such file"));
  EXPECT_EQ(sftp_list(state_, {"never", "/"}), error("SFTP not connected"));
}

TEST_F(SftpCommands, ANameThatIsNotUtf8IsListedReplacedAndMarked) {
  fs::create_directories(path("n"));
  spit(path("n/\xFF\xFE.txt"), "abc");
  spit(path("n/caf\xC3\xA9"), "");
  for (const char* s : kBoth) {
    json got = sftp_list(state_, {s, path("n")});
    ASSERT_TRUE(got.contains("files")) << s << got;
    std::map<std::string, json> by_name;
    for (auto& f : got["files"]) by_name[f["name"]] = f;
    // Each of the two invalid bytes becomes its own U+FFFD, which is EF BF BD in UTF-8. Two such
    // files could therefore show the same name, and nameUnreadable tells the reader that the shown
    // name is not the real one.
    EXPECT_EQ(by_name["\xEF\xBF\xBD\xEF\xBF\xBD.txt"],
              (json{{"name", "\xEF\xBF\xBD\xEF\xBF\xBD.txt"}, {"nameUnreadable", true}, {"size", 3}, {"type", "-"}}))
        << s;
    // The whole object is compared, so a valid name, even a non-ASCII one, must come without the
    // nameUnreadable key.
    EXPECT_EQ(by_name["caf\xC3\xA9"], (json{{"name", "caf\xC3\xA9"}, {"size", 0}, {"type", "-"}})) << s;
  }
  // Nothing was renamed on the way.
  EXPECT_EQ(names_in(path("n")), (std::vector<std::string>{"caf\xC3\xA9", "\xFF\xFE.txt"}));
}

TEST_F(SftpCommands, WholeFileReadsAndWritesKeepTheLimitExactly) {
  // Exactly the limit must pass in both directions, and one byte more must fail. The message
  // counts whole megabytes, so the file that is one byte over is reported as 25 MB against a limit
  // of 25 MB.
  const std::string at_limit(kFileContentLimit, 'a');
  spit(path("over"), at_limit + "b");
  spit(path("thirty"), std::string(30 * 1048576, 'c'));
  const std::string too_large = "File is too large to open here (25 MB, limit 25 MB). Download it instead.";
  for (const char* s : kBoth) {
    const std::string f = path(std::string("limit-") + s);
    EXPECT_EQ(sftp_write_file(state_, {s, f, at_limit}), kOk) << s;
    EXPECT_EQ(sftp_read_file(state_, {s, f}), (json{{"content", at_limit}})) << s;
    EXPECT_EQ(sftp_read_file(state_, {s, path("over")}), error(too_large)) << s;
    EXPECT_EQ(sftp_read_file(state_, {s, path("thirty")}),
              error("File is too large to open here (30 MB, limit 25 MB). Download it instead."));
    // Far shorter than the contents before it, so a write that did not truncate would leave a tail
    // of 'a' behind.
    EXPECT_EQ(sftp_write_file(state_, {s, f, "short"}), kOk) << s;
    EXPECT_EQ(slurp(f), "short") << s;
    // JSON text must be valid UTF-8, so each bad byte is replaced in the reply, while the file on
    // disk keeps its bytes.
    spit(f, "ok \xff\xfe end");
    EXPECT_EQ(sftp_read_file(state_, {s, f}), (json{{"content", "ok \xEF\xBF\xBD\xEF\xBF\xBD end"}})) << s;
    spit(f, "");
    EXPECT_EQ(sftp_read_file(state_, {s, f}), (json{{"content", ""}})) << s;
  }
  // Both forms refuse the base64 read of the same file, but with different texts, so they are
  // checked outside the loop.
  EXPECT_EQ(sftp_read_file_base64(state_, {"local", path("over")}), error("File is too large to transfer here."));
  EXPECT_EQ(sftp_read_file_base64(state_, {"remote", path("over")}),
            error("File exceeded size limit during read. Aborted."));
  // Refused before the lookup, so also for an id without a session.
  EXPECT_EQ(sftp_write_file(state_, {"never", path("x"), at_limit + "b"}),
            error("File content exceeds the 25 MB write limit"));
  EXPECT_FALSE(fs::exists(path("x")));
  // A write makes no missing parent folders in either form.
  EXPECT_EQ(sftp_write_file(state_, {"local", path("no/parent"), "x"}), error("No such file or directory (os error 2)"));
  EXPECT_EQ(sftp_write_file(state_, {"remote", path("no/parent"), "x"}), error("No such file: No such file"));
  EXPECT_EQ(sftp_read_file(state_, {"remote", path("missing")}), error("No such file: No such file"));
  // An empty name stands for the test folder itself, so a folder is given where a file is
  // expected.
  EXPECT_EQ(sftp_read_file(state_, {"local", path("")}), error("Is a directory (os error 21)"));
}

TEST_F(SftpCommands, Base64WritesExactlyTheDecodedBytesOrNothing) {
  for (const char* s : kBoth) {
    const std::string f = path(std::string("b64-") + s);
    // "YQ==" decodes to the single byte "a" and "YWJj" to "abc"; size in the reply counts decoded
    // bytes, 1 and 3, not base64 characters.
    EXPECT_EQ(sftp_write_file_base64(state_, {s, f, "YQ=="}), kOk);
    EXPECT_EQ(sftp_read_file_base64(state_, {s, f}), (json{{"base64", "YQ=="}, {"size", 1}})) << s;
    EXPECT_EQ(sftp_write_file_base64(state_, {s, f, "YWJj"}), kOk);
    EXPECT_EQ(sftp_read_file_base64(state_, {s, f}), (json{{"base64", "YWJj"}, {"size", 3}})) << s;
    // Missing padding, a trailing blank, a trailing newline and a blank inside are all refused.
    // The file must still hold "abc" from the write before, so the payload has to be decoded
    // before the file is opened for truncation.
    for (const char* bad : {"YQ", "YQ== ", "YQ==\n", "Y Q=="}) {
      EXPECT_EQ(sftp_write_file_base64(state_, {s, f, bad}), error("invalid base64 payload")) << s << bad;
      EXPECT_EQ(slurp(f), "abc") << s;
    }
    // An empty payload is valid and empties the file, unlike the malformed ones above.
    EXPECT_EQ(sftp_write_file_base64(state_, {s, f, ""}), kOk);
    EXPECT_EQ(sftp_read_file_base64(state_, {s, f}), (json{{"base64", ""}, {"size", 0}})) << s;
  }
}

TEST_F(SftpCommands, ARefusedRemoteReadNamesThePathForTextAndTheServerForBase64) {
  spit(path("secret"), "x");
  fs::permissions(path("secret"), fs::perms::none);
  // A second server, running as the user refused_user() gives, because the tests' own user may be
  // root, whom mode bits do not stop.
  auto client = SftpClient::start(std::make_unique<SftpServerPipe>(dir_.path().string(), std::vector<std::string>{},
                                                                   tesmoro::testing::refused_user()),
                                  runtime::Deadline::after(std::chrono::seconds(10)));
  ASSERT_TRUE(client);
  // The lock is a temporary that ends with this statement, so the commands below can take it
  // themselves. They reach the new client through the id "nobody".
  state_.sessions.lock()->emplace("nobody", SftpSessionEntry{*client, nullptr});
  EXPECT_EQ(sftp_read_file(state_, {"nobody", path("secret")}), error("Permission denied: " + path("secret")));
  EXPECT_EQ(sftp_read_file_base64(state_, {"nobody", path("secret")}),
            error("Permission denied: Permission denied"));
  EXPECT_EQ(sftp_write_file(state_, {"nobody", path("secret"), "y"}), error("Permission denied: Permission denied"));
  // The test itself needs read permission for the check below; without it slurp would return ""
  // and the comparison would fail for the wrong reason.
  fs::permissions(path("secret"), fs::perms::owner_read);
  EXPECT_EQ(slurp(path("secret")), "x");
}

TEST(SftpShortErrorText, CutsOnlyAfterALettersOnlyPrefix) {
  // The text before the first ": " is dropped only when it consists of letters. "Eof: a: b"
  // therefore loses one prefix and keeps "a: b", the blanks in "No such file" and the slash in
  // "I/O" prevent a cut, and an empty prefix counts as letters only.
  EXPECT_EQ(short_error_text("Failure: disk full"), "disk full");
  EXPECT_EQ(short_error_text("Eof: a: b"), "a: b");
  EXPECT_EQ(short_error_text("No such file: No such file"), "No such file: No such file");
  EXPECT_EQ(short_error_text("I/O: broken"), "I/O: broken");
  EXPECT_EQ(short_error_text("Timeout"), "Timeout");
  EXPECT_EQ(short_error_text(": x"), "x");
}

TEST_F(SftpCommands, APathWithANulFailsOnlyItsCallInEitherFormAndTouchesNoFile) {
  spit(path("keep.txt"), "kept");
  fs::create_directories(path("dir"));
  // Cut at the NUL, these name keep.txt: a write would replace it, a delete remove it.
  const std::string file = path("keep.txt") + "\0.bak"s;
  const std::string below = path("keep.txt") + "\0/x"s;
  // Cut at the NUL this would be dir/new, which does not exist yet, so a mkdir or a folder upload
  // that went ahead would leave it behind.
  const std::string fresh = path("dir/new") + "\0/x"s;
  const json refused = error("Path contains a NUL character");
  for (const char* s : kBoth) {
    EXPECT_EQ(sftp_write_file(state_, {s, file, "new"}), refused) << s;
    // "AAEC" is valid base64, so the refusal can only be about the path.
    EXPECT_EQ(sftp_write_file_base64(state_, {s, file, "AAEC"}), refused) << s;
    EXPECT_EQ(sftp_create_file(state_, {s, file}), refused) << s;
    EXPECT_EQ(sftp_read_file(state_, {s, file}), refused) << s;
    EXPECT_EQ(sftp_read_file_base64(state_, {s, file}), refused) << s;
    EXPECT_EQ(sftp_list(state_, {s, below}), refused) << s;
    EXPECT_EQ(sftp_mkdir(state_, {s, fresh}), refused) << s;
    EXPECT_EQ(sftp_delete(state_, {s, below, false}), refused) << s;
    EXPECT_EQ(sftp_delete(state_, {s, below, true}), refused) << s;
    // Source and target are tested in turn, since a check on one of them alone would let the other
    // through.
    EXPECT_EQ(sftp_move(state_, {s, path("keep.txt"), file}), refused) << s;
    EXPECT_EQ(sftp_move(state_, {s, file, path("moved")}), refused) << s;
    EXPECT_EQ(sftp_download(app_, state_, {s, file, path("down"), std::nullopt}), refused) << s;
    EXPECT_EQ(sftp_upload(app_, state_, {s, path("keep.txt"), file, std::nullopt}), refused) << s;
    EXPECT_EQ(sftp_upload(app_, state_, {s, path("dir"), fresh, std::nullopt}), refused) << s;
    // The session serves on.
    EXPECT_EQ(sftp_read_file(state_, {s, path("keep.txt")}), (json{{"content", "kept"}})) << s;
  }
  // Neither "moved" nor "down" may appear, and keep.txt must still be there after all the refused
  // calls.
  EXPECT_EQ(names_in(dir_.path()), (std::vector<std::string>{"dir", "keep.txt"}));
  EXPECT_TRUE(fs::is_empty(path("dir")));
}

TEST_F(SftpCommands, MkdirCreateAndMove) {
  spit(path("plain"), "content");
  for (const char* s : kBoth) {
    const std::string base = path(std::string("mk-") + s);
    // Missing parents are made along the way. The second call names a folder that exists by then
    // and still succeeds, so mkdir can be repeated.
    EXPECT_EQ(sftp_mkdir(state_, {s, base + "/a/b/c"}), kOk) << s;
    EXPECT_TRUE(fs::is_directory(base + "/a/b/c")) << s;
    EXPECT_EQ(sftp_mkdir(state_, {s, base + "/a"}), kOk) << s;
    // Creating a file that exists succeeds and leaves its contents alone; it must not truncate.
    EXPECT_EQ(sftp_create_file(state_, {s, path("plain")}), kOk) << s;
    EXPECT_EQ(slurp(path("plain")), "content") << s;
    EXPECT_EQ(sftp_create_file(state_, {s, base + "/new"}), kOk) << s;
    EXPECT_EQ(slurp(base + "/new"), "") << s;
    spit(base + "/from", "moved");
    EXPECT_EQ(sftp_move(state_, {s, base + "/from", base + "/to"}), kOk) << s;
    EXPECT_EQ(slurp(base + "/to"), "moved") << s;
    EXPECT_FALSE(fs::exists(base + "/from"));
  }
  // Onto an existing file: the local form replaces it; over SFTP version 3 it is the server's choice, and
  // OpenSSH's refuses.
  spit(path("mk-local/from"), "new");
  EXPECT_EQ(sftp_move(state_, {"local", path("mk-local/from"), path("mk-local/to")}), kOk);
  EXPECT_EQ(slurp(path("mk-local/to")), "new");
  spit(path("mk-remote/from"), "new");
  EXPECT_EQ(sftp_move(state_, {"remote", path("mk-remote/from"), path("mk-remote/to")}), error("Failure: Failure"));
  // Remotely a file standing in the way gives a text that names the path, locally the plain system
  // error.
  EXPECT_EQ(sftp_mkdir(state_, {"remote", path("plain")}), error("Could not create directory: " + path("plain")));
  EXPECT_EQ(sftp_mkdir(state_, {"local", path("plain")}), error("Not a directory (os error 20)"));
  // The root always exists, so there is nothing to make and the call succeeds.
  EXPECT_EQ(sftp_mkdir(state_, {"remote", "/"}), kOk);
  // A file may replace a file but not a folder: the move is refused and the tree under mk-local/a
  // stays.
  EXPECT_EQ(sftp_move(state_, {"local", path("plain"), path("mk-local/a")}), error("File exists (os error 17)"));
  EXPECT_TRUE(fs::is_directory(path("mk-local/a/b")));
  EXPECT_EQ(sftp_move(state_, {"remote", path("nope"), path("x")}), error("No such file: No such file"));
}

TEST_F(SftpCommands, TreeDeleteRemovesLinksWithoutFollowingThem) {
  fs::create_directories(path("keep"));
  spit(path("keep/precious"), "p");
  for (const char* s : kBoth) {
    const std::string tree = path(std::string("tree-") + s);
    fs::create_directories(tree + "/sub/deeper");
    spit(tree + "/file", "f");
    spit(tree + "/sub/deeper/file", "f");
    // Points at a folder outside the tree. A delete that walked through it would remove
    // keep/precious, which is checked in each round.
    fs::create_directory_symlink(path("keep"), tree + "/link-to-folder");
    EXPECT_EQ(sftp_delete(state_, {s, tree + "/file", true}).contains("error"), true) << s;  // a file as a folder
    EXPECT_EQ(sftp_delete(state_, {s, tree + "/sub", false}).contains("error"), true) << s;  // a folder as a file
    // Trailing slashes are dropped before the delete, so "tree//" means the folder itself.
    EXPECT_EQ(sftp_delete(state_, {s, tree + "//", true}), kOk) << s;
    // symlink_status does not follow links, so even a dangling link left at this path would count
    // as existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree))) << s;
    EXPECT_EQ(slurp(path("keep/precious")), "p") << s;
    // With trailing slashes dropped nothing remains of these, and they are refused before anything
    // is deleted. The message quotes the path as it was given.
    for (const char* root : {"", "/", "//"})
      EXPECT_EQ(sftp_delete(state_, {s, root, true}), error(std::string("Refusing to delete \"") + root + "\""));
  }
  EXPECT_EQ(sftp_delete(state_, {"remote", path("gone"), false}), error("No such file: No such file"));
}

// The events of the recorder as JSON, and the raw text of the first.
std::vector<json> progress_events(ProgressRecorder& host) {
  std::vector<json> out;
  for (auto& e : host.events())
    if (e.name == "sftp:progress") out.push_back(json::parse(e.payload));
  return out;
}

json event(const std::string& session, const std::string& name, std::uint64_t transferred, std::uint64_t total,
           bool done = false) {
  json e = {{"sessionId", session}, {"transferId", "t1"}, {"name", name}, {"transferred", transferred},
            {"total", total}};
  // "done" is absent unless true, and events are compared whole, so one carrying "done": false
  // would not match.
  if (done) e["done"] = true;
  return e;
}

TEST_F(SftpCommands, DownloadsReportStartIntermediateAndFinalEvents) {
  // Seven bytes past 3 MiB, so the last chunk is a partial one.
  std::string data(3 * 1048576 + 7, 'x');
  spit(path("big.bin"), data);
  // The local folder cannot be made: a file stands where its parent would be.
  spit(path("taken"), "");
  EXPECT_EQ(sftp_download(app_, state_, {"remote", path("big.bin"), path("taken/dl/big.bin"), "t1"}),
            error("Not a directory (os error 20)"));
  // A download that fails before any data moves sends no start event, only a final one with 0 of
  // 0, so a listener still learns that it ended.
  EXPECT_EQ(progress_events(host_), (std::vector<json>{event("remote", "big.bin", 0, 0, true)}));
  const std::size_t before = progress_events(host_).size();
  EXPECT_EQ(sftp_download(app_, state_, {"remote", path("big.bin"), path("dl/big.bin"), "t1"}), kOk);
  EXPECT_EQ(slurp(path("dl/big.bin")), data);
  auto events = progress_events(host_);
  events.erase(events.begin(), events.begin() + before);
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.front(), event("remote", "big.bin", 0, data.size()));
  EXPECT_EQ(events.back(), event("remote", "big.bin", data.size(), data.size(), true));
  // Starts after the first event and stops before the last. Writing i + 1 < size() avoids
  // subtracting from an unsigned size.
  for (std::size_t i = 1; i + 1 < events.size(); ++i) EXPECT_FALSE(events[i].contains("done"));
  // Between the start and the final event, reports are at least 100 ms apart.
  auto raw_events = host_.events();
  // `before` was counted among progress events only, so it fits this unfiltered list as long as
  // the recorder has received nothing else.
  raw_events.erase(raw_events.begin(), raw_events.begin() + before);
  for (std::size_t i = 1; i + 1 < raw_events.size(); ++i)
    EXPECT_GE(raw_events[i].at - raw_events[i - 1].at, std::chrono::milliseconds(100));
  // Parsing into json sorts the keys, so the order of the fields can be checked only on the raw
  // payload.
  const std::string raw = host_.events().back().payload;
  EXPECT_EQ(raw.rfind("{\"sessionId\":\"remote\",\"transferId\":\"t1\",\"name\":\"big.bin\",\"transferred\":", 0), 0u);
}

TEST_F(SftpCommands, DownloadEdgeCasesAndTheLocalPathCheck) {
  spit(path("empty"), "");
  // Returns the reply with just the events of this one call, so the cases below do not depend on
  // one another.
  auto run = [&](const DownloadArgs& a) {
    const std::size_t before = progress_events(host_).size();
    json reply = sftp_download(app_, state_, a);
    auto all = progress_events(host_);
    return std::pair(reply, std::vector<json>(all.begin() + before, all.end()));
  };
  auto [ok, events] = run({"remote", path("empty"), path("empty.out"), "t1"});
  EXPECT_EQ(ok, kOk);
  // An empty file starts as 0 of 0 but ends with a total of 1, so a listener that divides by the
  // final total does not divide by zero.
  EXPECT_EQ(events, (std::vector<json>{event("remote", "empty", 0, 0), event("remote", "empty", 0, 1, true)}));
  auto [missing, failed] = run({"remote", path("none"), path("none.out"), "t1"});
  EXPECT_EQ(missing, error("No such file: No such file"));
  EXPECT_EQ(failed, (std::vector<json>{event("remote", "none", 0, 0, true)}));
  // Without a transfer id the download works the same but reports nothing.
  auto [silent, none] = run({"remote", path("empty"), path("silent.out"), std::nullopt});
  EXPECT_EQ(silent, kOk);
  EXPECT_TRUE(none.empty());
  spit(path("three"), "abc");
  auto [copied, local] = run({"local", path("three"), path("three.out"), "t1"});
  EXPECT_EQ(copied, kOk);
  // A local copy sends a single event, already final.
  EXPECT_EQ(local, (std::vector<json>{event("local", "three", 3, 3, true)}));
  // Lies inside the allowed folder but leads out of it, so the path check has to resolve links,
  // not just compare the text. The path with ".." tests the same for parent steps.
  fs::create_symlink("/etc", path("etc-link"));
  for (const char* s : kBoth) {
    EXPECT_EQ(run({s, path("three"), "", "t1"}).first, error("Invalid local path"));
    for (const std::string& outside : {std::string("/etc/tesmoro-x"), path("../../etc/tesmoro-x"), path("etc-link/x")})
      EXPECT_EQ(run({s, path("three"), outside, "t1"}),
                std::pair(error("Local path must be within the home directory or system temp"), std::vector<json>{}))
          << outside;
  }
  // The local path is checked before the session is looked up: with both wrong, the path error
  // wins.
  EXPECT_EQ(run({"never", "/x", "", "t1"}).first, error("Invalid local path"));
  EXPECT_EQ(run({"never", "/x", path("x"), "t1"}).first, error("SFTP not connected"));
}

TEST_F(SftpCommands, ADownloadThatFailsPartWayLeavesTheTargetAsItWas) {
  // A remote folder opens for reading and fails at the first read, after the local file was begun.
  fs::create_directories(path("remote-dir"));
  fs::create_directories(path("dl"));
  spit(path("dl/kept.txt"), "old contents");
  EXPECT_TRUE(sftp_download(app_, state_, {"remote", path("remote-dir"), path("dl/kept.txt"), "t1"}).contains("error"));
  EXPECT_TRUE(sftp_download(app_, state_, {"remote", path("remote-dir"), path("dl/new.txt"), "t1"}).contains("error"));
  EXPECT_EQ(slurp(path("dl/kept.txt")), "old contents");
  // The new target must not exist even in part, and no temporary file may remain beside the old
  // one.
  EXPECT_EQ(names_in(path("dl")), std::vector<std::string>{"kept.txt"});
  // A finished one replaces the target whole, and leaves nothing else behind.
  spit(path("fresh.txt"), "new");
  EXPECT_EQ(sftp_download(app_, state_, {"remote", path("fresh.txt"), path("dl/kept.txt"), "t1"}), kOk);
  EXPECT_EQ(slurp(path("dl/kept.txt")), "new");
  EXPECT_EQ(names_in(path("dl")), std::vector<std::string>{"kept.txt"});
}

TEST_F(SftpCommands, FolderUploadsFollowOnlyLinksThatStayInTheTree) {
  fs::create_directories(path("up/inner"));
  spit(path("up/a.txt"), "aaaa");
  spit(path("up/inner/b.txt"), "bb");
  spit(path("outside.txt"), "must not travel");
  fs::create_symlink(path("up/a.txt"), path("up/inner/link-in"));
  fs::create_symlink(path("outside.txt"), path("up/link-out"));
  fs::create_directories(path("dest/up"));
  // Longer than the new "aaaa", so leftover bytes would show if the file were overwritten in place
  // without truncation.
  spit(path("dest/up/a.txt"), "old content, longer");
  const std::size_t before = progress_events(host_).size();
  // The trailing slash must not empty the reported name, which stays "up" in every event.
  EXPECT_EQ(sftp_upload(app_, state_, {"remote", path("up/"), path("dest/up"), "t1"}), kOk);
  EXPECT_EQ(slurp(path("dest/up/a.txt")), "aaaa");
  EXPECT_EQ(slurp(path("dest/up/inner/b.txt")), "bb");
  EXPECT_EQ(slurp(path("dest/up/inner/link-in")), "aaaa");
  // The link leading out of the tree is skipped quietly; the upload as a whole still succeeds.
  EXPECT_FALSE(fs::exists(path("dest/up/link-out")));
  auto all = progress_events(host_);
  std::vector<json> events(all.begin() + before, all.end());
  ASSERT_EQ(events.size(), 5u);  // start, three files, final
  // The total of 6 is 4 bytes of a.txt and 2 of b.txt. link-in is sent as well, which makes 10
  // bytes in all, so the reported progress has to be held at the total.
  EXPECT_EQ(events.front(), event("remote", "up", 0, 6));
  EXPECT_EQ(events.back(), event("remote", "up", 6, 6, true));
  for (auto& e : events) {
    EXPECT_EQ(e["name"], "up");
    EXPECT_LE(e["transferred"].get<std::uint64_t>(), 6u);
  }
}

TEST_F(SftpCommands, UploadsReplaceFilesWholeKeepingTheirModeAndWriteThroughLinks) {
  const std::string big = random_bytes(1 << 20, 7);  // past the whole-file size: streamed on its own
  fs::create_directories(path("src"));
  spit(path("src/small.txt"), "new small");
  spit(path("src/big.bin"), big);
  spit(path("src/link.txt"), "through the link");
  fs::create_directories(path("rep"));
  spit(path("rep/small.txt"), "old small");
  spit(path("rep/big.bin"), "old big");
  spit(path("rep/real.txt"), "old real");
  fs::create_symlink("real.txt", path("rep/link.txt"));
  // Modes that a newly made file would hardly get by default, so a replacement that forgot to
  // carry the old mode over would be noticed.
  fs::permissions(path("rep/small.txt"), fs::perms(0600));
  fs::permissions(path("rep/big.bin"), fs::perms(0751));
  // A temporary a cut upload of small.txt left behind goes; one of another name stays.
  spit(path("rep/.small.txt.tesmoro-upload-0123456789abcdef"), "stale");
  spit(path("rep/.other.tesmoro-upload-0123456789abcdef"), "not ours");
  EXPECT_EQ(sftp_upload(app_, state_, {"remote", path("src"), path("rep"), "t1"}), kOk);
  EXPECT_EQ(slurp(path("rep/small.txt")), "new small");
  EXPECT_EQ(slurp(path("rep/big.bin")), big);
  EXPECT_EQ(fs::status(path("rep/small.txt")).permissions(), fs::perms(0600));
  EXPECT_EQ(fs::status(path("rep/big.bin")).permissions(), fs::perms(0751));
  // The link must stay a link while the file it points to gets the new contents; replacing the
  // target by name would have turned link.txt into a regular file.
  EXPECT_TRUE(fs::is_symlink(path("rep/link.txt")));
  EXPECT_EQ(slurp(path("rep/real.txt")), "through the link");
  EXPECT_EQ(names_in(path("rep")), (std::vector<std::string>{".other.tesmoro-upload-0123456789abcdef", "big.bin",
                                                             "link.txt", "real.txt", "small.txt"}));
  // A single file, small and large, over an existing one.
  for (const char* name : {"small.txt", "big.bin"}) {
    // Changed again, so that the mode kept here is the one set just now, not one left from the
    // folder upload.
    fs::permissions(path("rep/") + name, fs::perms(0640));
    spit(path("src/") + name, std::string("again ") + name);
    EXPECT_EQ(sftp_upload(app_, state_, {"remote", path("src/") + name, path("rep/") + name, "t1"}), kOk) << name;
    EXPECT_EQ(slurp(path("rep/") + name), std::string("again ") + name);
    EXPECT_EQ(fs::status(path("rep/") + name).permissions(), fs::perms(0640)) << name;
  }
  // Still the same five names: the single-file uploads leave no temporary behind either.
  EXPECT_EQ(names_in(path("rep")).size(), 5u);
}

TEST_F(SftpCommands, UploadsOfEmptyFilesAndByTheLocalHost) {
  spit(path("zero"), "");
  const std::size_t before = progress_events(host_).size();
  EXPECT_EQ(sftp_upload(app_, state_, {"remote", path("zero"), path("zero.up"), "t1"}), kOk);
  auto all = progress_events(host_);
  // An empty upload counts as a total of 1 from the start: the first event and the file's own both
  // say 0 of 1, the final one 1 of 1.
  EXPECT_EQ(std::vector<json>(all.begin() + before, all.end()),
            (std::vector<json>{event("remote", "zero", 0, 1), event("remote", "zero", 0, 1),
                               event("remote", "zero", 1, 1, true)}));
  // Checked by existence, because slurp gives "" for a missing file too.
  EXPECT_TRUE(fs::exists(path("zero.up")));
  spit(path("five"), "12345");
  EXPECT_EQ(sftp_upload(app_, state_, {"local", path("five"), path("five.copy"), "t1"}), kOk);
  EXPECT_EQ(progress_events(host_).back(), event("local", "five", 5, 5, true));
  EXPECT_EQ(slurp(path("five.copy")), "12345");
  EXPECT_EQ(sftp_upload(app_, state_, {"local", path("up-missing"), path("x"), std::nullopt}),
            error("No such file or directory (os error 2)"));
  // Uploading one file makes no missing remote folders. The failure ends, as for downloads, with a
  // final event of 0 of 0.
  EXPECT_EQ(sftp_upload(app_, state_, {"remote", path("five"), path("no/such/dir/x"), "t1"}),
            error("No such file: No such file"));
  EXPECT_EQ(progress_events(host_).back(), event("remote", "five", 0, 0, true));
}

}  // namespace
