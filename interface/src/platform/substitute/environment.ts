// What the substitute needs of the page, the texts it answers with, and its small helpers.

import type { UpdateStatusListener, Unsubscribe } from "../../types/api";

export const DEV_HOSTS_KEY = "tesmoro-v2-dev-hosts";
export const DEV_ACCOUNT_KEY = "tesmoro-v2-dev-account";
export const DEV_ACCOUNT_DATA_KEY = "tesmoro-v2-dev-account-data";

// The account service address the pretend account reports.
export const MOCK_API_BASE_URL = "http://127.0.0.1:8787";

export const FETCH_URL_UNAVAILABLE = "fetchUrl is only available in the Tesmoro desktop app";
export const MCP_CALL_UNAVAILABLE = "mcpCall is only available in the Tesmoro desktop app";
export const PLUGINS_UNAVAILABLE = "not available in browser";

// The notice a pretend shell prints: CR LF, the tag in yellow, the sentence, two line breaks.
export const MOCK_SHELL_NOTICE =
  "\r\n\x1b[33m[Browser mock]\x1b[0m There is no real SSH in the browser; live sessions need the Tesmoro desktop app.\r\n\r\n";

export interface PageClipboard {
  readText(): Promise<string>;
  writeText(text: string): Promise<void>;
}

// What the substitute needs of the page; tests hand in their own.
export interface MockEnvironment {
  storage: Pick<Storage, "getItem" | "setItem" | "removeItem">;
  clipboard: PageClipboard | undefined;
  openWindow(url: string): void;
  alert(message: string): void;
  console: Pick<Console, "log">;
  // Where the update-status globals live (the window in the page).
  globals: {
    __TESMORO_UPDATE_HANDLERS__?: Set<UpdateStatusListener>;
  };
}

export const noop: Unsubscribe = () => {};

export function readJson<T>(storage: MockEnvironment["storage"], key: string): T | null {
  const raw = storage.getItem(key);
  return raw === null ? null : (JSON.parse(raw) as T);
}

