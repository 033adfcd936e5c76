#include "commands/sftp/protocol/sftp_write_batch.h"

#include <algorithm>

#include "commands/sftp/protocol/sftp_file_io.h"

namespace tesmoro::commands {

using namespace sftp_wire;

WriteBatch::WriteBatch(SftpClient& client, std::size_t files_in_flight, Stored on_stored)
    : client_(client), files_in_flight_(std::max<std::size_t>(files_in_flight, 1)), on_stored_(std::move(on_stored)) {}

WriteBatch::~WriteBatch() { (void)drain(); }

std::optional<std::string> WriteBatch::failure() const {
  if (!first_failure_) return std::nullopt;
  return first_failure_->second;
}

static std::uint32_t open_flags(const UploadTarget& target) {
  return target.temp.empty() ? kOpenWrite | kOpenCreate | kOpenTruncate : kOpenWrite | kOpenCreate | kOpenExclusive;
}
static const std::string& open_path(const UploadTarget& target) {
  return target.temp.empty() ? target.remote : target.temp;
}

std::expected<void, std::string> WriteBatch::add(UploadTarget target, std::string content) {
  while (!failure() && files_.size() >= files_in_flight_) take_next_answer();
  std::optional<SftpClient::RequestId> open_id;
  while (!failure() && !open_id) {
    // Our own files hold handles only we can give back: wait for a free one only with none of ours out.
    auto sent = client_.send_open(open_path(target), open_flags(target), requests_.empty());
    if (!sent) {
      first_failure_ = {next_order_, sent.error().text};
      break;
    }
    if (*sent) open_id = *sent;
    else take_next_answer();
  }
  if (auto failed = failure()) return std::unexpected(*failed);
  const std::uint64_t bytes = content.size();
  auto file = files_.insert(files_.end(), File{next_order_++, std::move(target), std::move(content), bytes, {}});
  file->requests = 1;
  requests_.push_back({file, Step::open, *open_id});
  return {};
}

std::expected<void, std::string> WriteBatch::drain() {
  while (!requests_.empty()) take_next_answer();
  if (auto failed = failure()) return std::unexpected(*failed);
  return {};
}

void WriteBatch::take_next_answer() {
  const Request request = requests_.front();
  requests_.pop_front();
  File& file = *request.file;
  switch (request.step) {
    case Step::open: {
      auto handle = client_.open_answer(request.id);
      if (handle) {
        opened(request.file, std::move(*handle));
        break;
      }
      // A folder we may not create in can still hold a file we may write: that one is written in place.
      if (!file.target.temp.empty() && handle.error().is(SftpStatus::permission_denied)) {
        file.target.temp.clear();
        auto again = client_.send_open(file.target.remote, open_flags(file.target), false);
        if (again && *again) {
          requests_.push_back({request.file, Step::open, **again});
          ++file.requests;
          break;
        }
      }
      fail(file, handle.error().text);
      break;
    }
    case Step::write:
    case Step::close: {
      auto answer = client_.wait(request.id, SftpClient::request_deadline());
      if (!answer) fail(file, answer.error().text);
      else if (auto status = SftpClient::status_of(*answer); !status) fail(file, status.error().text);
      if (request.step == Step::write && --file.writes == 0) send_close(request.file);
      if (request.step == Step::close && !file.failed && file.temp_made) send_place(request.file);
      break;
    }
    case Step::place: {
      if (auto placed = place_answers(client_, file.placing, file.target); !placed) fail(file, placed.error().text);
      else file.temp_made = false;
      break;
    }
    case Step::cleanup:
      (void)client_.wait(request.id, SftpClient::request_deadline());
      break;
  }
  request_answered(request.file);
}

// Every WRITE goes out at once; the CLOSE follows their answers, so no server can close the handle before
// the data is written.
void WriteBatch::opened(std::list<File>::iterator file, std::string handle) {
  file->handle = std::move(handle);
  file->temp_made = !file->target.temp.empty();
  const std::string content = std::move(file->content);
  file->content = {};
  const std::size_t chunk = client_.write_chunk();
  for (std::size_t offset = 0; offset < content.size(); offset += chunk) {
    auto id = send_write(client_, file->handle, offset,
                         std::string_view(content).substr(offset, std::min(chunk, content.size() - offset)));
    if (!id) {
      fail(*file, id.error().text);
      break;
    }
    requests_.push_back({file, Step::write, *id});
    ++file->requests;
    ++file->writes;
  }
  if (file->writes == 0) send_close(file);
}

// The server reports a failure to store the data at CLOSE at the latest.
void WriteBatch::send_close(std::list<File>::iterator file) {
  auto close = client_.send_close(file->handle);
  if (!close) {
    fail(*file, close.error().text);
    return;
  }
  requests_.push_back({file, Step::close, *close});
  ++file->requests;
}

// The temporary's mode and rename go out together; their answers are taken as one step.
void WriteBatch::send_place(std::list<File>::iterator file) {
  auto ids = commands::send_place(client_, file->target);
  if (!ids) {
    fail(*file, ids.error().text);
    return;
  }
  file->placing = std::move(*ids);
  requests_.push_back({file, Step::place, file->placing.back()});
  ++file->requests;
}

void WriteBatch::fail(File& file, std::string text) {
  if (file.failed) return;
  file.failed = true;
  if (!first_failure_ || file.order < first_failure_->first) first_failure_ = {file.order, std::move(text)};
}

void WriteBatch::request_answered(std::list<File>::iterator file) {
  if (--file->requests > 0) return;
  if (file->failed && file->temp_made) {
    // A failed file's temporary goes, while the session still takes requests.
    file->temp_made = false;
    Writer w;
    w.str(file->target.temp);
    if (auto id = client_.send(kRemove, w.out)) {
      requests_.push_back({file, Step::cleanup, *id});
      ++file->requests;
      return;
    }
  }
  if (!file->failed) on_stored_(file->bytes);
  files_.erase(file);
}

}  // namespace tesmoro::commands
