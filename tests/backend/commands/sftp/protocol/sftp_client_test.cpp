// The SFTP client against OpenSSH's sftp-server over a socket pair, and against scripted hostile peers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "commands/sftp/protocol/sftp_client.h"
#include "commands/sftp/protocol/sftp_file_io.h"
#include "commands/sftp/file_bytes.h"
#include "commands/sftp/sftp_server_pipe.h"
#include "support/temp_home.h"

using namespace tesmoro;
using namespace tesmoro::commands;
using tesmoro::testing::random_bytes;
using tesmoro::testing::SftpServerPipe;
using tesmoro::testing::slurp;
using tesmoro::testing::TempHome;
namespace fs = std::filesystem;

namespace {

// ADD_FAILURE records a failed start without leaving the function, which then returns null, so
// every caller asserts the pointer first. `raw` is filled before the pipe is moved into the
// client; it owns nothing and is good only while the client keeps the pipe.
std::shared_ptr<SftpClient> start_client(const TempHome& dir, std::optional<uid_t> as = std::nullopt,
                                         SftpServerPipe** raw = nullptr) {
  auto pipe = std::make_unique<SftpServerPipe>(dir.path().string(), std::vector<std::string>{}, as);
  if (raw) *raw = pipe.get();
  auto client = SftpClient::start(std::move(pipe), runtime::Deadline::after(std::chrono::seconds(10)));
  if (!client) ADD_FAILURE() << client.error().text;
  return client ? *client : nullptr;
}

TEST(SftpClient, HandshakeTakesTheServersLimits) {
  TempHome dir;
  auto client = start_client(dir);
  ASSERT_TRUE(client);
  EXPECT_TRUE(client->has_extension("limits@openssh.com"));
  EXPECT_GT(client->limits().max_packet, 0u);
  // A chunk above the server's own limit could come back short or be refused, so both sizes must
  // stay within what it announced.
  EXPECT_LE(client->read_chunk(), client->limits().max_read);
  EXPECT_LE(client->write_chunk(), client->limits().max_write);
  EXPECT_EQ(client->read_chunk(), 64u * 1024);
}

TEST(SftpClient, PipelinedWriteAndReadRoundTripOddSizes) {
  TempHome dir;
  auto client = start_client(dir);
  ASSERT_TRUE(client);
  // Nothing, one byte, exactly one read chunk of 65536, and 5243003 bytes, which is 80 full chunks
  // and a last one of 123. The size is also the seed, so a failing case repeats with the same
  // bytes.
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{65536}, std::size_t{5 * 1048576 + 123}}) {
    const std::string data = random_bytes(size, static_cast<unsigned>(size));
    const std::string path = (dir.path() / ("f" + std::to_string(size))).string();
    {
      auto file = client->open(path, sftp_wire::kOpenWrite | sftp_wire::kOpenCreate | sftp_wire::kOpenTruncate);
      ASSERT_TRUE(file) << file.error().text;
      auto written = write_bytes(*file, data);
      ASSERT_TRUE(written) << written.error();
      ASSERT_TRUE(file->close());
    }
    EXPECT_EQ(slurp(path), data) << size;
    auto file = client->open(path, sftp_wire::kOpenRead);
    ASSERT_TRUE(file);
    std::string back;
    auto read = read_to_end(*file, [&](std::string_view chunk) {
      back.append(chunk);
      return ChunkVerdict::more;
    });
    ASSERT_TRUE(read) << read.error().text;
    EXPECT_EQ(back, data) << size;
  }
}

