import { describe, expect, it } from "vitest";
import { baseName, dropChangedPlugins, dropNotice, installOutcome, isPluginPackageName, PluginDragTracker } from "./pluginDrop";

const installed = { success: true, manifest: {}, updated: false, downgraded: false };
const updated = { success: true, manifest: {}, updated: true, downgraded: false, oldVersion: "1.0.0" };
const downgraded = { success: true, manifest: {}, updated: true, downgraded: true, oldVersion: "2.0.0" };
const upToDate = { success: true, manifest: {}, alreadyUpToDate: true };
const failed = { success: false, error: "Invalid plugin archive: Not a zip archive" };

describe("install outcomes", () => {
  it.each([
    [installed, "installed"],
    [updated, "updated"],
    [downgraded, "updated"],
    [{ success: true, downgraded: true }, "updated"],
    [upToDate, "upToDate"],
    [failed, "failed"],
    [{ success: "true" }, "failed"],
    [{}, "failed"],
    [null, "failed"],
  ])("%j counts as %s", (answer, outcome) => expect(installOutcome(answer)).toBe(outcome));
});

describe("the notice of a drop", () => {
  it.each([
    ["one installed", [{ name: "watch.tmplugin", answer: installed }], "watch installed", "info"],
    ["extension in capitals", [{ name: "Foo.TMPLUGIN", answer: installed }], "Foo installed", "info"],
    ["only the final extension goes", [{ name: "a.tmplugin.tmplugin", answer: installed }], "a.tmplugin installed", "info"],
    ["one updated", [{ name: "watch.tmplugin", answer: updated }], "watch updated", "info"],
    ["one downgraded", [{ name: "watch.tmplugin", answer: downgraded }], "watch updated", "info"],
    ["one up to date", [{ name: "watch.TmPlugin", answer: upToDate }], "watch already up to date", "info"],
    ["update wins over up to date", [{ name: "w.tmplugin", answer: { ...updated, alreadyUpToDate: true } }], "w updated", "info"],
    ["one failed with its error", [{ name: "bad.tmplugin", answer: failed }], failed.error, "error"],
    ["one failed without error", [{ name: "bad.tmplugin", answer: { success: false } }], "Plugin installation failed", "error"],
    ["one failed with an empty error", [{ name: "bad.tmplugin", answer: { success: false, error: "" } }], "Plugin installation failed", "error"],
    ["one thrown", [{ name: "bad.tmplugin", answer: null }], "Plugin installation failed", "error"],
    [
      "two new and one failed",
      [
        { name: "a.tmplugin", answer: installed },
        { name: "b.tmplugin", answer: failed },
        { name: "c.tmplugin", answer: installed },
      ],
      "Plugins: 2 installed, 1 failed",
      "error",
    ],
    [
      "every kind, counted in a fixed order",
      [
        { name: "f.tmplugin", answer: null },
        { name: "u.tmplugin", answer: upToDate },
        { name: "d.tmplugin", answer: downgraded },
        { name: "i.tmplugin", answer: installed },
        { name: "v.tmplugin", answer: updated },
      ],
      "Plugins: 1 installed, 2 updated, 1 up to date, 1 failed",
      "error",
    ],
    [
      "several without a failure",
      [
        { name: "u.tmplugin", answer: upToDate },
        { name: "w.tmplugin", answer: upToDate },
      ],
      "Plugins: 2 up to date",
      "info",
    ],
  ])("%s", (_, installs, message, tone) => expect(dropNotice(installs)).toEqual({ message, tone }));

  it("says nothing for a drop without packages", () => expect(dropNotice([])).toBeNull());

  it.each([
    [[{ name: "a", answer: installed }], true],
    [[{ name: "a", answer: failed }, { name: "b", answer: downgraded }], true],
    [[{ name: "a", answer: upToDate }, { name: "b", answer: failed }, { name: "c", answer: null }], false],
  ])("plugins look again after %j: %s", (installs, changed) => expect(dropChangedPlugins(installs)).toBe(changed));
});

