// The native overlay's utility namespace: the backend's utility commands and the opener.

import type { HostFunctions } from "../hostFunctions";
import type { UtilApi } from "../../types/api";
import type { Invoke } from "./shared";

export type NativeUtil = Pick<UtilApi, "openExternal" | "homeDir" | "localUsername" | "sshKeys" | "getAppVersion">;

export function nativeUtil(call: Invoke, host: HostFunctions): NativeUtil {
  return {
  openExternal: (url) => host.openUrl(url),
  homeDir: () => call("util_home_dir"),
  localUsername: () => call("util_local_username"),
  sshKeys: () => call("util_ssh_keys"),
  getAppVersion: () => call("util_app_version"),
};
}
