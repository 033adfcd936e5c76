#pragma once
// What the browser commands need of a host that can lay web pages over its main window: child views found by
// their label. Every call blocks until the window's thread has carried it out; any thread but that one.

#include <expected>
#include <string>

namespace tesmoro {

// A child view's place in logical pixels, relative to the top-left corner of the main view.
struct ViewRect {
  double x = 0;
  double y = 0;
  double width = 1;
  double height = 1;
};

class ChildViews {
 public:
  virtual ~ChildViews() = default;
  virtual bool exists(const std::string& label) = 0;
  // Moves, resizes and shows the view of `label`; false when there is none.
  virtual bool place(const std::string& label, ViewRect rect) = 0;
  // Adds a view of `label` at `rect` that starts loading `url`; a view already there is placed instead. The
  // failure text when the label cannot be used.
  [[nodiscard]] virtual std::expected<void, std::string> create(const std::string& label, const std::string& url,
                                                                ViewRect rect) = 0;
  // Unknown labels are ignored by the calls below.
  virtual void set_bounds(const std::string& label, ViewRect rect) = 0;
  [[nodiscard]] virtual std::expected<void, std::string> navigate(const std::string& label,
                                                                  const std::string& url) = 0;
  // Starts the script in the view's page; its result and failure are dropped.
  virtual void run_script(const std::string& label, const std::string& script) = 0;
  virtual void show(const std::string& label, bool visible) = 0;
  virtual void close(const std::string& label) = 0;
};

}  // namespace tesmoro
