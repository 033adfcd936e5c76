// Throughput of our SFTP commands against OpenSSH's sftp client (`sftp -b`) on the same server, printed as
// ratios (reference time / our time: above 1 means we are faster). Transports: OpenSSH's sftp-server over a
// pipe (no SSH: the two SFTP clients alone), and, when built with the SSH layer, a real sshd on loopback,
// directly and through a proxy that adds a 20 ms round trip.
//
//   sftp_bench [--big-mib N] [--files N] [--file-bytes N] [--delay-files N] [--list-entries N]
//              [--folder-files N] [--callers N] [--only pipe|ssh|ssh+20ms]

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "bench_transports.h"
#include "commands/sftp/sftp_list.h"
#include "commands/sftp/sftp_transfers.h"

namespace fs = std::filesystem;
using namespace tesmoro;
using namespace tesmoro::commands;

namespace {

struct Options {
  std::size_t big_mib = 1024;
  std::size_t files = 5000;
  std::size_t file_bytes = 4096;
  std::size_t delay_files = 500;  // the tree runs over the delayed link are long; fewer files keep them short
  std::size_t list_entries = 100000;  // the folder whose listing is timed
  std::size_t folder_files = 2000;    // one flat folder of small files, uploaded as a folder
  std::size_t callers = 8;            // downloads asked for at once in the many-callers case
  std::string only;
};

class SilentHost final : public Host {
 public:
  void send_channel(std::uint32_t, std::string) override {}
  void emit_event(std::string, std::string) override {}
};

double seconds_of(const std::function<void()>& fn) {
  const auto t0 = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void write_random_file(const fs::path& p, std::size_t bytes, unsigned seed) {
  std::mt19937_64 gen(seed);
  std::string block(1 << 20, '\0');
  for (std::size_t i = 0; i + 8 <= block.size(); i += 8) {
    const auto v = gen();
    std::memcpy(block.data() + i, &v, 8);
  }
  std::ofstream out(p, std::ios::binary);
  for (std::size_t done = 0; done < bytes; done += block.size()) {
    block[0] = static_cast<char>(done >> 20);  // no two blocks alike
    out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), bytes - done)));
  }
}

void make_tree(const fs::path& root, std::size_t files, std::size_t bytes) {
  for (std::size_t i = 0; i < files; ++i) {
    const fs::path dir = root / ("d" + std::to_string(i / 100));
    fs::create_directories(dir);
    write_random_file(dir / ("f" + std::to_string(i)), bytes, static_cast<unsigned>(i));
  }
}

std::uint64_t tree_bytes(const fs::path& root) {
  std::uint64_t n = 0;
  for (auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) n += e.file_size();
  return n;
}

std::size_t count_entries(const fs::path& dir) {
  std::size_t n = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(dir)) ++n;
  return n;
}

void check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what);
}

void expect_ok(const bridge::Json& reply, const std::string& what) {
  check(!reply.contains("error"), what + ": " + reply.value("error", std::string()));
}

// Runs OpenSSH's sftp with the batch text; throws when it fails.
void run_reference(const std::vector<std::string>& sftp_argv, const fs::path& work, const std::string& batch) {
  const fs::path batch_file = work / "batch.txt";
  std::ofstream(batch_file) << batch;
  std::vector<std::string> argv = sftp_argv;
  argv.insert(argv.begin() + 1, {"-q", "-b", batch_file.string()});
  std::vector<char*> cargv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    // Its listings are not wanted on the terminal.
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 1);
    execvp(cargv[0], cargv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  check(WIFEXITED(status) && WEXITSTATUS(status) == 0, "reference sftp failed: " + batch);
}