describe("package names", () => {
  it.each([
    ["x.tmplugin", true],
    ["X.TMPLUGIN", true],
    ["x.tmplugin.zip", false],
    ["tmplugin", false],
    [".tmplugin", true],
    ["x.tmplugi", false],
  ])("%s is a package: %s", (name, yes) => expect(isPluginPackageName(name)).toBe(yes));

  it.each([
    ["/home/u/Foo.TMPLUGIN", "Foo.TMPLUGIN"],
    ["/home/u/dir.tmplugin/", "dir.tmplugin"],
    ["plain", "plain"],
  ])("the name of %s is %s", (path, name) => expect(baseName(path)).toBe(name));
});

const FILES = ["Files"];
const URIS = ["text/uri-list", "text/plain"];
const PANE = ["application/x-tesmoro-pane-id", "text/plain"];

describe("the drop overlay", () => {
  it("shows from the first enter of a file drag until it has left every element it entered", () => {
    const t = new PluginDragTracker();
    expect(t.enter(FILES, false)).toEqual({ visible: true, askHost: null });
    expect(t.enter(FILES, false).visible).toBe(true); // into a child
    expect(t.leave(FILES)).toBe(true); // out of the child
    expect(t.leave(FILES)).toBe(false); // out of the window
    expect(t.leave(FILES)).toBe(false); // a stray leave never goes below zero
    expect(t.enter(FILES, false).visible).toBe(true);
  });

  it("hides on the drop and starts afresh for the next drag", () => {
    const t = new PluginDragTracker();
    t.enter(FILES, false);
    t.enter(FILES, false);
    t.drop();
    expect(t.visible).toBe(false);
    expect(t.leave(FILES)).toBe(false);
    expect(t.enter(FILES, false).visible).toBe(true);
  });

  it("never counts the interface's own drags, not even in the middle of a file drag", () => {
    const t = new PluginDragTracker();
    expect(t.enter(PANE, true)).toEqual({ visible: false, askHost: null });
    expect(t.leave(PANE)).toBe(false);
    t.enter(FILES, false);
    t.enter(PANE, false);
    t.leave(PANE);
    t.leave(PANE);
    expect(t.visible).toBe(true);
    expect(t.leave(FILES)).toBe(false);
  });

  it("ignores drags without files: text always, a URI list where no desktop host can tell", () => {
    const t = new PluginDragTracker();
    expect(t.enter(["text/plain"], true)).toEqual({ visible: false, askHost: null });
    expect(t.enter(URIS, false)).toEqual({ visible: false, askHost: null });
    expect(t.enter(FILES, false).visible).toBe(true);
    expect(t.leave(FILES)).toBe(false); // the ignored enters were not counted
  });

  it("asks the desktop host about a URI list and shows once it reports local files", () => {
    const t = new PluginDragTracker();
    const first = t.enter(URIS, true);
    expect(first.visible).toBe(false);
    expect(first.askHost).not.toBeNull();
    expect(t.enter(URIS, true)).toEqual({ visible: false, askHost: null }); // one question per drag
    expect(t.hostAnswered(first.askHost!, true)).toBe(true);
    t.leave(URIS);
    expect(t.leave(URIS)).toBe(false);
  });

  it("keeps counting a link drag the host has no files for, so the next drag starts from zero", () => {
    const t = new PluginDragTracker();
    const link = t.enter(URIS, true);
    t.enter(URIS, true);
    expect(t.hostAnswered(link.askHost!, false)).toBe(false);
    t.leave(URIS);
    t.leave(URIS);
    const next = t.enter(URIS, true);
    expect(next.askHost).not.toBeNull();
    expect(t.hostAnswered(next.askHost!, true)).toBe(true);
  });

  it("takes no late answer for a drag that has ended", () => {
    const t = new PluginDragTracker();
    const gone = t.enter(URIS, true);
    t.leave(URIS);
    expect(t.hostAnswered(gone.askHost!, true)).toBe(false);
    const next = t.enter(URIS, true);
    expect(t.hostAnswered(gone.askHost!, true)).toBe(false); // the old drag's answer
    expect(t.hostAnswered(next.askHost!, true)).toBe(true);
  });
});
