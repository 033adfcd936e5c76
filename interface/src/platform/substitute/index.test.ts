import { describe, expect, it, vi } from "vitest";
import {
  DEV_ACCOUNT_DATA_KEY,
  DEV_ACCOUNT_KEY,
  DEV_HOSTS_KEY,
  MOCK_SHELL_NOTICE,
  createBrowserApiMock,
  triggerMockUpdate,
  type MockEnvironment,
} from ".";

class MemoryStorage {
  items = new Map<string, string>();
  getItem(key: string) {
    return this.items.has(key) ? this.items.get(key)! : null;
  }
  setItem(key: string, value: string) {
    this.items.set(key, value);
  }
  removeItem(key: string) {
    this.items.delete(key);
  }
}

function setup(overrides: Partial<MockEnvironment> = {}) {
  const storage = new MemoryStorage();
  const env: MockEnvironment = {
    storage,
    clipboard: undefined,
    openWindow: vi.fn(),
    alert: vi.fn(),
    console: { log: vi.fn() },
    globals: {},
    ...overrides,
  };
  return { api: createBrowserApiMock(env), storage, env };
}

describe("local substitute: methods that stay live inside the native host", () => {
  it("answers the fixed stubs", async () => {
    const { api, env } = setup();
    expect(await api.util.readAgentsFile()).toBeNull();
    expect(await api.util.getLinterErrors("/x")).toEqual({ errors: "(browser mock: no linter)" });
    const fetchUrl = await api.util.fetchUrl({ url: "https://x" });
    expect(Object.keys(fetchUrl)).toEqual(["error"]);
    expect(fetchUrl.error).toMatch(/fetchUrl.*only available in the .*desktop app/);
    expect((await api.util.mcpCall({})).error).toMatch(/mcpCall.*only available in the .*desktop app/);
    expect(await api.util.getLogPath()).toBeNull();
    expect(await api.util.getLogs(800)).toEqual(["[mock] No logs in browser mode"]);
    expect(await api.ai.fetch({})).toEqual({ data: {} });
    expect(await api.ai.fetchStream()).toEqual({ ok: true });
    expect(api.terminal.setActive("s")).toBeUndefined();
    expect(api.log.error("x")).toBeUndefined();
    api.app.installUpdate();
    expect(env.console.log).toHaveBeenCalledWith("[Browser mock] installUpdate called");
    expect(env.alert).toHaveBeenCalledWith("Browser mock: quitAndInstall() triggered.");
  });

  it("passes the page clipboard through, answers without one, and passes refusals on", async () => {
    expect(await setup().api.clipboard.readText()).toBe("");
    expect(await setup().api.clipboard.writeText("x")).toBe(true);
    const written: string[] = [];
    const clipboard = { readText: async () => "copied", writeText: async (t: string) => void written.push(t) };
    const { api } = setup({ clipboard });
    expect(await api.clipboard.readText()).toBe("copied");
    expect(await api.clipboard.writeText("hello")).toBe(true);
    expect(written).toEqual(["hello"]);
    const refused = { readText: () => Promise.reject(new Error("denied")), writeText: () => Promise.reject(new Error("denied")) };
    await expect(setup({ clipboard: refused }).api.clipboard.readText()).rejects.toThrow("denied");
    await expect(setup({ clipboard: refused }).api.clipboard.writeText("x")).rejects.toThrow("denied");
  });
});

