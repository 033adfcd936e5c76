// The one rule that names a pane: header, tab bar, saved workspaces and shares all use it.

import { LOCALHOST_HOST_ID, type Host } from "../../types/host";
import type { PaneRuntime } from "../../types/workspace";
import { PANE_KINDS } from "./paneKinds";

const clean = (text: string | null | undefined) => (typeof text === "string" ? text.trim() : "");

export function editorPaneTitle(editorPath: string | null | undefined, editorTabs: string[] | null | undefined): string {
  if ((editorTabs ?? []).filter((p) => p).length > 1) return "Editor";
  const segments = (editorPath ?? "").split("/").filter((s) => s);
  return segments.length ? segments[segments.length - 1] : "Editor";
}

export function paneDisplayTitle(pane: PaneRuntime | undefined, host: Host | undefined): string {
  if (pane) {
    if (clean(pane.sessionTitle)) return clean(pane.sessionTitle);
    if (clean(pane.shellTitle)) return clean(pane.shellTitle);
    const fixed = PANE_KINDS[pane.kind]?.fixedTitle;
    if (fixed) return fixed;
    if (pane.kind === "editor") return editorPaneTitle(pane.editorPath, pane.editorTabs);
  }
  if (host) return clean(host.name) || host.hostname;
  if (pane?.hostId === LOCALHOST_HOST_ID) return "Localhost";
  return "New session";
}

// The header's meta line: protocol, user and host; empty for panes that work on no host.
export function paneMetaLine(pane: PaneRuntime | undefined, host: Host | undefined): string {
  const protocol = pane ? PANE_KINDS[pane.kind]?.protocol : "ssh";
  if (protocol === null) return "";
  if (!host) return "No host";
  return `${protocol ?? "ssh"} · ${host.username}@${host.hostname}`;
}
