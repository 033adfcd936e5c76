// The substitute's plugin namespace: no plugins outside the desktop app.

import type { PluginsApi } from "../../types/api";
import { PLUGINS_UNAVAILABLE } from "./environment";

export function substitutePlugins(): PluginsApi {
  return {
  async list() {
    return [];
  },
  async install() {
    return { success: false, error: PLUGINS_UNAVAILABLE };
  },
  async installFromBuffer() {
    return { success: false, error: PLUGINS_UNAVAILABLE };
  },
  async uninstall() {
    return { success: false, error: PLUGINS_UNAVAILABLE };
  },
  async toggle() {
    return { success: true };
  },
  async readCode() {
    return null;
  },
  getFilePath() {
    return "";
  },
  async execViaSftp() {
    return { error: PLUGINS_UNAVAILABLE };
  },
};
}
