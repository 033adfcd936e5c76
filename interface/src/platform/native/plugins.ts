// The native overlay's plugin namespace.

import { arrayBufferToBase64 } from "../../lib/base64";
import type { PluginsApi } from "../../types/api";
import { defined, type Invoke } from "./shared";

export function nativePlugins(call: Invoke): PluginsApi {
  return {
  list: () => call("plugins_list"),
  install: (filePath) => call("plugins_install", { filePath }),
  installFromBuffer: (data, fileName) =>
    call("plugins_install_from_buffer", { args: defined({ dataB64: arrayBufferToBase64(data), fileName }) }),
  uninstall: (pluginId) => call("plugins_uninstall", { pluginId }),
  toggle: (pluginId, enabled) => call("plugins_toggle", { pluginId, enabled }),
  readCode: (pluginId) => call("plugins_read_code", { pluginId }),
  getFilePath: () => "",
  execViaSftp: (opts) => call("plugins_exec_via_sftp", { args: opts }),
};
}
