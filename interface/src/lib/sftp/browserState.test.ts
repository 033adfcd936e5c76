import { describe, expect, it } from "vitest";
import type { SftpListItem } from "../../types/sftp";
import {
  applyRefreshedChildren,
  beginListing,
  finishChildListing,
  finishListing,
  initialBrowserState,
  toggleExpanded,
  type BrowserState,
} from "./browserState";

const files = (...names: string[]): { files: SftpListItem[] } => ({
  files: names.map((name) => ({ name, type: name.endsWith("/") ? "d" : "-", size: 1 }) as SftpListItem),
});

// Starts listings of the paths in order and answers them in `replyOrder`; the state after all replies.
function race(paths: string[], replyOrder: number[], start = initialBrowserState("/")): BrowserState {
  let state = start;
  const begun = paths.map((path) => {
    state = beginListing(state, path);
    return { path, generation: state.generation };
  });
  for (const i of replyOrder) state = finishListing(state, begun[i].generation, begun[i].path, files(`${begun[i].path}-entry`));
  return state;
}

describe("listing replies", () => {
  it.each([
    ["in order", [0, 1]],
    ["in reverse", [1, 0]],
  ])("the later of two listings wins when the replies come %s", (_label, order) => {
    const state = race(["/a", "/b"], order);
    expect(state.currentPath).toBe("/b");
    expect(state.items.map((i) => i.name)).toEqual(["/b-entry"]);
    expect(state.loading).toBe(false);
  });

  it("a stale reply while the newest is still out keeps the panel loading", () => {
    let state = beginListing(initialBrowserState("/"), "/a");
    const first = state.generation;
    state = beginListing(state, "/b");
    state = finishListing(state, first, "/a", files("x"));
    expect(state.loading).toBe(true);
    expect(state.currentPath).toBe("/");
  });

  it("a failed listing keeps the folder, restores the path field and empties the rows", () => {
    let state = finishListing(beginListing(initialBrowserState("/"), "/srv"), 1, "/srv", files("a"));
    state = beginListing(state, "/nope");
    expect(state.pathDraft).toBe("/nope");
    state = finishListing(state, state.generation, "/nope", { error: "No such file: No such file" });
    expect(state).toMatchObject({ currentPath: "/srv", pathDraft: "/srv", items: [], listed: false, error: "No such file: No such file" });
  });

  it("sorts, and an empty listing is a successful one", () => {
    const listed = finishListing(beginListing(initialBrowserState("/"), "/"), 1, "/", files("b", "dir/", "a"));
    expect(listed.items.map((i) => i.name)).toEqual(["dir/", "a", "b"]);
    const empty = finishListing(beginListing(initialBrowserState("/"), "/"), 1, "/", files());
    expect(empty).toMatchObject({ listed: true, items: [], error: null });
  });
});

describe("expansion", () => {
  const listedAt = (path: string) => finishListing(beginListing(initialBrowserState(path), path), 1, path, files("sub/"));

  it("survives a refresh of the same folder and goes on a move to another", () => {
    let state = listedAt("/srv");
    const toggled = toggleExpanded(state, "/srv/sub");
    expect(toggled.needsList).toBe(true);
    state = finishChildListing(toggled.state, "/srv/sub", files("old"));
    const before = state.generation;
    state = beginListing(state, "/srv");
    state = finishListing(state, state.generation, "/srv", files("sub/"));
    state = applyRefreshedChildren(state, before, [{ path: "/srv/sub", reply: files("new") }]);
    expect(state.expanded["/srv/sub"]).toBe(true);
    expect(state.childLists["/srv/sub"].map((i) => i.name)).toEqual(["new"]);

    state = beginListing(state, "/etc");
    state = finishListing(state, state.generation, "/etc", files("x"));
    expect(state.expanded).toEqual({});
    expect(state.childLists).toEqual({});
  });

  it("a refresh overtaken by another listing drops its child lists; a failed child keeps its old list", () => {
    let state = listedAt("/srv");
    state = finishChildListing(toggleExpanded(state, "/srv/sub").state, "/srv/sub", files("old"));
    const before = state.generation;
    state = beginListing(beginListing(state, "/srv"), "/srv");
    expect(applyRefreshedChildren(state, before, [{ path: "/srv/sub", reply: files("new") }]).childLists["/srv/sub"][0].name).toBe("old");
    const kept = applyRefreshedChildren(beginListing(listedAt("/srv"), "/srv"), 1, [{ path: "/srv/sub", reply: { error: "e" } }]);
    expect(kept.childLists).toEqual({});
  });

  it("a failed expansion closes the folder with the error; a known child list is shown without a new listing", () => {
    const failed = finishChildListing(toggleExpanded(listedAt("/srv"), "/srv/sub").state, "/srv/sub", { error: "Permission denied: denied" });
    expect(failed.expanded["/srv/sub"]).toBe(false);
    expect(failed.error).toBe("Permission denied: denied");

    const loaded = finishChildListing(toggleExpanded(listedAt("/srv"), "/srv/sub").state, "/srv/sub", files("a"));
    const closed = toggleExpanded(loaded, "/srv/sub").state;
    expect(toggleExpanded(closed, "/srv/sub").needsList).toBe(false);
  });

  it("a child reply that arrives after moving to another folder is dropped", () => {
    const pending = toggleExpanded(listedAt("/srv"), "/srv/sub").state;
    let moved = beginListing(pending, "/etc");
    moved = finishListing(moved, moved.generation, "/etc", files("x"));
    expect(finishChildListing(moved, "/srv/sub", files("late"))).toBe(moved);
  });
});
