#pragma once
// Whole small files written with several in flight on one session: while one file's requests travel, the
// next files' are already out, so a folder of many small files is not three round trips per file. Requests
// go out and their answers are taken in one order, so one thread drives it all. Memory stays at the
// contents of the files in flight. A file with a temporary (sftp_replace.h) is written there and renamed over
// its target once stored; a failed one's temporary is removed.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <list>
#include <optional>
#include <string>

#include "commands/sftp/protocol/sftp_client.h"
#include "commands/sftp/protocol/sftp_replace.h"

namespace tesmoro::commands {

class WriteBatch {
 public:
  // Called for every file once its CLOSE is answered Ok, with its byte count, in the order they end.
  using Stored = std::function<void(std::uint64_t bytes)>;

  WriteBatch(SftpClient& client, std::size_t files_in_flight, Stored on_stored);
  ~WriteBatch();  // waits for what is still in flight, so no handle is left open
  WriteBatch(const WriteBatch&) = delete;
  WriteBatch& operator=(const WriteBatch&) = delete;

  // Writes `content` as the whole content of the target: through its temporary (WRITE, CREAT, EXCL) when it
  // has one, else in place (WRITE, CREAT, TRUNC). A folder that refuses the temporary (permission denied) gets
  // the file in place. Blocks while the window is full. Once a file has failed no more are sent: the answer
  // is then that failure.
  [[nodiscard]] std::expected<void, std::string> add(UploadTarget target, std::string content);
  // Waits until every file in flight has ended; the failure of the earliest added file that failed, if any.
  // The batch stays usable when none failed.
  [[nodiscard]] std::expected<void, std::string> drain();

 private:
  struct File {
    std::size_t order;
    UploadTarget target;
    std::string content;  // released once sent
    std::uint64_t bytes;
    std::string handle;
    std::size_t requests = 0;  // of this file still unanswered
    std::size_t writes = 0;    // WRITEs still unanswered
    bool failed = false;
    bool temp_made = false;     // its temporary exists on the server (to be renamed or removed)
    std::vector<SftpClient::RequestId> placing;  // the requests that put the temporary in place
  };
  enum class Step { open, write, close, place, cleanup };
  struct Request {
    std::list<File>::iterator file;
    Step step;
    SftpClient::RequestId id;
  };

  // Takes the oldest answer and acts on it; answers come in about the order asked, so waiting for the
  // oldest never waits long for a later one that is already there.
  void take_next_answer();
  void opened(std::list<File>::iterator file, std::string handle);
  void send_close(std::list<File>::iterator file);
  void send_place(std::list<File>::iterator file);
  void fail(File& file, std::string text);
  void request_answered(std::list<File>::iterator file);
  [[nodiscard]] std::optional<std::string> failure() const;

  SftpClient& client_;
  std::size_t files_in_flight_;
  Stored on_stored_;
  std::list<File> files_;
  std::deque<Request> requests_;
  std::size_t next_order_ = 0;
  std::optional<std::pair<std::size_t, std::string>> first_failure_;  // order and text
};

}  // namespace tesmoro::commands
