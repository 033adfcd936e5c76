/*
 * Queries EGL without a display, first for the devices and then for each one's extensions, and
 * answers true only if at least one is listed and all carry Mesa's software marker.
 */
#include "host/gtk/render_device.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstring>
#include <string_view>
#include <vector>

namespace tesmoro::host {

// Whole-word match in an EGL extension list (one name may be the prefix of another).
static bool has_extension(const char* list, std::string_view name) {
  if (!list) return false;
  std::string_view rest(list);
  while (!rest.empty()) {
    const auto end = rest.find(' ');
    // For the last name end is npos, so substr takes the whole remainder and it is still compared
    // before the loop breaks.
    if (rest.substr(0, end) == name) return true;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return false;
}

bool only_software_gl() {
  if (!has_extension(eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS), "EGL_EXT_device_enumeration")) return false;
  auto query_devices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
  auto device_string = reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(eglGetProcAddress("eglQueryDeviceStringEXT"));
  if (!query_devices || !device_string) return false;
  EGLint count = 0;
  // This first call only fetches the count that sizes the vector; the second fills it and rewrites
  // count.
  if (!query_devices(0, nullptr, &count) || count <= 0) return false;
  std::vector<EGLDeviceEXT> devices(static_cast<std::size_t>(count));
  if (!query_devices(count, devices.data(), &count)) return false;
  for (EGLint i = 0; i < count; ++i)
    if (!has_extension(device_string(devices[static_cast<std::size_t>(i)], EGL_EXTENSIONS), "EGL_MESA_device_software"))
      return false;
  return count > 0;
}

}  // namespace tesmoro::host