describe("local substitute outside the native host", () => {
  it("keeps hosts in storage, credentials and AI keys in memory only", async () => {
    const { api, storage } = setup();
    expect(await api.hosts.load()).toEqual([]);
    storage.setItem(DEV_HOSTS_KEY, "{not json");
    expect(await api.hosts.load()).toEqual([]);
    await api.hosts.save([{ id: "h1" } as never]);
    expect(await api.hosts.load()).toEqual([{ id: "h1" }]);
    expect(await api.creds.get("h1")).toEqual({});
    await api.creds.set("h1", { password: "secret" });
    expect(await api.creds.get("h1")).toEqual({ password: "secret" });
    expect(await api.aiKeys.get("openai")).toBeNull();
    expect(await api.aiKeys.set("openai", "sk")).toBe(true);
    expect(await api.aiKeys.get("openai")).toBe("sk");
    expect([...storage.items.keys()]).toEqual([DEV_HOSTS_KEY]);
  });

  it("delivers the shell notice once, right after the call, to the subscribers of that moment", async () => {
    const { api } = setup();
    const seen: string[] = [];
    api.ssh.onData("s1", (c) => seen.push(c));
    const answer = api.ssh.shell({ sessionId: "s1" });
    api.ssh.onData("s1", (c) => seen.push(`late:${c}`));
    expect(seen).toEqual([]);
    await Promise.resolve();
    expect(await answer).toEqual({ ok: true });
    expect(seen).toEqual([MOCK_SHELL_NOTICE, `late:${MOCK_SHELL_NOTICE}`]);
    expect(MOCK_SHELL_NOTICE.startsWith("\r\n\x1b[33m[Browser mock]\x1b[0m ")).toBe(true);
    expect(MOCK_SHELL_NOTICE.endsWith("\r\n\r\n")).toBe(true);
  });

  it("tells the session-ended callbacks of a disconnect; an unsubscribed one is not told", async () => {
    const { api } = setup();
    const ended: string[] = [];
    api.ssh.onClosed((id) => ended.push(id));
    const stopped = vi.fn();
    api.ssh.onClosed(stopped)();
    await api.ssh.disconnect("s1");
    expect(ended).toEqual(["s1"]);
    expect(stopped).not.toHaveBeenCalled();
  });

  it("keeps a pretend account and its preferences in storage", async () => {
    const { api, storage } = setup();
    expect(await api.account.status()).toMatchObject({ loggedIn: false, email: null, username: null });
    expect(await api.account.pull()).toEqual({ ok: true, preferences: {}, empty: true });
    expect(await api.account.register("e@x", "pw", "user")).toEqual({ ok: true, email: "e@x" });
    expect(JSON.parse(storage.getItem(DEV_ACCOUNT_KEY)!)).toEqual({ email: "e@x", username: "user" });
    expect(await api.account.status()).toMatchObject({ loggedIn: true, email: "e@x", username: "user" });
    expect(await api.account.login("f@x", "pw")).toEqual({ ok: true, email: "f@x" });
    expect(await api.account.status()).toMatchObject({ loggedIn: true, email: "f@x", username: null });
    expect(await api.account.push({ "tesmoro.x": "1" })).toEqual({ ok: true, version: 1 });
    expect(await api.account.pull()).toEqual({ ok: true, preferences: { "tesmoro.x": "1" } });
    expect(await api.account.changePassword("a", "b", {})).toEqual({ error: "Accounts are not available in browser preview" });
    expect(await api.account.logout()).toEqual({ ok: true });
    expect(await api.account.status()).toMatchObject({ loggedIn: false });

    storage.setItem(DEV_ACCOUNT_KEY, "{broken");
    storage.setItem(DEV_ACCOUNT_DATA_KEY, "{broken");
    await expect(api.account.status()).rejects.toThrow(SyntaxError);
    await expect(api.account.pull()).rejects.toThrow(SyntaxError);
  });

  it("answers sftp, plugins, util and the AI runtime with fixed values", async () => {
    const { api, env } = setup();
    expect(await api.sftp.list("s", "/")).toEqual({ files: [{ name: "browser-mock.txt", type: "-", size: 0 }] });
    expect(await api.sftp.readFile("s", "/f")).toEqual({ content: "// Browser mock file\n" });
    expect(await api.sftp.readFileBase64("s", "/f")).toEqual({ base64: "", size: 0 });
    expect(await api.sftp.delete("s", "/f", false)).toEqual({ ok: true });
    expect(await api.plugins.install("/p")).toEqual({ success: false, error: "not available in browser" });
    expect(await api.plugins.toggle("p", true)).toEqual({ success: true });
    expect(await api.plugins.execViaSftp({ sftpSessionId: "s", command: "ls" })).toEqual({ error: "not available in browser" });
    expect(api.plugins.getFilePath({})).toBe("");
    expect([await api.util.homeDir(), await api.util.localUsername(), await api.util.getAppVersion()]).toEqual([
      "/tmp",
      "devuser",
      "1.0.0-mock",
    ]);
    await api.util.openExternal("https://x.test/");
    expect(env.openWindow).toHaveBeenCalledWith("https://x.test/");
    const turn = await api.aiRuntime.startTurn({});
    expect(typeof turn.turnId).toBe("string");
    expect(await api.aiRuntime.getSnapshot()).toEqual({ conversation: null, turns: [] });
    expect(await api.ssh.exec({ sessionId: "s", command: "ls" })).toEqual({
      stdout: "",
      stderr: "Browser mock: no real SSH",
      code: 1,
    });
  });

  it("routes triggered update statuses to the subscribers alone", () => {
    const globals: MockEnvironment["globals"] = {};
    triggerMockUpdate(globals, "ready");
    expect(globals.__TESMORO_UPDATE_HANDLERS__).toBeUndefined();
    const { api } = setup({ globals });
    const seen: unknown[][] = [];
    const stop = api.app.onUpdateStatus((...args) => seen.push(args));
    triggerMockUpdate(globals, "available");
    stop();
    triggerMockUpdate(globals, "ready");
    expect(seen).toEqual([["available"]]);
  });
});
