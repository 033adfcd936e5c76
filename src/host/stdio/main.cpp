#include "host/stdio/stdio_host.h"

int main() {
  tesmoro::host::StdioLauncher launcher;
  return tesmoro::run(launcher);
}
