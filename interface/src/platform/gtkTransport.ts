// The desktop host's transport. The host's user script, present only in the top frame of the embedded
// interface, defines window.__TESMORO_GTK__: it carries this launch's token, so calls made through it are the
// only ones the host answers.

import type { Transport } from "./internals";

export const GTK_BRIDGE_GLOBAL = "__TESMORO_GTK__";

interface GtkBridge {
  transport: Transport;
}

// The host's transport, or undefined when the page does not run in the desktop host.
export function gtkTransport(): Transport | undefined {
  if (typeof window === "undefined") return undefined;
  const bridge = (window as unknown as Record<string, GtkBridge | undefined>)[GTK_BRIDGE_GLOBAL];
  return bridge?.transport;
}
