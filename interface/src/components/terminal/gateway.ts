// The terminal's one road to the gateway; main installs `window.api` before any panel mounts.

import type { TesmoroApi } from "../../types/api";

export function gateway(): TesmoroApi {
  return window.api!;
}
