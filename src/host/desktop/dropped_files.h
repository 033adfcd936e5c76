#pragma once
// The files of the drag over the window (or of the last drop), as the desktop host's view received them: the
// view hands the page no path of its own, so the host keeps the drag's URIs and gives their local paths when
// asked. The view receives them before it tells the page the drag has entered, so the page can ask at once.

#include <string>
#include <vector>

namespace tesmoro::host {

class DroppedFiles {
 public:
  // A new drag over the window: the last drop's files no longer count.
  void clear() { uris_.clear(); }
  // The URIs of the drag's "text/uri-list" data (replacing what was recorded).
  void record(std::vector<std::string> uris) { uris_ = std::move(uris); }
  // The local paths of the recorded file URIs, in drop order; other URIs (http, a remote host's file) are left
  // out.
  std::vector<std::string> local_paths() const;

 private:
  std::vector<std::string> uris_;
};

}  // namespace tesmoro::host
