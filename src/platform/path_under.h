#pragma once
// Whether a path lies in a folder, for the checks that keep a page-given path inside the folder it may use.

#include <filesystem>

namespace tesmoro::platform {

// True when `path` equals `folder` or lies under it, compared component by component ("/home/u2" is not under
// "/home/u"); a trailing separator of `folder` is ignored. Both are taken as spelled: resolve links and ".."
// first.
bool path_lies_under(const std::filesystem::path& path, const std::filesystem::path& folder);

}  // namespace tesmoro::platform
