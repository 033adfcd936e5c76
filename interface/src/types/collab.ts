// The records of a collaboration share: what it shares, who takes part, what they say and the layout guests
// mirror.

export type CollabKind = "terminal" | "sftp" | "workspace";
export type CollabRole = "host" | "guest";
export type CollabPaneKind = "terminal" | "sftp" | "browser";
export type CollabConnStatus = "disconnected" | "connecting" | "connected";

export interface CollabMember {
  connId: string;
  username: string;
  role: CollabRole;
  canWrite: boolean;
}

export interface CollabChatMsg {
  from: string;
  text: string;
  ts: number;
  pending?: true;
  replyTo?: { from: string; text: string };
}

export interface CollabInvite {
  code: string;
  kind: CollabKind;
  title: string;
  from: string;
}

export interface CollabSession {
  code: string;
  kind: CollabKind;
  title: string;
  role: CollabRole;
  host: string;
}

export type CollabTree =
  | { type: "leaf"; paneId: string }
  | { type: "horizontal"; left: CollabTree; right: CollabTree }
  | { type: "vertical"; top: CollabTree; bottom: CollabTree };

export interface CollabLayoutPane {
  kind: CollabPaneKind;
  title: string;
  meta?: string;
}

export interface CollabLayout {
  tree: CollabTree;
  panes: Record<string, CollabLayoutPane>;
}

export interface SharePane {
  paneId: string;
  sessionId: string;
  kind: CollabPaneKind;
  title: string;
  meta?: string;
}

export interface ShareDescriptor {
  kind: CollabKind;
  title: string;
  layout: CollabLayout;
  panes: SharePane[];
}

export interface CollabListingEntry {
  name: string;
  type: string;
  size: number;
  /** The name is not valid UTF-8 (shown with replacement characters); nothing can be done with it. */
  nameUnreadable?: boolean;
}

// A shared SFTP pane's listing; `omitted` counts the entries left out so the frame stays within its bound.
export interface CollabListing {
  path: string;
  files: CollabListingEntry[];
  omitted?: number;
}
