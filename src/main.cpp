/*
 * Hands a GTK launcher to the application and exits with its result.
 */
#include "host/gtk/gtk_host.h"

int main() {
  tesmoro::host::GtkLauncher launcher;
  return tesmoro::run(launcher);
}
