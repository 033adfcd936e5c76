// The page-storage keys that belong to the signed-in account. The synced ones travel inside the account's
// encrypted copy as its preferences, in this order; the local ones stay on this device but are wiped with
// them. Every other key (the debug flag, the browser's default address, …) is this device's own.

export const SYNCED_KEYS = [
  "tesmoro.savedWorkspaces.v1",
  "tesmoro.v2.terminalPrefs",
  "tesmoro.v2.customTerminalThemes",
  "tesmoro.v2.openrouterModels",
  "tesmoro.v2.agentSettings",
  "tesmoro.v2.collabSoundEnabled",
  "tesmoro.aiPanelWidth",
  "tesmoro.aiSelection",
  "tesmoro.aiChatMode",
] as const;

export type SyncedKey = (typeof SYNCED_KEYS)[number];

export const SAVED_WORKSPACES_SYNC_KEY: SyncedKey = "tesmoro.savedWorkspaces.v1";

/** The AI conversation history: the account's, but never uploaded. */
export const LOCAL_ACCOUNT_KEYS = ["tesmoro.aiHistory.v1", "tesmoro.aiHistory.active"] as const;

/** The e-mail of the account the local synced data belongs to. */
export const ACCOUNT_OWNER_KEY = "tesmoro.account.owner";

/** Session storage: set once this window's automatic pull has started (it survives reloads). */
export const SESSION_PULLED_KEY = "tesmoro.account.session-pulled";

/** Window event with detail {key}, sent after a synced key was written or removed. */
export const PREF_CHANGED_EVENT = "tesmoro:pref-changed";

const SYNCED = new Set<string>(SYNCED_KEYS);
export function isSyncedKey(key: string): key is SyncedKey {
  return SYNCED.has(key);
}

/** Preference map: synced key → its stored text, only for keys present in storage. */
export type PreferenceMap = Partial<Record<SyncedKey, string>>;
