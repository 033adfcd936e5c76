// The AI panel's page-storage keys: the stored conversations, the active id, the provider selection, the chat
// mode and the panel width. Reads fall back to defaults; a history write that the storage refuses drops the
// oldest conversations one at a time (never the active one) until it fits.

import type { PageHost } from "../../pageStorage";
import type { DisplayMsg, ImageAttachment } from "../conversation";
import { ALL_PROVIDER_IDS, type ProviderId } from "../providers";
import type { ChatMode } from "../tools/registry";

export const HISTORY_KEY = "tesmoro.aiHistory.v1";
export const ACTIVE_KEY = "tesmoro.aiHistory.active";
export const SELECTION_KEY = "tesmoro.aiSelection";
export const CHAT_MODE_KEY = "tesmoro.aiChatMode";
export const PANEL_WIDTH_KEY = "tesmoro.aiPanelWidth";

export const AI_PANEL_MIN_WIDTH = 280;
export const AI_PANEL_MAX_WIDTH = 760;
export const AI_PANEL_DEFAULT_WIDTH = 360;
export const MAX_STORED_CONVERSATIONS = 100;

export interface StoredConversation {
  id: string;
  title: string;
  createdAt: string;
  updatedAt: string;
  messages: DisplayMsg[];
  /** A title set by hand or by the title request: later saves keep it. */
  titleLocked?: boolean;
}

export interface AISelection {
  provider: ProviderId;
  modelId: string;
}

function read(host: PageHost, key: string): string | null {
  try {
    return host.storage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

function write(host: PageHost, key: string, value: string | null): boolean {
  try {
    if (!host.storage) return false;
    if (value === null) host.storage.removeItem?.(key);
    else host.storage.setItem(key, value);
    return true;
  } catch {
    return false;
  }
}

export function readStoredConversations(host: PageHost): StoredConversation[] {
  const raw = read(host, HISTORY_KEY);
  if (raw === null) return [];
  try {
    const parsed: unknown = JSON.parse(raw);
    if (!Array.isArray(parsed)) return [];
    return parsed.filter((c): c is StoredConversation => !!c && typeof c === "object" && typeof (c as { id?: unknown }).id === "string")
      .map((c) => ({ ...c, messages: Array.isArray(c.messages) ? c.messages : [] }));
  } catch {
    return [];
  }
}

// One pasted image is megabytes of base64 and the page's storage holds about five, so stored conversations keep
// an image's name and type only; the live conversation keeps the data until a reload.
function attachmentForStorage(a: ImageAttachment): ImageAttachment {
  return { id: a.id, name: a.name, mimeType: a.mimeType, dataUrl: "" };
}

export function messagesForStorage(messages: readonly DisplayMsg[]): DisplayMsg[] {
  return messages.map((m) => (m.kind === "user" && m.attachments?.some((a) => a.dataUrl)
    ? { ...m, attachments: m.attachments.map(attachmentForStorage) }
    : m));
}

/** Writes the list; when the storage refuses, drops the oldest entry other than `keepId` and tries again.
 *  Answers the list that was written (possibly shorter), or null when nothing could be written. */
export function writeStoredConversations(host: PageHost, list: readonly StoredConversation[], keepId: string | null = null): StoredConversation[] | null {
  let entries = list.map((c) => ({ ...c, messages: messagesForStorage(c.messages) }));
  for (;;) {
    if (write(host, HISTORY_KEY, JSON.stringify(entries))) return entries;
    let drop = -1;
    for (let i = entries.length - 1; i >= 0; i--) {
      if (entries[i].id !== keepId) {
        drop = i;
        break;
      }
    }
    if (drop < 0) return null;
    entries = entries.filter((_, i) => i !== drop);
  }
}

export function readActiveConversationId(host: PageHost): string | null {
  const id = read(host, ACTIVE_KEY);
  return id ? id : null;
}

export function writeActiveConversationId(host: PageHost, id: string | null): void {
  write(host, ACTIVE_KEY, id);
}

export function readStoredAISelection(host: PageHost): AISelection | null {
  const raw = read(host, SELECTION_KEY);
  if (raw === null) return null;
  try {
    const v = JSON.parse(raw) as { provider?: unknown; modelId?: unknown } | null;
    if (!v || typeof v.modelId !== "string" || !v.modelId || !ALL_PROVIDER_IDS.includes(v.provider as ProviderId)) return null;
    return { provider: v.provider as ProviderId, modelId: v.modelId };
  } catch {
    return null;
  }
}

export function writeStoredAISelection(host: PageHost, selection: AISelection): void {
  write(host, SELECTION_KEY, JSON.stringify(selection));
}

export function readStoredChatMode(host: PageHost): ChatMode {
  const v = read(host, CHAT_MODE_KEY);
  return v === "chat" || v === "agent" || v === "ask" ? v : "ask";
}

export function writeStoredChatMode(host: PageHost, mode: ChatMode): void {
  write(host, CHAT_MODE_KEY, mode);
}

export function clampPanelWidth(width: number): number {
  return Math.min(AI_PANEL_MAX_WIDTH, Math.max(AI_PANEL_MIN_WIDTH, width));
}

export function readStoredPanelWidth(host: PageHost): number {
  const raw = read(host, PANEL_WIDTH_KEY);
  if (raw === null || raw.trim() === "") return AI_PANEL_DEFAULT_WIDTH;
  const n = Number(raw);
  return Number.isFinite(n) ? clampPanelWidth(n) : AI_PANEL_DEFAULT_WIDTH;
}

export function writeStoredPanelWidth(host: PageHost, width: number): void {
  write(host, PANEL_WIDTH_KEY, String(Math.round(width)));
}
