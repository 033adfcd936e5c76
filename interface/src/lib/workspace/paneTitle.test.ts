import { describe, expect, it } from "vitest";
import { LOCALHOST_HOST_ID, type Host } from "../../types/host";
import type { PaneRuntime } from "../../types/workspace";
import { paneDisplayTitle, paneMetaLine } from "./paneTitle";

const pane = (extra: Partial<PaneRuntime>): PaneRuntime => ({ hostId: "h", kind: "terminal", sessionId: null, status: "idle", ...extra });
const host: Host = { id: "h", name: "  ", hostname: "db.example", port: 22, username: "ops", authType: "key" };

describe("pane titles", () => {
  it.each([
    ["the user's title first, trimmed", pane({ sessionTitle: " mine ", shellTitle: "vim" }), host, "mine"],
    ["then the shell's title", pane({ sessionTitle: "  ", shellTitle: " vim " }), host, "vim"],
    ["fixed names of home, settings and browser panes", pane({ kind: "settings" }), host, "Settings"],
    ["an editor with two files", pane({ kind: "editor", editorTabs: ["/a", "/b"], editorPath: "/a" }), host, "Editor"],
    ["an editor with one file", pane({ kind: "editor", editorTabs: ["/srv/app.js"], editorPath: "/srv/app.js" }), host, "app.js"],
    ["a host with a blank name is named by its hostname", pane({}), host, "db.example"],
    ["the built-in host without a record", pane({ hostId: LOCALHOST_HOST_ID }), undefined, "Localhost"],
    ["anything else", pane({ hostId: "gone" }), undefined, "New session"],
  ])("%s", (_name, p, h, title) => {
    expect(paneDisplayTitle(p, h)).toBe(title);
  });

  it("the meta line names protocol, user and host", () => {
    expect(paneMetaLine(pane({ kind: "sftp" }), host)).toBe("sftp · ops@db.example");
    expect(paneMetaLine(pane({}), host)).toBe("ssh · ops@db.example");
    expect(paneMetaLine(pane({}), undefined)).toBe("No host");
    expect(paneMetaLine(pane({ kind: "browser" }), host)).toBe("");
  });
});
