#include "host/gtk/file_drop.h"

#include <string>
#include <vector>

namespace tesmoro::host {

namespace {

struct DropRecorder {
  DroppedFiles& files;
  GdkDragContext* drag = nullptr;  // the drag the record belongs to; compared only, never dereferenced
};

// Runs before the view's own handler, which goes on to hand the drag to the page.
gboolean on_drag_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint, gpointer data) {
  auto* recorder = static_cast<DropRecorder*>(data);
  if (recorder->drag != context) {
    recorder->drag = context;
    recorder->files.clear();
  }
  return FALSE;
}

void on_drag_data_received(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint,
                           gpointer self) {
  auto* recorder = static_cast<DropRecorder*>(self);
  gchar** uris = data ? gtk_selection_data_get_uris(data) : nullptr;
  if (!uris) return;
  std::vector<std::string> list;
  for (gchar** u = uris; *u; ++u) list.emplace_back(*u);
  g_strfreev(uris);
  recorder->drag = context;
  recorder->files.record(std::move(list));
}

}  // namespace

void record_file_drops(WebKitWebView* view, DroppedFiles& files) {
  auto* recorder = new DropRecorder{files};
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), recorder);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data_received), recorder);
  g_object_weak_ref(G_OBJECT(view), [](gpointer data, GObject*) { delete static_cast<DropRecorder*>(data); }, recorder);
}

}  // namespace tesmoro::host
