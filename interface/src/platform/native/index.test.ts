import { describe, expect, it, vi } from "vitest";
import { createBrowserApiMock, type MockEnvironment } from "../substitute";
import { createNativeNamespaces, listenBridge, overlayGateway, patchNativeApi, type NativeNamespaces } from ".";
import { Channel } from "../channel";
import type { NativeInternals, Unlisten } from "../internals";
import { createHostFunctions } from "../hostFunctions";
import { createUpdateService } from "../../services/updateService";

// Internals that record every call as the backend would see it (after JSON serialisation) and let the test
// deliver channel messages and global events; listen() settles only when the test says so.
class RecordingInternals implements NativeInternals {
  calls: { cmd: string; payload: unknown }[] = [];
  channels: Channel<unknown>[] = [];
  handlers = new Map<string, Set<(payload: unknown) => void>>();
  pendingListens: (() => void)[] = [];
  acknowledged: [number, number][] = [];
  autoSettleListens = true;
  reply: unknown = null;

  invoke<T>(cmd: string, payload?: unknown): Promise<T> {
    this.calls.push({ cmd, payload: payload === undefined ? undefined : JSON.parse(JSON.stringify(payload)) });
    return Promise.resolve(this.reply as T);
  }
  createChannel<T>(): Channel<T> {
    const channel = new Channel<T>(this.channels.length + 1);
    this.channels.push(channel as Channel<unknown>);
    return channel;
  }
  closeChannel(): void {}
  acknowledge(channelId: number, units: number): void {
    this.acknowledged.push([channelId, units]);
  }
  listen<T>(event: string, handler: (payload: T) => void): Promise<Unlisten> {
    let set = this.handlers.get(event);
    if (!set) this.handlers.set(event, (set = new Set()));
    const h = handler as (payload: unknown) => void;
    set.add(h);
    const unlisten = () => {
      set.delete(h);
    };
    if (this.autoSettleListens) return Promise.resolve(unlisten);
    return new Promise((resolve) => this.pendingListens.push(() => resolve(unlisten)));
  }
  emit(event: string, payload: unknown) {
    for (const h of [...(this.handlers.get(event) ?? [])]) h(payload);
  }
  listenerCount(event: string) {
    return this.handlers.get(event)?.size ?? 0;
  }
}

