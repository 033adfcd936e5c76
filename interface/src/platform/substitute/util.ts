// The substitute's utility namespace: fixed answers, and the page's own window for links.

import type { UtilApi } from "../../types/api";
import { FETCH_URL_UNAVAILABLE, MCP_CALL_UNAVAILABLE, type MockEnvironment } from "./environment";

export function substituteUtil(env: MockEnvironment): UtilApi {
  return {
  async openExternal(url) {
    env.openWindow(url);
  },
  async homeDir() {
    return "/tmp";
  },
  async localUsername() {
    return "devuser";
  },
  async sshKeys() {
    return [];
  },
  async getAppVersion() {
    return "1.0.0-mock";
  },
  async readAgentsFile() {
    return null;
  },
  async getLinterErrors() {
    return { errors: "(browser mock: no linter)" };
  },
  async fetchUrl() {
    return { error: FETCH_URL_UNAVAILABLE };
  },
  async mcpCall() {
    return { error: MCP_CALL_UNAVAILABLE };
  },
  async getLogPath() {
    return null;
  },
  async getLogs() {
    return ["[mock] No logs in browser mode"];
  },
};
}
