// The substitute's host list, credentials and AI keys: the host list in page storage, secrets in memory.

import type { AiKeysApi, CredsApi, Host, HostCredentials, HostsApi } from "../../types/api";
import { DEV_HOSTS_KEY, readJson, type MockEnvironment } from "./environment";

export function substituteHosts(storage: MockEnvironment["storage"]): HostsApi {
  return {
  async load() {
    try {
      const hosts = readJson<Host[]>(storage, DEV_HOSTS_KEY);
      return Array.isArray(hosts) ? hosts : [];
    } catch {
      return [];
    }
  },
  async save(hosts) {
    storage.setItem(DEV_HOSTS_KEY, JSON.stringify(hosts));
  },
};
}

export function substituteCreds(): CredsApi {
  const credentials = new Map<string, HostCredentials>();
  return {
  async get(id) {
    return credentials.get(id) ?? {};
  },
  async set(id, cred) {
    credentials.set(id, cred);
  },
};
}

export function substituteAiKeys(): AiKeysApi {
  const aiKeys = new Map<string, string>();
  return {
  async get(provider) {
    return aiKeys.get(provider) ?? null;
  },
  async set(provider, key) {
    aiKeys.set(provider, key);
    return true;
  },
};
}
