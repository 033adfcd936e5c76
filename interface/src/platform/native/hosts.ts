// The native overlay's saved-host and credential namespaces: the hosts file and the secret store.

import type { CredsApi, HostsApi } from "../../types/api";
import type { Invoke } from "./shared";

export function nativeHosts(call: Invoke): HostsApi {
  return {
  load: () => call("hosts_load"),
  save: (hosts) => call("hosts_save", { hosts }),
};
}

export function nativeCreds(call: Invoke): CredsApi {
  return {
  get: (id) => call("creds_get", { id }),
  set: (id, cred) => call("creds_set", { id, cred }),
};
}
