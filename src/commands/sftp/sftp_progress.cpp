#include "commands/sftp/sftp_progress.h"

namespace tesmoro::commands {

void ProgressReporter::emit(std::uint64_t transferred, std::uint64_t total, bool done) const {
  if (!transfer_id_) return;
  // Members in the record's declared order; "done" only on the last event.
  bridge::OrderedJson payload = {{"sessionId", session_id_}, {"transferId", *transfer_id_}, {"name", name_},
                                 {"transferred", transferred}, {"total", total}};
  if (done) payload["done"] = true;
  app_.host().emit_event("sftp:progress", bridge::write_json(payload));
}

}  // namespace tesmoro::commands
