// What each pane kind is, in one place: adding a kind to `PaneKind` without an entry here does not compile.
// The views of a kind (its panel and tab icon) are in components/workspace/paneKindViews.

import type { PaneKind } from "../../types/workspace";

/** What closing (or disconnecting) a pane of the kind ends: its SSH session, its file session, or nothing. */
export type PaneEnds = "ssh" | "files" | "nothing";

export interface PaneKindEntry {
  /** The kind's name in lists and choices. */
  label: string;
  /** The codicon that marks a saved pane of the kind. */
  icon: string;
  /** The header's title when the pane has none of its own; null: the host's (or the file's) name. */
  fixedTitle: string | null;
  /** The header's meta line protocol; null: the pane works on no host and shows no meta line. */
  protocol: "ssh" | "sftp" | null;
  /** The label of the "Ready" card shown while not connected; null: the kind shows no such card. */
  placeholder: string | null;
  /** Whether the pane opens a connection to its host (on focus, on "Connect", on a host change). */
  connects: boolean;
  /** Whether a saved workspace keeps the pane, as a slot of the same kind: which of its fields the details
   * editor offers, and whether the editor offers the kind as a choice. Null: not saved. */
  saved: { editable: "workspacePath" | "browserUrl" | null; choosable: boolean } | null;
  /** Lightweight panes do not count towards the tab limit. */
  lightweight: boolean;
  /** False for the home pane, which is the empty workspace itself and has no pane header. */
  chrome: boolean;
  ends: PaneEnds;
}

export const PANE_KINDS: Record<PaneKind, PaneKindEntry> = {
  terminal: {
    label: "Terminal",
    icon: "terminal",
    fixedTitle: null,
    protocol: "ssh",
    placeholder: "TERM",
    connects: true,
    saved: { editable: "workspacePath", choosable: true },
    lightweight: false,
    chrome: true,
    ends: "ssh",
  },
  sftp: {
    label: "SFTP",
    icon: "folder",
    fixedTitle: null,
    protocol: "sftp",
    placeholder: "SFTP",
    connects: true,
    saved: { editable: "workspacePath", choosable: true },
    lightweight: false,
    chrome: true,
    ends: "files",
  },
  settings: {
    label: "Settings",
    icon: "settings-gear",
    fixedTitle: "Settings",
    protocol: null,
    placeholder: null,
    connects: false,
    saved: { editable: null, choosable: true },
    lightweight: true,
    chrome: true,
    ends: "nothing",
  },
  browser: {
    label: "Browser",
    icon: "globe",
    fixedTitle: "Browser",
    protocol: null,
    placeholder: null,
    connects: false,
    saved: { editable: "browserUrl", choosable: true },
    lightweight: false,
    chrome: true,
    ends: "nothing",
  },
  editor: {
    label: "Editor",
    icon: "terminal",
    fixedTitle: null,
    protocol: "ssh",
    placeholder: "EDIT",
    connects: true,
    saved: { editable: null, choosable: false },
    lightweight: false,
    chrome: true,
    ends: "files",
  },
  home: {
    label: "Home",
    icon: "home",
    fixedTitle: "Home",
    protocol: "ssh",
    placeholder: null,
    connects: false,
    saved: null,
    lightweight: true,
    chrome: false,
    ends: "nothing",
  },
};

export type SavedPaneKind = Exclude<PaneKind, "home">;

/** The kinds a saved workspace keeps, in the registry's order. */
export const SAVED_PANE_KINDS: readonly SavedPaneKind[] = (Object.keys(PANE_KINDS) as PaneKind[]).filter(
  (kind): kind is SavedPaneKind => PANE_KINDS[kind].saved !== null,
);

export const isSavedPaneKind = (kind: unknown): kind is SavedPaneKind =>
  typeof kind === "string" && (SAVED_PANE_KINDS as readonly string[]).includes(kind);

/** Whether closing a pane of the kind ends a file session (SFTP panel or editor). */
export const endsFiles = (kind: PaneKind): boolean => PANE_KINDS[kind].ends === "files";
