import { describe, expect, it } from "vitest";
import type { SftpListItem } from "../../types/sftp";
import { treeLines, visibleRange } from "./rows";

const d = (name: string): SftpListItem => ({ name, type: "d", size: 0 });
const f = (name: string): SftpListItem => ({ name, type: "-", size: 1 });

describe("tree lines", () => {
  it("puts each expanded folder's entries under it, a loading line under one still listing, nothing under a closed one", () => {
    const lines = treeLines([d("a"), d("b"), d("c"), f("x")], "/srv", {
      expanded: { "/srv/a": true, "/srv/a/deep": true, "/srv/b": true, "/srv/c": false },
      childLists: { "/srv/a": [d("deep")], "/srv/a/deep": [f("leaf")], "/srv/c": [f("hidden")] },
      loadingChildren: { "/srv/b": true },
    });
    expect(lines.map((l) => `${l.depth}:${l.kind}:${l.path}`)).toEqual([
      "0:entry:/srv/a",
      "1:entry:/srv/a/deep",
      "2:entry:/srv/a/deep/leaf",
      "0:entry:/srv/b",
      "1:loading:/srv/b",
      "0:entry:/srv/c",
      "0:entry:/srv/x",
    ]);
  });
});

describe("visible range", () => {
  it.each([
    [10_000, 0, 480, { first: 0, last: 50 }],
    [10_000, 24_000, 480, { first: 970, last: 1050 }],
    [10_000, 239_900, 480, { first: 9965, last: 10_000 }],
    [5, -300, 480, { first: 0, last: 5 }],
    [0, 0, 480, { first: 0, last: 0 }],
  ])("%d lines seen from %d over %d px", (count, top, height, want) => expect(visibleRange(count, 24, top, height)).toEqual(want));
});
