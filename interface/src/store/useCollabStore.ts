// The collaboration state panels draw: the connection, the session, its members, chat and invitations, the
// shared layout and the guest's mirrors of listings, URLs and terminal sizes. The protocol in
// actions/collab/ writes it; the transitions that belong together (a session ending, a join) are named here.

import { create } from "zustand";

import { withEcho, withReceived } from "../lib/collab/chat";
import type {
  CollabChatMsg, CollabConnStatus, CollabInvite, CollabLayout, CollabListing, CollabMember, CollabPaneKind, CollabSession,
} from "../types/collab";

export interface CollabState {
  connStatus: CollabConnStatus;
  session: CollabSession | null;
  members: CollabMember[];
  chat: CollabChatMsg[];
  canWrite: boolean;
  invites: CollabInvite[];
  error: string | null;
  layout: CollabLayout | null;
  sftpByStream: Record<string, CollabListing>;
  ptyDimsByStream: Record<string, { cols: number; rows: number }>;
  browserUrlByStream: Record<string, string>;
  lastGuestCode: string | null;
  pendingKindSwitch: Exclude<CollabPaneKind, "browser"> | null;
}

export interface CollabActions {
  patch(state: Partial<CollabState>): void;
  /** Everything of a session gone; `lastGuestCode` too when `forgetCode`. */
  endSession(error: string | null, forgetCode: boolean): void;
  addEcho(from: string, text: string, now: number, replyTo?: CollabChatMsg["replyTo"]): void;
  receiveChat(msg: CollabChatMsg, myName: string): void;
  addInvite(invite: CollabInvite): boolean;
  dismissInvite(code: string): void;
  setStreamValue<K extends "sftpByStream" | "ptyDimsByStream" | "browserUrlByStream">(key: K, stream: string, value: CollabState[K][string]): void;
  clearError(): void;
  clearLastGuestCode(): void;
}

export const COLLAB_INITIAL: CollabState = {
  connStatus: "disconnected",
  session: null,
  members: [],
  chat: [],
  canWrite: false,
  invites: [],
  error: null,
  layout: null,
  sftpByStream: {},
  ptyDimsByStream: {},
  browserUrlByStream: {},
  lastGuestCode: null,
  pendingKindSwitch: null,
};

const SESSION_CLEARED = {
  session: null, members: [], chat: [], canWrite: false, layout: null, sftpByStream: {}, ptyDimsByStream: {},
  browserUrlByStream: {}, pendingKindSwitch: null,
} satisfies Partial<CollabState>;

export const useCollabStore = create<CollabState & CollabActions>()((set) => ({
  ...COLLAB_INITIAL,
  patch: (state) => set(state),
  endSession: (error, forgetCode) => set({ ...SESSION_CLEARED, error, ...(forgetCode ? { lastGuestCode: null } : {}) }),
  addEcho: (from, text, now, replyTo) => set((s) => ({ chat: withEcho(s.chat, from, text, now, replyTo) })),
  receiveChat: (msg, myName) => set((s) => ({ chat: withReceived(s.chat, msg, myName) })),
  addInvite: (invite) => {
    let added = false;
    set((s) => {
      if (s.invites.some((i) => i.code === invite.code)) return {};
      added = true;
      return { invites: [...s.invites, invite] };
    });
    return added;
  },
  dismissInvite: (code) => set((s) => ({ invites: s.invites.filter((i) => i.code !== code) })),
  setStreamValue: (key, stream, value) => set((s) => ({ [key]: { ...s[key], [stream]: value } }) as Partial<CollabState>),
  clearError: () => set({ error: null }),
  clearLastGuestCode: () => set({ lastGuestCode: null }),
}));

export const SESSION_CLEARED_STATE = SESSION_CLEARED;
