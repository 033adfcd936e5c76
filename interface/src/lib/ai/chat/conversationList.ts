// Operations on the list of stored conversations: save (insert or update, newest first, at most 100),
// retitle, copy the shown messages into the active entry, search.

import { randomId } from "../../randomId";
import { normalizeTitle } from "../context/contextText";
import { conversationTitleFor, type DisplayMsg } from "../conversation";
import { MAX_STORED_CONVERSATIONS, type StoredConversation } from "./chatStorage";

/** Saves `messages` under `id` (a new random id when null); answers the new list and the id. */
export function upsertConversation(list: readonly StoredConversation[], messages: readonly DisplayMsg[], id: string | null, now = new Date()):
  { list: StoredConversation[]; id: string } {
  const key = id ?? randomId();
  const at = now.toISOString();
  const old = list.find((c) => c.id === key);
  const entry: StoredConversation = {
    id: key,
    title: old?.titleLocked ? old.title : conversationTitleFor(messages),
    createdAt: old?.createdAt ?? at,
    updatedAt: at,
    messages: [...messages],
  };
  if (old?.titleLocked) entry.titleLocked = true;
  const next = [entry, ...list.filter((c) => c.id !== key)];
  next.sort((a, b) => (a.updatedAt < b.updatedAt ? 1 : a.updatedAt > b.updatedAt ? -1 : 0));
  return { list: next.slice(0, MAX_STORED_CONVERSATIONS), id: key };
}

/** Sets a conversation's title (kept by later saves); an empty normalised title changes nothing. */
export function updateConversationTitle(list: readonly StoredConversation[], id: string, title: string, now = new Date()): StoredConversation[] {
  const clean = normalizeTitle(title);
  if (!clean || !list.some((c) => c.id === id)) return [...list];
  return list.map((c) => (c.id === id ? { ...c, title: clean, titleLocked: true, updatedAt: now.toISOString() } : c));
}

/** The shown messages copied into the active entry (no re-sort). */
export function syncActiveConversation(list: readonly StoredConversation[], id: string, messages: readonly DisplayMsg[], now = new Date()): StoredConversation[] {
  return list.map((c) => (c.id === id
    ? { ...c, messages: [...messages], title: c.titleLocked ? c.title : conversationTitleFor(messages), updatedAt: now.toISOString() }
    : c));
}

export function searchConversations(list: readonly StoredConversation[], query: string): StoredConversation[] {
  const q = query.trim().toLowerCase();
  return q ? list.filter((c) => (c.title ?? "").toLowerCase().includes(q)) : [...list];
}
