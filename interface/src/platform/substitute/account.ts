// The substitute's account namespace: a pretend account kept in page storage.

import type { AccountApi, AccountStatus } from "../../types/api";
import { DEV_ACCOUNT_DATA_KEY, DEV_ACCOUNT_KEY, MOCK_API_BASE_URL, readJson, type MockEnvironment } from "./environment";

const ok = async () => ({ ok: true as const });

export function substituteAccount(storage: MockEnvironment["storage"]): AccountApi {
  return {
  async status(): Promise<AccountStatus> {
    const account = readJson<{ email?: string; username?: string }>(storage, DEV_ACCOUNT_KEY);
    return {
      loggedIn: account !== null,
      email: account?.email ?? null,
      username: account?.username ?? null,
      apiBaseUrl: MOCK_API_BASE_URL,
    };
  },
  async setApiBaseUrl(url) {
    return { ok: true, apiBaseUrl: url };
  },
  async register(email, _password, username) {
    storage.setItem(DEV_ACCOUNT_KEY, JSON.stringify({ email, username }));
    return { ok: true, email };
  },
  async login(email) {
    storage.setItem(DEV_ACCOUNT_KEY, JSON.stringify({ email }));
    return { ok: true, email };
  },
  async logout() {
    storage.removeItem(DEV_ACCOUNT_KEY);
    return { ok: true };
  },
  async changePassword() {
    return { error: "Accounts are not available in browser preview" };
  },
  async deleteAccount() {
    storage.removeItem(DEV_ACCOUNT_KEY);
    return { ok: true };
  },
  async wsUrl() {
    return null;
  },
  async pull() {
    const data = readJson<Record<string, string>>(storage, DEV_ACCOUNT_DATA_KEY);
    return data === null ? { ok: true, preferences: {}, empty: true } : { ok: true, preferences: data };
  },
  async push(preferences) {
    storage.setItem(DEV_ACCOUNT_DATA_KEY, JSON.stringify(preferences));
    return { ok: true, version: 1 };
  },
  verifyEmail: ok,
  resendVerification: ok,
};
}
