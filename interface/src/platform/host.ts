// Boot of the page side of the host: installs the internals object over whichever transport the host gave.

import { gtkTransport } from "./gtkTransport";
import { getInternals, installInternals, type NativeInternals } from "./internals";

// The internals object, installed on first call; undefined outside a host.
export function installHostBridge(): NativeInternals | undefined {
  const existing = getInternals();
  if (existing) return existing;
  const transport = gtkTransport();
  return transport ? installInternals(transport) : undefined;
}

// The installed internals object; throws outside a host, where no host function can be called.
export function requireInternals(): NativeInternals {
  const internals = getInternals();
  if (!internals) throw new Error("Not running inside the Tesmoro host");
  return internals;
}