// The size a STAT gave shapes the reads, but the file is read to its real end: one that grew or shrank since
// comes whole.
TEST(SftpClient, ReadToEndReadsTheRealFileWhateverSizeWasExpected) {
  TempHome dir;
  auto client = start_client(dir);
  ASSERT_TRUE(client);
  struct Case {
    std::size_t real, expected;
  };
  // Real size first, then the size told to read_to_end: equal, grown to 74096, unknown (0), shrunk
  // to 100, empty, and three 64 KiB chunks expected to end after the first. A reader that stopped
  // at the second number would cut the second, third and last case.
  for (const Case c : {Case{4096, 4096}, Case{4096 + 70000, 4096}, Case{300000, 0}, Case{100, 4096},
                       Case{0, 0}, Case{65536 * 3, 65536}}) {
    const std::string data = random_bytes(c.real, static_cast<unsigned>(c.real + c.expected));
    dir.write("f", data);
    auto file = client->open((dir.path() / "f").string(), sftp_wire::kOpenRead);
    ASSERT_TRUE(file);
    std::string back;
    auto read = read_to_end(*file, [&](std::string_view chunk) {
      back.append(chunk);
      return ChunkVerdict::more;
    }, c.expected);
    ASSERT_TRUE(read) << read.error().text;
    EXPECT_EQ(back.size(), data.size()) << c.real << " bytes read as " << c.expected;
    // Compared as a bool so that a mismatch does not print up to 300000 random bytes.
    EXPECT_TRUE(back == data) << c.real << " bytes read as " << c.expected;
  }
}

TEST(SftpClient, StatusAnswersBecomeTheirErrorTexts) {
  TempHome dir;
  // The server runs as the user refused_user() gives, who must be able to pass through this
  // folder, or the missing file would be reported as denied too.
  fs::permissions(dir.path(), fs::perms(0755));
  dir.write("secret", "x");
  fs::permissions(dir.path() / "secret", fs::perms::none);
  auto client = start_client(dir, tesmoro::testing::refused_user());
  ASSERT_TRUE(client);
  auto missing = client->stat((dir.path() / "nope").string());
  ASSERT_FALSE(missing);
  // The client's name for the status code comes before the colon and the server's own message
  // after it; OpenSSH uses the same words, so they appear twice. is() tests the code without the
  // text.
  EXPECT_EQ(missing.error().text, "No such file: No such file");
  EXPECT_TRUE(missing.error().is(SftpStatus::no_such_file));
  auto denied = client->open((dir.path() / "secret").string(), sftp_wire::kOpenRead);
  ASSERT_FALSE(denied);
  EXPECT_EQ(denied.error().text, "Permission denied: Permission denied");
}

TEST(SftpClient, ReadDirGivesEveryEntryWithItsType) {
  TempHome dir;
  fs::create_directories(dir.path() / "d/sub");
  dir.write("d/file", "12345");
  fs::create_symlink("file", dir.path() / "d/link");
  ASSERT_EQ(mkfifo((dir.path() / "d/fifo").c_str(), 0644), 0);
  for (int i = 0; i < 300; ++i) dir.write("d/many" + std::to_string(i), "");  // several READDIR answers
  auto client = start_client(dir);
  ASSERT_TRUE(client);
  auto entries = client->read_dir((dir.path() / "d").string());
  ASSERT_TRUE(entries) << entries.error().text;
  std::map<std::string, sftp_wire::Attrs> by_name;
  for (auto& e : *entries) by_name[e.name] = e.attrs;
  // sub, file, link and fifo make 4, the many* files 300, and the two dot entries bring it to 306.
  // An entry lost between two READDIR answers would lower the count.
  EXPECT_EQ(by_name.size(), 306u);  // with "." and ".."
  EXPECT_EQ(*by_name["file"].size, 5u);
  EXPECT_EQ(*by_name["sub"].permissions & sftp_wire::kTypeMask, sftp_wire::kTypeDirectory);
  EXPECT_EQ(*by_name["link"].permissions & sftp_wire::kTypeMask, sftp_wire::kTypeLink);
  EXPECT_EQ(*by_name["fifo"].permissions & sftp_wire::kTypeMask, 0x1000u);
  auto not_dir = client->read_dir((dir.path() / "d/file").string());
  EXPECT_FALSE(not_dir);
}

