import { beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeWindow, type FakeWindow } from "../../testing/fakeWindow";
import { ACCOUNT_OWNER_KEY, PREF_CHANGED_EVENT } from "../../lib/account/syncedKeys";
import { applyPreferenceMap, logout, pull, push } from "./accountApi";
import { installPrefChangeTracking } from "./prefChangeTracking";

let win: FakeWindow;
let changed: string[];
const account = { pull: vi.fn(), push: vi.fn(), status: vi.fn(), logout: vi.fn() };

beforeEach(() => {
  win = installFakeWindow();
  win.api = { account };
  for (const fn of Object.values(account)) fn.mockReset();
  changed = [];
  win.addEventListener(PREF_CHANGED_EVENT, (e) => changed.push((e as CustomEvent<{ key: string }>).detail.key));
});

describe("preference change tracking", () => {
  it("announces synced keys once per write, even when installed twice, and nothing for other keys", () => {
    installPrefChangeTracking();
    installPrefChangeTracking();
    win.localStorage.setItem("tesmoro.aiChatMode", "agent");
    win.localStorage.setItem("tesmoro.v2.browserDefaultUrl", "https://example.org");
    win.localStorage.removeItem("tesmoro.v2.terminalPrefs");
    expect(changed).toEqual(["tesmoro.aiChatMode", "tesmoro.v2.terminalPrefs"]);
    expect(win.localStorage.getItem("tesmoro.aiChatMode")).toBe("agent");
  });
});

describe("applyPreferenceMap", () => {
  it("writes only texts of synced keys and says whether anything changed", () => {
    installPrefChangeTracking();
    win.localStorage.setItem("tesmoro.aiPanelWidth", "320");
    changed = [];
    expect(applyPreferenceMap({ "tesmoro.aiPanelWidth": 400, "tesmoro.other": "x" })).toBe(false);
    expect(win.localStorage.getItem("tesmoro.aiPanelWidth")).toBe("320");
    expect(applyPreferenceMap({ "tesmoro.aiPanelWidth": "320", "tesmoro.aiChatMode": "ask" })).toBe(true);
    expect(changed).toEqual(["tesmoro.aiChatMode"]);
    expect(applyPreferenceMap(null)).toBe(false);
    expect(applyPreferenceMap(["x"])).toBe(false);
  });
});

describe("push and pull", () => {
  it("leaves an empty saved-workspace list out of the upload", async () => {
    win.localStorage.setItem("tesmoro.savedWorkspaces.v1", "[]");
    win.localStorage.setItem("tesmoro.v2.terminalPrefs", '{"fontSize":15}');
    account.push.mockResolvedValue({ ok: true, version: 3 });
    expect(await push()).toEqual({ ok: true });
    expect(account.push).toHaveBeenCalledWith({ "tesmoro.v2.terminalPrefs": '{"fontSize":15}' });
    account.push.mockResolvedValue({ error: "session expired", loggedOut: true });
    expect(await push()).toEqual({ ok: false, error: "session expired", loggedOut: true });
  });

  it("wipes another account's data before applying, adopts unstamped data, and keeps the stamp without a status", async () => {
    const local = {
      [ACCOUNT_OWNER_KEY]: "x@example.org",
      "tesmoro.aiHistory.v1": "[1]",
      "tesmoro.v2.terminalPrefs": "{}",
      "tesmoro.v2.browserDefaultUrl": "https://example.org",
    };
    for (const [k, v] of Object.entries(local)) win.localStorage.setItem(k, v);
    account.pull.mockResolvedValue({ ok: true, preferences: { "tesmoro.aiChatMode": "ask" } });
    account.status.mockResolvedValue({ loggedIn: true, email: "y@example.org" });
    expect(await pull()).toEqual({ ok: true, changed: true });
    expect(win.localStorage.getItem(ACCOUNT_OWNER_KEY)).toBe("y@example.org");
    expect(win.localStorage.getItem("tesmoro.aiHistory.v1")).toBeNull();
    expect(win.localStorage.getItem("tesmoro.v2.terminalPrefs")).toBeNull();
    expect(win.localStorage.getItem("tesmoro.aiChatMode")).toBe("ask");
    expect(win.localStorage.getItem("tesmoro.v2.browserDefaultUrl")).toBe("https://example.org");

    // The same account again with nothing new: no change. A status that fails leaves the stamp alone.
    expect(await pull()).toEqual({ ok: true, changed: false });
    account.status.mockRejectedValue("Command account_status not found");
    win.localStorage.setItem("tesmoro.aiHistory.v1", "[2]");
    expect(await pull()).toEqual({ ok: true, changed: false });
    expect(win.localStorage.getItem("tesmoro.aiHistory.v1")).toBe("[2]");

    win.localStorage.removeItem(ACCOUNT_OWNER_KEY);
    account.status.mockResolvedValue({ loggedIn: true, email: "z@example.org" });
    expect(await pull()).toEqual({ ok: true, changed: false });
    expect(win.localStorage.getItem("tesmoro.aiHistory.v1")).toBe("[2]");
    expect(win.localStorage.getItem(ACCOUNT_OWNER_KEY)).toBe("z@example.org");

    account.pull.mockResolvedValue({ error: "pull failed (500)" });
    expect(await pull()).toEqual({ ok: false, error: "pull failed (500)" });
  });

  it("wipes the account's keys only after the logout command answered", async () => {
    win.localStorage.setItem("tesmoro.aiChatMode", "ask");
    account.logout.mockRejectedValue("offline");
    await expect(logout()).rejects.toBe("offline");
    expect(win.localStorage.getItem("tesmoro.aiChatMode")).toBe("ask");
    account.logout.mockResolvedValue({ ok: true });
    expect(await logout()).toEqual({ ok: true });
    expect(win.localStorage.getItem("tesmoro.aiChatMode")).toBeNull();
  });
});
