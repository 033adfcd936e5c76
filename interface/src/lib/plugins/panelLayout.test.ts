import { describe, expect, it } from "vitest";
import {
  clampPanelPosition,
  clampProgress,
  panelIcon,
  panelNamespace,
  panelPosition,
  parseDismissed,
  parsePositions,
  shortDiffPath,
  widgetCount,
  widgetGlow,
  widgetIcon,
} from "./panelLayout";
import { readPanelData, readWidgetData } from "./panelData";

const win = { width: 1280, height: 800 };

describe("panel rules", () => {
  it.each([
    ["abc", null],
    [-5, 0],
    [500, 100],
    [42.5, 42.5],
    [Number.NaN, null],
    [Number.POSITIVE_INFINITY, null],
    [undefined, null],
  ])("progress %s draws as %s", (value, drawn) => {
    expect(clampProgress(value)).toBe(drawn);
  });

  it.each([
    ["disk-watch", "disk-watch"],
    ["disk-watch:overview", "disk-watch"],
    [":x", ""],
    ["a:b:c", "a"],
  ])("panel id %s has namespace %s", (id, ns) => expect(panelNamespace(id)).toBe(ns));

  it.each([
    ["{not json", {}],
    ["[1,2]", {}],
    ["null", {}],
    ['"text"', {}],
    ['{"a":{"x":1,"y":2},"b":{"x":"1","y":2},"c":null,"d":{"x":1},"e":{"x":1e999,"y":0}}', { a: { x: 1, y: 2 } }],
  ])("stored positions %s read as %j", (text, read) => expect(parsePositions(text)).toEqual(read));

  it.each([
    ["{", []],
    ['{"a":1}', []],
    ['["p:r", 3, null, "q:s", {"x":1}]', ["p:r", "q:s"]],
  ])("stored dismissals %s read as %j", (text, read) => expect(parseDismissed(text)).toEqual(read));

  it.each([
    [{ x: 100, y: 100 }, { x: 100, y: 100 }],
    [{ x: -400, y: -20 }, { x: 12, y: 12 }],
    [{ x: 5000, y: 5000 }, { x: 1000, y: 736 }],
  ])("a stored position %j is shown at %j in a 1280 by 800 window", (stored, shown) => {
    expect(panelPosition(stored, 0, win)).toEqual(shown);
  });

  it("undragged panels line up from the right, 336 px apart, never past the left margin", () => {
    expect([0, 1, 5].map((i) => panelPosition(undefined, i, win))).toEqual([
      { x: 940, y: 20 },
      { x: 604, y: 20 },
      { x: 12, y: 20 },
    ]);
    // A window narrower than the panel keeps it at the margin.
    expect(clampPanelPosition({ x: 50, y: 50 }, { width: 200, height: 40 })).toEqual({ x: 12, y: 12 });
  });

  it.each([
    ["/etc/nginx/sites-enabled/default", ".../sites-enabled/default"],
    ["/etc/hosts", ".../etc/hosts"],
    ["etc/hosts", "etc/hosts"],
    ["a/b/c/", ".../b/c"],
    ["file", "file"],
  ])("diff head of %s is %s", (path, head) => expect(shortDiffPath(path)).toBe(head));
});

describe("widget rules", () => {
  it.each([
    ["#ff8800", "rgba(255, 136, 0, 0.15)"],
    ["red", "rgba(56, 217, 236, 0.15)"],
    ["#fff", "rgba(56, 217, 236, 0.15)"],
    [undefined, "rgba(56, 217, 236, 0.15)"],
  ])("accent %s glows in %s", (accent, glow) => expect(widgetGlow(accent)).toBe(glow));

  it.each([
    [[], null],
    [[{ id: "a", text: "a" }, { id: "b", text: "b" }, { id: "c", text: "c" }], "3"],
    [[{ id: "a", text: "a", done: false }, { id: "b", text: "b" }, { id: "c", text: "c" }], "0/3"],
    [[{ id: "a", text: "a", done: true }, { id: "b", text: "b" }, { id: "c", text: "c" }], "1/3"],
  ])("items %j count as %s", (items, count) => expect(widgetCount(items)).toBe(count));

  it("panels and widgets draw different icon sets; unknown names draw the dot", () => {
    expect([panelIcon("cpu"), panelIcon("pencil"), panelIcon("rocket"), panelIcon(7)]).toEqual(["cpu", null, null, null]);
    expect([widgetIcon("pencil"), widgetIcon("cpu"), widgetIcon("rocket")]).toEqual(["pencil", null, null]);
  });
});

describe("reading plugin data", () => {
  it("keeps what has the documented shape and drops the rest", () => {
    expect(readPanelData({ title: "no id" })).toBeNull();
    expect(readPanelData("text")).toBeNull();
    const panel = readPanelData({
      panelId: "p",
      groups: "x",
      tiles: [null, { id: "t", label: "L", value: 3, modal: { type: "diff", rows: [{ kind: "weird" }, { kind: "shared" }] } }],
      items: [{ id: "r", title: "R", badge: { text: "B", tone: "loud" }, copy: { text: "c" } }, 5],
    })!;
    expect(panel.title).toBe("p");
    expect(panel.groups).toEqual([]);
    expect(panel.tiles).toHaveLength(1);
    expect(panel.tiles![0].value).toBe("3");
    expect(panel.tiles![0].modal!.rows).toEqual([{ kind: "shared", left: undefined, right: undefined }]);
    expect(panel.items![0].badge).toEqual({ text: "B", tone: undefined });
    expect(panel.items![0].copy).toEqual({ label: "Copy", text: "c" });
    expect(readWidgetData({ pluginId: "w", items: "none", accentColor: 3 })).toMatchObject({ items: [], accentColor: undefined });
  });
});
