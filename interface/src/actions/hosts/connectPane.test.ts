import { beforeEach, describe, expect, it } from "vitest";
import { installFakeGateway } from "../../testing/fakeGateway";
import { useAppStore } from "../../store/useAppStore";
import type { Host } from "../../types/host";
import { connectPaneToHost, disconnectPaneSession, MISSING_USERNAME, SSH_CONNECTION_FAILED } from "./connectPane";

const initial = useAppStore.getState();
const s = () => useAppStore.getState();
const host: Host = { id: "h1", name: "Box", hostname: "127.0.0.2", port: 0, username: "deploy", authType: "key", defaultPath: " /var/www " };

function deferred<T>() {
  let resolve!: (v: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

beforeEach(() => {
  useAppStore.setState(initial, true);
  s().setHosts([host]);
});

describe("connecting a pane", () => {
  it("sends the host with port 22 for 0, the stored secrets and the keep-alive, and ends connected", async () => {
    const gw = installFakeGateway({ "creds.get": async () => ({ passphrase: "pp" }), "ssh.connect": async () => ({ ok: true }) });
    const pane = s().addTab()!;
    await connectPaneToHost(pane, host, s().setPane);
    const connect = gw.calls.find((c) => c[0] === "ssh.connect")![1] as Record<string, unknown>;
    expect(connect).toEqual({
      sessionId: s().panes[pane].sessionId,
      host: "127.0.0.2",
      port: 22,
      username: "deploy",
      authType: "key",
      passphrase: "pp",
      keepaliveInterval: 10,
      agentForwarding: false,
    });
    expect(s().panes[pane]).toMatchObject({ status: "connected", workspacePath: "/var/www" });
  });

  it("refuses a remote host without a user name before any call", async () => {
    const gw = installFakeGateway();
    const pane = s().addTab()!;
    await connectPaneToHost(pane, { ...host, username: "  " }, s().setPane);
    expect(s().panes[pane]).toMatchObject({ status: "error", errorMsg: MISSING_USERNAME, sessionId: null });
    expect(gw.calls).toEqual([]);
  });

  it.each([
    ["a failure reply", async () => ({ error: "Failed to connect: Connection refused" }), "Failed to connect: Connection refused"],
    ["a plain-text rejection", () => Promise.reject("invalid args `args` for command `ssh_connect`: port"), SSH_CONNECTION_FAILED],
  ])("%s leaves the pane in error without a session, ready for another attempt", async (_name, connect, text) => {
    installFakeGateway({ "creds.get": async () => ({}), "ssh.connect": connect });
    const pane = s().addTab()!;
    await connectPaneToHost(pane, host, s().setPane);
    expect(s().panes[pane]).toMatchObject({ status: "error", errorMsg: text, sessionId: null });
  });

  it("a connect that finishes after its pane closed disconnects its session and touches nothing", async () => {
    const reply = deferred<unknown>();
    const sent = deferred<void>();
    const gw = installFakeGateway({
      "creds.get": async () => ({}),
      "ssh.connect": () => {
        sent.resolve();
        return reply.promise;
      },
    });
    const pane = s().addTab()!;
    const attempt = connectPaneToHost(pane, host, s().setPane);
    await sent.promise;
    const sessionId = s().panes[pane].sessionId;
    s().removePane(pane);
    reply.resolve({ ok: true });
    await attempt;
    expect(gw.calls.filter((c) => c[0].startsWith("ssh.") && c[0] !== "ssh.connect")).toEqual([
      ["ssh.removeListeners", sessionId],
      ["ssh.disconnect", sessionId],
    ]);
    expect(s().panes[pane]).toBeUndefined();
  });

  it("a second connect while the first runs does nothing", async () => {
    const reply = deferred<unknown>();
    const gw = installFakeGateway({ "creds.get": async () => ({}), "ssh.connect": () => reply.promise });
    const pane = s().addTab()!;
    const first = connectPaneToHost(pane, host, s().setPane);
    await connectPaneToHost(pane, host, s().setPane);
    reply.resolve({ ok: true });
    await first;
    expect(gw.names().filter((n) => n === "ssh.connect")).toHaveLength(1);
  });
});

describe("disconnecting a pane", () => {
  it("keeps an SFTP session another file pane still uses, and sets the pane idle even when the call fails", async () => {
    const gw = installFakeGateway({ "sftp.disconnect": () => Promise.reject("SFTP not connected") });
    const [a, b] = [s().addTab()!, s().addTab()!];
    s().setPane(a, { kind: "editor", sessionId: "shared", status: "connected" });
    s().setPane(b, { kind: "editor", sessionId: "shared", status: "connected" });
    await disconnectPaneSession(a, s().panes[a], s().setPane);
    expect(gw.calls).toEqual([]);
    s().removePane(a);
    await disconnectPaneSession(b, s().panes[b], s().setPane);
    expect(gw.calls).toEqual([["sftp.disconnect", "shared"]]);
    expect(s().panes[b]).toMatchObject({ status: "idle", sessionId: null });
  });
});