function setup() {
  const internals = new RecordingInternals();
  const host = createHostFunctions(internals.invoke.bind(internals));
  const updates = createUpdateService({ host: () => host, confirm: () => false });
  const api = createNativeNamespaces(internals, host, updates);
  return { internals, api };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

type Row = [string, (api: NativeNamespaces) => unknown, string, unknown];

const conn = { sessionId: "s1", host: "h", port: 22, username: "u", authType: "password", extra: 1 };

// Every overlaid method: the command (or host function) it calls and the payload the backend receives.
const MAPPING: Row[] = [
  ["hosts.load", (a) => a.hosts.load(), "hosts_load", undefined],
  ["hosts.save", (a) => a.hosts.save([{ id: "1" } as never]), "hosts_save", { hosts: [{ id: "1" }] }],
  ["creds.get", (a) => a.creds.get("h1"), "creds_get", { id: "h1" }],
  ["creds.set", (a) => a.creds.set("h1", { password: "p" }), "creds_set", { id: "h1", cred: { password: "p" } }],
  ["ssh.connect", (a) => a.ssh.connect(conn), "ssh_connect", { args: conn }],
  ["ssh.disconnect", (a) => a.ssh.disconnect("s1"), "ssh_disconnect", { sessionId: "s1" }],
  ["ssh.exec", (a) => a.ssh.exec({ sessionId: "s1", command: "ls" }), "ssh_exec", { args: { sessionId: "s1", command: "ls" } }],
  [
    "ssh.execTool",
    (a) => a.ssh.execTool({ sessionId: "s1", command: "pwd", timeoutMs: 5000 }),
    "ssh_exec_tool",
    { args: { sessionId: "s1", command: "pwd", timeoutMs: 5000 } },
  ],
  ["ssh.sendInput", (a) => a.ssh.sendInput("s1", "ls\r"), "ssh_input", { args: { sessionId: "s1", data: "ls\r" } }],
  [
    "ssh.resize",
    (a) => a.ssh.resize("s1", 80, 24, 640, 480),
    "ssh_resize",
    { args: { sessionId: "s1", cols: 80, rows: 24, width: 640, height: 480 } },
  ],
  ["ssh.resize without pixels", (a) => a.ssh.resize("s1", 80, 24), "ssh_resize", { args: { sessionId: "s1", cols: 80, rows: 24 } }],
  ["ssh.getCwd", (a) => a.ssh.getCwd("s1"), "ssh_get_cwd", { sessionId: "s1" }],
  ["ssh.disposeShell", (a) => a.ssh.disposeShell("s1"), "ssh_dispose_shell", { sessionId: "s1" }],
  ["sftp.connect", (a) => a.sftp.connect(conn), "sftp_connect", { args: conn }],
  ["sftp.disconnect", (a) => a.sftp.disconnect("s1"), "sftp_disconnect", { sessionId: "s1" }],
  ["sftp.attachToSsh", (a) => a.sftp.attachToSsh("s1"), "sftp_attach", { sessionId: "s1" }],
  ["sftp.detachFromSsh", (a) => a.sftp.detachFromSsh("s1"), "sftp_detach", { sessionId: "s1" }],
  ["sftp.list", (a) => a.sftp.list("s1", "/r"), "sftp_list", { args: { sessionId: "s1", remotePath: "/r" } }],
  [
    "sftp.upload",
    (a) => a.sftp.upload("s1", "/l", "/r", "t1"),
    "sftp_upload",
    { args: { sessionId: "s1", localPath: "/l", remotePath: "/r", transferId: "t1" } },
  ],
  [
    "sftp.upload without transfer id",
    (a) => a.sftp.upload("s1", "/l", "/r"),
    "sftp_upload",
    { args: { sessionId: "s1", localPath: "/l", remotePath: "/r" } },
  ],
  [
    "sftp.download",
    (a) => a.sftp.download("s1", "/r", "/l", "t2"),
    "sftp_download",
    { args: { sessionId: "s1", remotePath: "/r", localPath: "/l", transferId: "t2" } },
  ],
  ["sftp.readFile", (a) => a.sftp.readFile("s1", "/r"), "sftp_read_file", { args: { sessionId: "s1", remotePath: "/r" } }],
  [
    "sftp.readFileBase64",
    (a) => a.sftp.readFileBase64("s1", "/r"),
    "sftp_read_file_base64",
    { args: { sessionId: "s1", remotePath: "/r" } },
  ],
  [
    "sftp.writeFileBase64",
    (a) => a.sftp.writeFileBase64("s1", "/r", "AA=="),
    "sftp_write_file_base64",
    { args: { sessionId: "s1", remotePath: "/r", base64: "AA==" } },
  ],
  ["sftp.mkdir", (a) => a.sftp.mkdir("s1", "/d"), "sftp_mkdir", { args: { sessionId: "s1", remotePath: "/d" } }],
  ["sftp.createFile", (a) => a.sftp.createFile("s1", "/f"), "sftp_create_file", { args: { sessionId: "s1", remotePath: "/f" } }],
  [
    "sftp.move",
    (a) => a.sftp.move("s1", "/a", "/b"),
    "sftp_move",
    { args: { sessionId: "s1", sourcePath: "/a", destinationPath: "/b" } },
  ],
  [
    "sftp.writeFile",
    (a) => a.sftp.writeFile("s1", "/f", "text"),
    "sftp_write_file",
    { args: { sessionId: "s1", remotePath: "/f", content: "text" } },
  ],
  [
    "sftp.delete",
    (a) => a.sftp.delete("s1", "/d", true),
    "sftp_delete",
    { args: { sessionId: "s1", remotePath: "/d", isDir: true } },
  ],
  ["account.status", (a) => a.account.status(), "account_status", undefined],
  [
    "account.setApiBaseUrl",
    (a) => a.account.setApiBaseUrl("https://x"),
    "account_set_api_base_url",
    { args: { url: "https://x" } },
  ],
  [
    "account.register",
    (a) => a.account.register("e@x", "pw", "user"),
    "account_register",
    { args: { email: "e@x", password: "pw", username: "user" } },
  ],
  ["account.login", (a) => a.account.login("user", "pw"), "account_login", { args: { email: "user", password: "pw" } }],
  ["account.logout", (a) => a.account.logout(), "account_logout", undefined],
  [
    "account.changePassword",
    (a) => a.account.changePassword("old", "new", { k: "v" }),
    "account_change_password",
    { args: { currentPassword: "old", newPassword: "new", preferences: { k: "v" } } },
  ],
  ["account.deleteAccount", (a) => a.account.deleteAccount("pw"), "account_delete_account", { args: { password: "pw" } }],
  ["account.wsUrl", (a) => a.account.wsUrl(), "account_ws_url", undefined],
  ["account.pull", (a) => a.account.pull(), "account_pull", undefined],
  ["account.push", (a) => a.account.push({ k: "v" }), "account_push", { args: { preferences: { k: "v" } } }],
  ["account.verifyEmail", (a) => a.account.verifyEmail("123456"), "account_verify_email", { args: { code: "123456" } }],
  ["account.resendVerification", (a) => a.account.resendVerification(), "account_resend_verification", undefined],
  ["aiKeys.get", (a) => a.aiKeys.get("openai"), "ai_keys_get", { provider: "openai" }],
  ["aiKeys.set", (a) => a.aiKeys.set("openai", "k"), "ai_keys_set", { provider: "openai", key: "k" }],
  ["plugins.list", (a) => a.plugins.list(), "plugins_list", undefined],
  ["plugins.install", (a) => a.plugins.install("/p.tmplugin"), "plugins_install", { filePath: "/p.tmplugin" }],
  [
    "plugins.installFromBuffer",
    (a) => a.plugins.installFromBuffer(new TextEncoder().encode("hello"), "p.tmplugin"),
    "plugins_install_from_buffer",
    { args: { dataB64: "aGVsbG8=", fileName: "p.tmplugin" } },
  ],
  [
    "plugins.installFromBuffer without name",
    (a) => a.plugins.installFromBuffer(new Uint8Array([255]).buffer),
    "plugins_install_from_buffer",
    { args: { dataB64: "/w==" } },
  ],
  ["plugins.uninstall", (a) => a.plugins.uninstall("p"), "plugins_uninstall", { pluginId: "p" }],
  ["plugins.toggle", (a) => a.plugins.toggle("p", false), "plugins_toggle", { pluginId: "p", enabled: false }],
  ["plugins.readCode", (a) => a.plugins.readCode("p"), "plugins_read_code", { pluginId: "p" }],
  [
    "plugins.execViaSftp",
    (a) => a.plugins.execViaSftp({ sftpSessionId: "s1", command: "ls", timeoutMs: 100 }),
    "plugins_exec_via_sftp",
    { args: { sftpSessionId: "s1", command: "ls", timeoutMs: 100 } },
  ],
  ["util.homeDir", (a) => a.util.homeDir(), "util_home_dir", undefined],
  ["util.localUsername", (a) => a.util.localUsername(), "util_local_username", undefined],
  ["util.sshKeys", (a) => a.util.sshKeys(), "util_ssh_keys", undefined],
  ["util.getAppVersion", (a) => a.util.getAppVersion(), "util_app_version", undefined],
  ["util.openExternal", (a) => a.util.openExternal("https://x.test/"), "plugin:opener|open_url", { url: "https://x.test/" }],
  ["window.minimize", (a) => a.window.minimize(), "plugin:window|minimize", {}],
  ["window.toggleMaximize", (a) => a.window.toggleMaximize(), "plugin:window|toggle_maximize", {}],
  ["window.close", (a) => a.window.close(), "plugin:window|close", {}],
  ["app.checkForUpdates", (a) => a.app.checkForUpdates(), "plugin:updater|check", {}],
  ["_ping", (a) => a._ping(), "ping", undefined],
];

describe("native overlay", () => {
  it.each(MAPPING)("%s calls its command with its payload", (_name, run, cmd, payload) => {
    const { internals, api } = setup();
    void run(api);
    expect(internals.calls).toEqual([{ cmd, payload }]);
  });

  it("answers the backend's reply unchanged and calls nothing for getFilePath", async () => {
    const { internals, api } = setup();
    internals.reply = { error: "SFTP not connected" };
    await expect(api.sftp.list("s", "/")).resolves.toEqual({ error: "SFTP not connected" });
    expect(api.plugins.getFilePath({ name: "x" })).toBe("");
    expect(internals.calls).toHaveLength(1);
  });

  it("fans a shell's channel out to the session's subscribers in order, until removeListeners", () => {
    const { internals, api } = setup();
    const seen: string[] = [];
    const unsubscribeA = api.ssh.onData("s1", (c) => seen.push(`a:${c}`));
    api.ssh.listenData("s1", (c) => seen.push(`b:${c}`));
    api.ssh.onData("s2", (c) => seen.push(`other:${c}`));
    void api.ssh.shell({ sessionId: "s1", cols: 80 });
    expect(internals.calls).toEqual([{ cmd: "ssh_shell", payload: { args: { sessionId: "s1", cols: 80 }, onData: "__CHANNEL__:1" } }]);
    const channel = internals.channels[0];
    channel.onmessage("one");
    unsubscribeA();
    channel.onmessage("two");
    expect(seen).toEqual(["a:one", "b:one", "b:two"]);

    api.ssh.removeListeners("s1");
    channel.onmessage("dropped");
    unsubscribeA();
    api.ssh.onData("s1", (c) => seen.push(`new:${c}`));
    channel.onmessage("three");
    expect(seen).toEqual(["a:one", "b:one", "b:two", "new:three"]);
  });

  it("keeps feeding the session from an earlier shell's channel; a throwing callback stops no other", () => {
    const { internals, api } = setup();
    const seen: string[] = [];
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    void api.ssh.shell({ sessionId: "s1" });
    void api.ssh.shell({ sessionId: "s1" });
    api.ssh.onData("s1", () => {
      throw new Error("boom");
    });
    api.ssh.onData("s1", (c) => seen.push(c));
    internals.channels[0].onmessage("x");
    expect(seen).toEqual(["x"]);
    expect(error).toHaveBeenCalledTimes(1);
    expect(internals.channels).toHaveLength(2);
    error.mockRestore();
  });

  it("acknowledges a message's units once every subscriber has consumed it, at once without subscribers", async () => {
    const { internals, api } = setup();
    void api.ssh.shell({ sessionId: "s1" });
    const channel = internals.channels[0];
    channel.onmessage("nobody \u{1F600}");  // the emoji counts two units, as the page's string length does
    expect(internals.acknowledged).toEqual([[1, 9]]);

    let drawn!: () => void;
    let failed!: (e: Error) => void;
    api.ssh.onData("s1", () => new Promise<void>((resolve) => (drawn = resolve)));
    api.ssh.onData("s1", () => new Promise<void>((_, reject) => (failed = reject)));
    api.ssh.onData("s1", () => undefined);
    channel.onmessage("abc");
    await flush();
    expect(internals.acknowledged).toHaveLength(1);
    drawn();
    await flush();
    expect(internals.acknowledged).toHaveLength(1);
    failed(new Error("terminal disposed"));  // a rejected write still gives the credit back
    await flush();
    expect(internals.acknowledged).toEqual([[1, 9], [1, 3]]);
  });

  it("wires the global events to their subscribers", async () => {
    const { internals, api } = setup();
    const closed: string[] = [];
    const progress: unknown[] = [];
    const never = vi.fn();
    api.ssh.onShellClosed("a", () => closed.push("a"));
    const stopProgress = api.sftp.onProgress((p) => progress.push(p));
    const stops = [api.ssh.onClosed(never), api.sftp.onClosed(never), api.app.onShortcut(never)];
    await flush();
    internals.emit("ssh:shellClosed", "b");
    internals.emit("ssh:shellClosed", "a");
    const p = { sessionId: "s", transferId: "t", name: "f", transferred: 1, total: 2, done: false };
    internals.emit("sftp:progress", p);
    stopProgress();
    internals.emit("sftp:progress", { ...p, done: true });
    expect(closed).toEqual(["a"]);
    expect(progress).toEqual([p]);
    for (const stop of stops) stop();
    expect(["ssh:closed", "sftp:closed", "shortcut"].map((e) => internals.listenerCount(e))).toEqual([0, 0, 0]);
    expect(never).not.toHaveBeenCalled();
  });

  it("listenBridge: an unsubscribe made before the listen is set up stops it once it is", async () => {
    const internals = new RecordingInternals();
    internals.autoSettleListens = false;
    const handler = vi.fn();
    const stop = listenBridge(internals, "ssh:shellClosed", handler);
    stop();
    internals.emit("ssh:shellClosed", "early");
    internals.pendingListens.forEach((settle) => settle());
    await flush();
    internals.emit("ssh:shellClosed", "late");
    expect(handler).not.toHaveBeenCalled();
    expect(internals.listenerCount("ssh:shellClosed")).toBe(0);
  });

  it("overlays the backend's namespaces and leaves the substitute's live methods in place", async () => {
    const mock = createBrowserApiMock({
      storage: new Map() as never,
      clipboard: undefined,
      openWindow: () => {},
      alert: () => {},
      console: { log: () => {} },
      globals: {},
    } as unknown as MockEnvironment);
    const liveFetchUrl = mock.util.fetchUrl;
    const liveInstallUpdate = mock.app.installUpdate;
    const { internals, api } = setup();
    overlayGateway(mock, api);
    expect(mock.ssh).toBe(api.ssh);
    expect(mock.util.homeDir).toBe(api.util.homeDir);
    expect(mock.util.fetchUrl).toBe(liveFetchUrl);
    expect(mock.app.installUpdate).toBe(liveInstallUpdate);
    expect(await mock.util.getLogs(800)).toEqual(["[mock] No logs in browser mode"]);
    expect(await mock.util.fetchUrl({ url: "https://x" })).toEqual({ error: expect.stringContaining("fetchUrl") });
    expect(internals.calls).toEqual([]);
  });

  it("patchNativeApi is false outside the native host", () => {
    expect(patchNativeApi(createUpdateService({ host: () => null, confirm: () => false }))).toBe(false);
  });
});
