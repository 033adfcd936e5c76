// The gateway object every service reaches the backend through; installed by the boot before anything
// renders. Tests install their own `window.api`.

import type { TesmoroApi } from "../types/api";

export function gateway(): TesmoroApi {
  const api = typeof window === "undefined" ? undefined : window.api;
  if (!api) throw new Error("The gateway is not installed");
  return api;
}