TEST(SftpClient, ConcurrentRequestsOfManyThreadsShareOneSession) {
  TempHome dir;
  auto client = start_client(dir);
  ASSERT_TRUE(client);
  std::vector<std::thread> threads;
  std::atomic<int> failures = 0;
  for (int t = 0; t < 8; ++t) {
    // `t` is copied because the loop changes it while the threads run; the rest is captured by
    // reference and outlives them through the join below.
    threads.emplace_back([&, t] {
      const std::string path = (dir.path() / ("t" + std::to_string(t))).string();
      const std::string data = random_bytes(300000, t);
      auto file = client->open(path, sftp_wire::kOpenWrite | sftp_wire::kOpenCreate | sftp_wire::kOpenTruncate);
      if (!file || !write_bytes(*file, data) || !file->close()) ++failures;
      // These STATs run among the other threads' writes, so an answer handed to the wrong waiter
      // would show up as a failure.
      for (int i = 0; i < 50; ++i)
        if (!client->stat(path)) ++failures;
      if (slurp(path) != data) ++failures;
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures, 0);
}

TEST(SftpClient, AServerThatDiesFailsWaitingAndLaterRequests) {
  TempHome dir;
  SftpServerPipe* pipe = nullptr;
  auto client = start_client(dir, std::nullopt, &pipe);
  ASSERT_TRUE(client);
  pipe->kill_server();
  auto after = client->stat(dir.path().string());
  ASSERT_FALSE(after);
  // rfind from position 0 can match only at the beginning, so it tests the prefix. The second
  // request below must fail as well, not wait for an answer that cannot come.
  EXPECT_EQ(after.error().text.rfind("I/O: ", 0), 0u) << after.error().text;
  EXPECT_FALSE(client->stat(dir.path().string()));
}

// A peer that answers INIT with VERSION and every request with the bytes a script makes for it.
class ScriptedStream final : public ByteStream {
 public:
  using Script = std::function<std::string(std::uint8_t type, std::uint32_t id)>;
  explicit ScriptedStream(Script script) : script_(std::move(script)) {}
  void start(Receiver& r) override { receiver_ = &r; }
  // Takes each write as one whole packet: length, type, then the request id, or the version for
  // INIT. The answer reaches the receiver before write returns, on the caller's thread, so start()
  // has to come first.
  std::expected<void, std::string> write(std::string bytes) override {
    sftp_wire::Reader r(bytes);
    r.u32();
    const std::uint8_t type = *r.u8();
    if (type == sftp_wire::kInit) {
      sftp_wire::Writer w;
      w.u32(5);
      w.u8(sftp_wire::kVersion);
      w.u32(3);
      receiver_->on_bytes(w.out);
      return {};
    }
    // The script's bytes go out with no framing added, which lets a case send a broken length.
    receiver_->on_bytes(script_(type, *r.u32()));
    return {};
  }
  void close() override {}

 private:
  Script script_;
  Receiver* receiver_ = nullptr;
};

std::string packet(std::uint8_t type, std::uint32_t id, const std::string& body) {
  sftp_wire::Writer w;
  // The length counts the type byte, the four id bytes and the body, but not itself: a four-byte
  // body gives 9.
  w.u32(static_cast<std::uint32_t>(1 + 4 + body.size()));
  w.u8(type);
  w.u32(id);
  w.out += body;
  return w.out;
}

TEST(SftpClient, HostilePeersAreRefusedWithoutAllocating) {
  struct Case {
    const char* name;
    ScriptedStream::Script script;
    std::string expected_prefix;
  };
  // Bodies with NUL bytes are built with an explicit length, as a C string would end at the first
  // one. 0xfffffff0 is 4294967280. The handle body is a well-formed string of length 1, so only
  // its kind is wrong for a STAT. The last body flags a size but ends before its eight bytes.
  const Case cases[] = {
      {"giant length",
       [](std::uint8_t, std::uint32_t) { return std::string("\xff\xff\xff\xf0", 4); },
       "Received message too long 4294967280"},
      {"answer to a request never sent",
       [](std::uint8_t, std::uint32_t id) { return packet(sftp_wire::kAttrs, id + 7, std::string(4, '\0')); },
       "Server answered request"},
      {"wrong answer kind",
       [](std::uint8_t, std::uint32_t id) { return packet(sftp_wire::kHandle, id, std::string("\0\0\0\1h", 5)); },
       "Unexpected packet"},
      {"truncated attributes",
       [](std::uint8_t, std::uint32_t id) { return packet(sftp_wire::kAttrs, id, std::string("\0\0\0\1", 4)); },
       "Malformed attributes from the server"},
  };
  for (const auto& c : cases) {
    // Each case gets its own client, so one bad packet cannot affect the next case. The handshake
    // is regular, so the error has to come from the STAT.
    auto client = SftpClient::start(std::make_unique<ScriptedStream>(c.script),
                                    runtime::Deadline::after(std::chrono::seconds(5)));
    ASSERT_TRUE(client) << c.name;
    auto got = (*client)->stat("/x");
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error().text.rfind(c.expected_prefix, 0), 0u) << c.name << ": " << got.error().text;
  }
}

TEST(SftpClient, AListingCountTheAnswerCannotHoldIsRefused) {
  // Shows that the refusal came after OPENDIR was accepted, from a READDIR answer that announces
  // 4294967295 entries and holds none.
  bool opened = false;
  auto script = [&](std::uint8_t type, std::uint32_t id) {
    if (type == sftp_wire::kOpendir) {
      opened = true;
      return packet(sftp_wire::kHandle, id, std::string("\0\0\0\1h", 5));
    }
    if (type == sftp_wire::kReaddir) return packet(sftp_wire::kName, id, std::string("\xff\xff\xff\xff", 4));
    return packet(sftp_wire::kStatus, id, std::string(8, '\0'));
  };
  auto client = SftpClient::start(std::make_unique<ScriptedStream>(script),
                                  runtime::Deadline::after(std::chrono::seconds(5)));
  ASSERT_TRUE(client);
  auto listing = (*client)->read_dir("/d");
  ASSERT_FALSE(listing);
  EXPECT_TRUE(opened);
  EXPECT_EQ(listing.error().text, "Malformed directory listing from the server");
}

// Peak resident memory of this process in MiB (VmHWM), 0 when unreadable.
std::size_t peak_rss_mib() {
  // For a line such as "VmHWM: 614400 kB", substr(6) drops the label, stoul skips the blanks and
  // stops before the unit, and dividing by 1024 gives 600.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stoul(line.substr(6)) / 1024;
  return 0;
}

TEST(SftpClient, AListingWithoutEndStopsAtTheCapAndTheSessionServesOn) {
  // Every READDIR brings 1000 more entries of 200-byte names; the end never comes.
  std::string entries;
  // 192 letters and 8 digits make 200 bytes, so a million entries hold about 200 MB in names
  // alone.
  for (int i = 0; i < 1000; ++i) {
    sftp_wire::Writer w;
    w.str(std::string(192, 'n') + std::to_string(10000000 + i));
    w.str("");
    w.no_attrs();
    entries += w.out;
  }
  // 0x03e8 is 1000, the count of entries that follow. Every answer repeats the same names, so the
  // cap has to count entries, not distinct names.
  std::string readdir_body = std::string("\0\0\x03\xe8", 4) + entries;
  std::size_t readdirs = 0;
  auto script = [&](std::uint8_t type, std::uint32_t id) {
    if (type == sftp_wire::kOpendir) return packet(sftp_wire::kHandle, id, std::string("\0\0\0\1h", 5));
    if (type == sftp_wire::kReaddir) {
      ++readdirs;
      return packet(sftp_wire::kName, id, readdir_body);
    }
    if (type == sftp_wire::kStat) return packet(sftp_wire::kAttrs, id, std::string(4, '\0'));
    return packet(sftp_wire::kStatus, id, std::string(8, '\0'));
  };
  auto client = SftpClient::start(std::make_unique<ScriptedStream>(script),
                                  runtime::Deadline::after(std::chrono::seconds(5)));
  ASSERT_TRUE(client);
  auto listing = (*client)->read_dir("/endless");
  ASSERT_FALSE(listing);
  EXPECT_EQ(listing.error().text, "Directory listing too large (over 1,000,000 entries)");
  const std::size_t peak = peak_rss_mib();
  // 1000 answers of 1000 entries only just reach 1,000,000, so the cap cannot be exceeded with
  // fewer.
  EXPECT_GE(readdirs, 1000u);
  EXPECT_LE(readdirs, 1000u + 8);  // a few asked ahead, none after the cap
#if !defined(__SANITIZE_ADDRESS__)
  // The sanitizer's own bookkeeping and quarantine would dominate the figure there.
  EXPECT_GT(peak, 0u);
  EXPECT_LT(peak, 600u) << "peak resident memory in MiB";
#endif
  std::printf("peak RSS at the cap: %zu MiB\n", peak);
  // Giving up on the listing must not end the session: the same client still gets its STAT
  // answered.
  EXPECT_TRUE((*client)->stat("/x"));
}

}  // namespace
