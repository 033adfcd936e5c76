#pragma once
// The staging folder where an install puts a plugin's new files together, on the same file system as the
// plugins folder, and the rename that swaps them in. Used only while the PluginsLock is held: a staging folder
// left by an interrupted run is removed by the next one.

#include <expected>
#include <string>

namespace tesmoro::commands {

class StagingFolder {
 public:
  // Makes a fresh, empty staging folder in the application data folder `app_folder`. Error: the system's text.
  [[nodiscard]] static std::expected<StagingFolder, std::string> create(const std::string& app_folder);
  StagingFolder(StagingFolder&& other) noexcept;
  StagingFolder(const StagingFolder&) = delete;
  ~StagingFolder();  // removes the folder with whatever it still holds (a replaced old version among it)

  // The folder the new files go to; it exists and is empty.
  const std::string& incoming() const { return incoming_; }

  // Puts incoming() in place of `target` (whatever is there moves into the staging folder, to go with it).
  // Error: the system's text; `target` is then as it was.
  [[nodiscard]] std::expected<void, std::string> swap_in(const std::string& target);
  // Undoes a successful swap_in: the previous content of `target` (or nothing) is back.
  void undo(const std::string& target);

 private:
  explicit StagingFolder(std::string root);
  std::string root_;
  std::string incoming_;
  enum class Swap { none, exchanged, moved_aside, moved_in } swap_ = Swap::none;
};

// Copies the folder `source` (folders and files, links followed) into the existing empty folder `target`.
// Only folders and regular files are copied; a loop of folder links, a device or a pipe is refused, and the
// copy stops past the package limits of entries and bytes. Error: the text after "copy plugin: ".
[[nodiscard]] std::expected<void, std::string> copy_plugin_folder(const std::string& source,
                                                                  const std::string& target);

}  // namespace tesmoro::commands