// Run as root, the sshd transports log in as the fixture's throwaway user: it must reach the files it is given
// and write where the uploads go. Elsewhere the login user owns everything already.
void open_to_the_login_user(const fs::path& work, const std::vector<fs::path>& writable) {
  if (geteuid() != 0) return;
  fs::permissions(work, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  for (const fs::path& dir : writable) fs::permissions(dir, fs::perms::all);
  // Everything under the sources is readable by anyone (the trees, written here, already are).
  for (auto& e : fs::recursive_directory_iterator(work / "src"))
    fs::permissions(e.path(), e.is_directory() ? fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                                     fs::perms::others_read | fs::perms::others_exec
                                               : fs::perms::owner_read | fs::perms::owner_write |
                                                     fs::perms::group_read | fs::perms::others_read);
}

struct Row {
  std::string transport, operation;
  double ours = 0, reference = 0;
  std::uint64_t bytes = 0;
};

// Downloads every file of a remote tree one after another, as the panel's downloads do.
void download_tree(App& app, SftpState& state, const std::string& id, const std::string& remote,
                   const fs::path& local) {
  fs::create_directories(local);
  auto top = sftp_list(state, {id, remote});
  expect_ok(top, "list");
  for (auto& dir : top["files"]) {
    const std::string rdir = remote + "/" + dir["name"].get<std::string>();
    const fs::path ldir = local / dir["name"].get<std::string>();
    fs::create_directories(ldir);
    auto inner = sftp_list(state, {id, rdir});
    expect_ok(inner, "list");
    for (auto& f : inner["files"]) {
      const std::string name = f["name"];
      expect_ok(sftp_download(app, state, {id, rdir + "/" + name, (ldir / name).string(), std::nullopt}), "download");
    }
  }
}

// Downloads every file of a flat remote folder with `callers` downloads asked for at once, as a caller that
// wants many files does; they share the one session.
void download_folder_at_once(App& app, SftpState& state, const std::string& id, const std::string& remote,
                             const fs::path& local, std::size_t callers) {
  fs::create_directories(local);
  auto top = sftp_list(state, {id, remote});
  expect_ok(top, "list");
  std::vector<std::string> names;
  for (auto& f : top["files"]) names.push_back(f["name"]);
  std::atomic<std::size_t> next = 0;
  std::atomic<bool> failed = false;
  std::vector<std::thread> threads;
  for (std::size_t c = 0; c < callers; ++c)
    threads.emplace_back([&] {
      for (std::size_t i; (i = next++) < names.size();) {
        auto reply = sftp_download(app, state, {id, remote + "/" + names[i], (local / names[i]).string(), std::nullopt});
        if (reply.contains("error")) failed = true;
      }
    });
  for (auto& t : threads) t.join();
  check(!failed, "download");
}

void run_transport(bench::Transport& t, const fs::path& work, const fs::path& src, std::size_t files,
                   std::size_t folder_files, std::size_t callers, std::vector<Row>& rows, App& app) {
  SftpState& state = t.state();
  const std::string id = t.session_id();
  const fs::path ours = work / ("ours-" + t.name());
  const fs::path ref = work / ("ref-" + t.name());
  fs::remove_all(ours);
  fs::remove_all(ref);
  fs::create_directories(ours);
  fs::create_directories(ref);
  open_to_the_login_user(work, {ours, ref});
  const fs::path big = src / "big.bin";
  const fs::path tree = src / ("tree-" + std::to_string(files));
  const std::uint64_t big_bytes = fs::file_size(big);
  const std::uint64_t tb = tree_bytes(tree);
  // The reference's start-up and login (ours is connected once, before), taken off each of its times.
  double setup = 1e9;
  for (int i = 0; i < 3; ++i) setup = std::min(setup, seconds_of([&] { run_reference(t.sftp_argv(), work, "pwd\n"); }));
  auto reference = [&](const std::string& batch) {
    return std::max(1e-6, seconds_of([&] { run_reference(t.sftp_argv(), work, batch); }) - setup);
  };

  const fs::path listed = src / "listed";
  // Not over the delayed link, where a thousand round trips of the reference would dominate the run.
  if (!t.delayed()) {
    Row l{t.name(), "list " + std::to_string(count_entries(listed)) + " entries", 0, 0, 0};
    std::size_t listed_count = 0;
    l.ours = seconds_of([&] {
      auto reply = sftp_list(state, {id, listed.string()});
      expect_ok(reply, "list");
      listed_count = reply["files"].size();
    });
    check(listed_count == count_entries(listed), "listing size");
    l.reference = reference("ls -l " + listed.string() + "\n");
    rows.push_back(l);
  }

  Row r{t.name(), "download 1 file", 0, 0, big_bytes};
  r.ours = seconds_of([&] {
    expect_ok(sftp_download(app, state, {id, big.string(), (ours / "big.bin").string(), std::nullopt}), "download");
  });
  r.reference = reference("get " + big.string() + " " + (ref / "big.bin").string() + "\n");
  check(fs::file_size(ours / "big.bin") == big_bytes, "download size");
  rows.push_back(r);

  r = {t.name(), "upload 1 file", 0, 0, big_bytes};
  r.ours = seconds_of([&] {
    expect_ok(sftp_upload(app, state, {id, big.string(), (ours / "big.up").string(), std::nullopt}), "upload");
  });
  r.reference = reference("put " + big.string() + " " + (ref / "big.up").string() + "\n");
  check(fs::file_size(ours / "big.up") == big_bytes, "upload size");
  rows.push_back(r);

  r = {t.name(), "download tree of " + std::to_string(files), 0, 0, tb};
  r.ours = seconds_of([&] { download_tree(app, state, id, tree.string(), ours / "tree-down"); });
  r.reference = reference("get -r " + tree.string() + " " + (ref / "tree-down").string() + "\n");
  check(tree_bytes(ours / "tree-down") == tb, "tree download size");
  rows.push_back(r);

  r = {t.name(), "upload tree of " + std::to_string(files), 0, 0, tb};
  r.ours = seconds_of([&] {
    expect_ok(sftp_upload(app, state, {id, tree.string(), (ours / "tree-up").string(), std::nullopt}), "upload tree");
  });
  r.reference = reference("put -r " + tree.string() + " " + (ref / "tree-up").string() + "\n");
  check(tree_bytes(ours / "tree-up") == tb, "tree upload size");
  rows.push_back(r);

  // The tree rows above already cover folders over the delayed link, where these would take minutes for sftp.
  if (t.delayed()) {
    fs::remove_all(ours);
    fs::remove_all(ref);
    return;
  }
  const fs::path folder = src / ("folder-" + std::to_string(folder_files));
  const std::uint64_t fb = tree_bytes(folder);
  r = {t.name(), "upload folder of " + std::to_string(folder_files), 0, 0, fb};
  r.ours = seconds_of([&] {
    expect_ok(sftp_upload(app, state, {id, folder.string(), (ours / "folder-up").string(), std::nullopt}),
              "upload folder");
  });
  r.reference = reference("put -r " + folder.string() + " " + (ref / "folder-up").string() + "\n");
  check(tree_bytes(ours / "folder-up") == fb, "folder upload size");
  rows.push_back(r);

  r = {t.name(), "download " + std::to_string(folder_files) + ", " + std::to_string(callers) + " at once", 0, 0, fb};
  r.ours = seconds_of([&] { download_folder_at_once(app, state, id, folder.string(), ours / "folder-down", callers); });
  r.reference = reference("get -r " + folder.string() + " " + (ref / "folder-down").string() + "\n");
  check(tree_bytes(ours / "folder-down") == fb, "folder download size");
  rows.push_back(r);
  fs::remove_all(ours);
  fs::remove_all(ref);
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string k = argv[i], v = argv[i + 1];
    if (k == "--big-mib") o.big_mib = std::stoul(v);
    else if (k == "--files") o.files = std::stoul(v);
    else if (k == "--file-bytes") o.file_bytes = std::stoul(v);
    else if (k == "--delay-files") o.delay_files = std::stoul(v);
    else if (k == "--only") o.only = v;
    else if (k == "--list-entries") o.list_entries = std::stoul(v);
    else if (k == "--folder-files") o.folder_files = std::stoul(v);
    else if (k == "--callers") o.callers = std::stoul(v);
  }
  try {
    bench::BenchHome home;  // HOME for the run: local paths must lie in it
    const fs::path work = home.path();
    const fs::path src = work / "src";
    fs::create_directories(src);
    std::printf("preparing %zu MiB file and trees of %zu and %zu files of %zu bytes in %s\n", o.big_mib, o.files,
                o.delay_files, o.file_bytes, work.c_str());
    write_random_file(src / "big.bin", o.big_mib << 20, 1);
    make_tree(src / ("tree-" + std::to_string(o.files)), o.files, o.file_bytes);
    if (o.delay_files != o.files) make_tree(src / ("tree-" + std::to_string(o.delay_files)), o.delay_files, o.file_bytes);
    fs::create_directories(src / ("folder-" + std::to_string(o.folder_files)));
    for (std::size_t i = 0; i < o.folder_files; ++i)
      write_random_file(src / ("folder-" + std::to_string(o.folder_files)) / ("f" + std::to_string(i)), o.file_bytes,
                        static_cast<unsigned>(i + 1000000));
    fs::create_directories(src / "listed");
    for (std::size_t i = 0; i < o.list_entries; ++i) std::ofstream(src / "listed" / ("entry-" + std::to_string(i)));

    SilentHost host;
    App app{std::span<const CommandRow>()};
    app.attach_host(host);
    std::vector<Row> rows;
    auto transports = bench::make_transports(home);
    for (auto& t : transports) {
      if (!o.only.empty() && t->name() != o.only) continue;
      std::printf("running %s ...\n", t->name().c_str());
      std::fflush(stdout);
      run_transport(*t, work, src, t->delayed() ? o.delay_files : o.files, o.folder_files, o.callers, rows, app);
    }
    std::printf("\n(sftp times exclude its start-up and login, measured with an empty batch)\n%-8s %-24s %12s %12s %10s %10s %8s %s\n", "link", "operation", "ours s", "sftp s", "ours MB/s",
                "sftp MB/s", "ratio", "goal");
    for (auto& r : rows) {
      // The small files one call at a time against `sftp -b` get -r over real SSH: at least as fast.
      const bool goal = r.operation.starts_with("download tree") && r.transport == "ssh";
      std::printf("%-8s %-24s %12.3f %12.3f %10.1f %10.1f %8.2f %s\n", r.transport.c_str(), r.operation.c_str(), r.ours,
                  r.reference, r.bytes / r.ours / 1e6, r.bytes / r.reference / 1e6, r.reference / r.ours,
                  goal ? ">= 1.00" : "");
    }
    std::fflush(stdout);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "sftp_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
