import { beforeEach, describe, expect, it } from "vitest";
import { installFakeGateway } from "../../testing/fakeGateway";
import { useAppStore } from "../../store/useAppStore";
import { uiFeedbackStore } from "../../store/useUiFeedback";
import { LOCALHOST_HOST_ID, type Host } from "../../types/host";
import { HOSTS_NOT_LOADED, loadHostsAtStartup, mergeLocalhostIntoHosts, saveHosts } from "./hostList";

const initial = useAppStore.getState();
const remote = (hostname: string, extra: Partial<Host> = {}): Host => ({
  id: `h-${hostname}`, name: hostname, hostname, port: 22, username: "u", authType: "key", ...extra,
});
const toasts = () => uiFeedbackStore.getState().toasts.map((t) => [t.tone, t.message]);

beforeEach(() => {
  useAppStore.setState(initial, true);
  uiFeedbackStore.setState({ toasts: [], confirms: [] });
});

describe("merging the built-in local host", () => {
  it.each([
    ["a host named LocalHost in mixed case counts as local", [remote("LocalHost")], false],
    ["127.0.0.1 counts as local", [remote("127.0.0.1")], false],
    ["127.0.0.1 after a blank does not", [remote(" 127.0.0.1")], true],
    ["the built-in id counts whatever its hostname", [remote("x", { id: LOCALHOST_HOST_ID })], false],
    ["an empty list gets it", [], true],
  ])("%s", (_name, hosts, changed) => {
    const merged = mergeLocalhostIntoHosts(hosts);
    expect(merged.changed).toBe(changed);
    if (changed) expect(merged.hosts.map((h) => h.id)).toEqual([LOCALHOST_HOST_ID, ...hosts.map((h) => h.id)]);
    else expect(merged.hosts).toBe(hosts);
  });
});

describe("the start-up load", () => {
  it("an empty list becomes the built-in host with the local user name, saved once", async () => {
    const gw = installFakeGateway({ "hosts.load": async () => [], "util.localUsername": async () => " alice \n" });
    await loadHostsAtStartup();
    const expected = [{ id: LOCALHOST_HOST_ID, name: "Localhost", hostname: "127.0.0.1", port: 22, username: "alice", authType: "local" }];
    expect(useAppStore.getState().hosts).toEqual(expected);
    expect(gw.calls.filter((c) => c[0] === "hosts.save")).toEqual([["hosts.save", expected]]);
  });

  it("a built-in host with a user name, or a local-looking host, is left alone and not saved", async () => {
    for (const stored of [
      [{ id: LOCALHOST_HOST_ID, name: "Localhost", hostname: "127.0.0.1", port: 22, username: "bob", authType: "local" }],
      [remote("localhost", { username: "  " })],
    ]) {
      const gw = installFakeGateway({ "hosts.load": async () => stored, "util.localUsername": async () => "alice" });
      await loadHostsAtStartup();
      expect(useAppStore.getState().hosts).toEqual(stored);
      expect(gw.names()).not.toContain("hosts.save");
    }
  });

  it("a blank built-in user name is filled and saved; an empty local name saves only what the merge added", async () => {
    let gw = installFakeGateway({
      "hosts.load": async () => [{ id: LOCALHOST_HOST_ID, name: "L", hostname: "127.0.0.1", port: 22, username: "  ", authType: "local" }],
      "util.localUsername": async () => "alice",
    });
    await loadHostsAtStartup();
    expect(useAppStore.getState().hosts[0].username).toBe("alice");
    expect(gw.names()).toContain("hosts.save");
    gw = installFakeGateway({ "hosts.load": async () => [remote("example.org")], "util.localUsername": async () => "" });
    await loadHostsAtStartup();
    expect(useAppStore.getState().hosts.map((h) => [h.id, h.username])).toEqual([[LOCALHOST_HOST_ID, ""], ["h-example.org", "u"]]);
    expect(gw.names()).toContain("hosts.save");
  });

  it.each([
    ["a rejected load", () => Promise.reject("invalid hosts.json: expected value at line 1"), "Could not load the saved hosts: invalid hosts.json: expected value at line 1"],
    ["a reply that is not a list", async () => ({}), "Could not load the saved hosts: hosts.json does not hold a list."],
  ])("%s leaves the list not loaded, says so, and refuses every save", async (_name, load, message) => {
    const gw = installFakeGateway({ "hosts.load": load, "util.localUsername": async () => "alice" });
    await loadHostsAtStartup();
    expect(useAppStore.getState()).toMatchObject({ hosts: [], hostsLoaded: false });
    expect(toasts()).toEqual([["error", message]]);
    await expect(saveHosts([remote("x")])).rejects.toThrow(HOSTS_NOT_LOADED);
    expect(gw.names()).not.toContain("hosts.save");
  });
});
