// The interface side of the account: thin wrappers of the account commands, the preference map that travels
// in the account's encrypted copy (collected from and applied to page storage), the owner stamp that ties the
// local data to one account, and the event that asks for an upload after hosts or keys changed.

import {
  ACCOUNT_OWNER_KEY,
  LOCAL_ACCOUNT_KEYS,
  SAVED_WORKSPACES_SYNC_KEY,
  SYNCED_KEYS,
  type PreferenceMap,
} from "../../lib/account/syncedKeys";
import { isEmptyWorkspaceList, mergeSavedWorkspaces } from "../../lib/account/savedWorkspaceMerge";
import { gateway } from "../../platform/gateway";
import type { AccountStatus } from "../../types/api";

/** Window event without detail: synced data the backend holds (hosts, credentials, AI keys) changed. */
export const ACCOUNT_DIRTY_EVENT = "tesmoro:account-dirty";

export type SyncResult<T extends object = object> =
  | ({ ok: true } & T)
  | { ok: false; error: string; loggedOut?: boolean };

type Reply = Record<string, unknown>;

function asReply(value: unknown): Reply {
  return value !== null && typeof value === "object" && !Array.isArray(value) ? (value as Reply) : {};
}

function storage(): Storage | null {
  try {
    return window.localStorage ?? null;
  } catch {
    return null;
  }
}

function read(key: string): string | null {
  try {
    return storage()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

function remove(key: string): void {
  try {
    storage()?.removeItem(key);
  } catch {
    // a key that cannot be removed stays; nothing else depends on it
  }
}

export const getStatus = (): Promise<AccountStatus> => gateway().account.status();
export const register = (email: string, password: string, username: string) =>
  gateway().account.register(email.trim(), password, username.trim());
export const login = (emailOrUsername: string, password: string) =>
  gateway().account.login(emailOrUsername.trim(), password);
export const deleteAccount = (password: string) => gateway().account.deleteAccount(password);
export const verifyEmail = (code: string) => gateway().account.verifyEmail(code);
export const resendVerification = () => gateway().account.resendVerification();
export const setApiBaseUrl = (url: string) => gateway().account.setApiBaseUrl(url.trim());
export const changePassword = (currentPassword: string, newPassword: string) =>
  gateway().account.changePassword(currentPassword, newPassword, collectPreferenceMap());

/** Signs out; once the command has answered, the account's local data is wiped. */
export async function logout(): Promise<unknown> {
  const reply = await gateway().account.logout();
  clearAccountScopedLocalStorage();
  return reply;
}

/** The synced keys present in storage, in their fixed order. */
export function collectPreferenceMap(): PreferenceMap {
  const out: PreferenceMap = {};
  for (const key of SYNCED_KEYS) {
    const value = read(key);
    if (value !== null) out[key] = value;
  }
  return out;
}

/**
 * Writes a pulled map: only texts of synced keys, saved workspaces merged with the local list. Keys the map
 * lacks stay as they are. True when anything was written.
 */
export function applyPreferenceMap(prefs: unknown): boolean {
  if (prefs === null || typeof prefs !== "object" || Array.isArray(prefs)) return false;
  const map = prefs as Record<string, unknown>;
  let changed = false;
  for (const key of SYNCED_KEYS) {
    if (!Object.prototype.hasOwnProperty.call(map, key)) continue;
    const incoming = map[key];
    if (typeof incoming !== "string") continue;
    const current = read(key);
    const next = key === SAVED_WORKSPACES_SYNC_KEY ? mergeSavedWorkspaces(current, incoming) : incoming;
    if (next === current) continue;
    try {
      storage()?.setItem(key, next);
      changed = true;
    } catch {
      // storage full: this key keeps its local value
    }
  }
  return changed;
}

/** Removes the synced keys, the account's local-only keys, then the owner stamp. */
export function clearAccountScopedLocalStorage(): void {
  for (const key of SYNCED_KEYS) remove(key);
  for (const key of LOCAL_ACCOUNT_KEYS) remove(key);
  remove(ACCOUNT_OWNER_KEY);
}

/** Stamps the local data with `owner`; another account's data is wiped first. True when it wiped. */
export function reconcileAccountOwner(owner: string): boolean {
  if (!owner) return false;
  const stamped = read(ACCOUNT_OWNER_KEY);
  if (stamped === owner) return false;
  const switched = stamped !== null && stamped !== "";
  if (switched) clearAccountScopedLocalStorage();
  try {
    storage()?.setItem(ACCOUNT_OWNER_KEY, owner);
  } catch {
    // unstamped data is adopted by the next account that pulls
  }
  return switched;
}

function failure(reply: Reply): SyncResult<never> {
  const out: { ok: false; error: string; loggedOut?: boolean } = { ok: false, error: String(reply.error) };
  if (reply.loggedOut !== undefined) out.loggedOut = Boolean(reply.loggedOut);
  return out;
}

/** Pulls the account's copy: the backend applies hosts and keys, this applies the preferences. */
export async function pull(): Promise<SyncResult<{ changed: boolean }>> {
  const reply = asReply(await gateway().account.pull());
  if ("error" in reply) return failure(reply);
  let owner = "";
  try {
    const status = asReply(await getStatus());
    if (typeof status.email === "string") owner = status.email;
  } catch {
    // no status: the owner stamp stays as it is
  }
  const wiped = reconcileAccountOwner(owner);
  const changed = applyPreferenceMap(reply.preferences ?? {});
  return { ok: true, changed: changed || wiped };
}

/** Uploads the local state; an empty saved-workspace list is left out so it never replaces the account's. */
export async function push(): Promise<SyncResult> {
  const prefs = collectPreferenceMap();
  if (isEmptyWorkspaceList(prefs[SAVED_WORKSPACES_SYNC_KEY])) delete prefs[SAVED_WORKSPACES_SYNC_KEY];
  const reply = asReply(await gateway().account.push(prefs));
  if ("error" in reply) return failure(reply);
  return { ok: true };
}

/** Asks for an upload of the synced data after a host or an AI key changed. */
export function markAccountDirty(): void {
  try {
    window.dispatchEvent(new CustomEvent(ACCOUNT_DIRTY_EVENT));
  } catch {
    // nothing listens where nothing can be dispatched
  }
}
