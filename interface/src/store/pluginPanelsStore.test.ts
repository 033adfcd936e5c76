import { describe, expect, it } from "vitest";
import { memoryPageHost } from "../lib/pageStorage";
import { PANEL_DISMISSED_KEY, PANEL_POSITIONS_KEY } from "../lib/plugins/panelLayout";
import { createEventBus } from "../lib/plugins/eventBus";
import { createPluginPanelsStore } from "./pluginPanelsStore";

function setup(stored: Record<string, string> = {}) {
  const bus = createEventBus(() => undefined);
  const host = memoryPageHost(stored);
  const store = createPluginPanelsStore(bus, host.storage);
  let rescans = 0;
  bus.on("app:plugin-rescan", () => void rescans++);
  const show = (data: unknown) => bus.emit("plugin:action-panel", data);
  const titles = () => store.getState().panels.map((p) => `${p.panelId}=${p.title}`);
  return { store, host, show, titles, rescans: () => rescans };
}

describe("plugin panel layer state", () => {
  it("keeps one panel per namespace in arrival order", () => {
    const { show, titles } = setup();
    show({ panelId: "a:one", title: "A1" });
    show({ panelId: "b", title: "B" });
    show({ panelId: "a:two", title: "A2" });
    show({ title: "no id" });
    expect(titles()).toEqual(["a:two=A2", "b=B"]);
  });

  it("a closed namespace and panels arriving while hidden stay away until the shortcut shows them again", () => {
    const { store, show, titles } = setup();
    show({ panelId: "a", title: "A" });
    show({ panelId: "b", title: "B" });
    store.getState().close("a");
    show({ panelId: "a", title: "A again" });
    expect(titles()).toEqual(["b=B"]);
    store.getState().toggleHidden();
    show({ panelId: "c", title: "C while hidden" });
    show({ panelId: "b", title: "B while hidden" });
    expect(store.getState().hidden).toBe(true);
    store.getState().toggleHidden();
    expect(store.getState().hidden).toBe(false);
    expect(titles()).toEqual(["b=B"]);
    show({ panelId: "a", title: "A back" });
    show({ panelId: "c", title: "C back" });
    expect(titles()).toEqual(["b=B", "a=A back", "c=C back"]);
  });

  it("positions and rows marked OK are stored; corrupted storage reads as empty", () => {
    const first = setup({ [PANEL_POSITIONS_KEY]: "{oops", [PANEL_DISMISSED_KEY]: '{"not":"a list"}' });
    expect(first.store.getState().positions).toEqual({});
    expect(first.store.getState().dismissed).toEqual([]);
    first.store.getState().setPosition("a", { x: 40, y: 50 });
    first.store.getState().dismiss("a:x", "r1");
    first.store.getState().dismiss("a:x", "r1");
    const again = setup(Object.fromEntries(first.host.values));
    expect(again.store.getState().positions).toEqual({ a: { x: 40, y: 50 } });
    expect(again.store.getState().dismissed).toEqual(["a:x:r1"]);
  });

  it("a diff tile without its data asks for one rescan until such tiles are gone", () => {
    const { show, rescans } = setup();
    const stale = { panelId: "d", title: "D", tiles: [{ id: "diff-hosts", label: "hosts", value: "2 differ" }] };
    show(stale);
    show(stale);
    expect(rescans()).toBe(1);
    show({ panelId: "d", title: "D", tiles: [{ id: "diff-hosts", label: "hosts", value: "in sync" }] });
    show(stale);
    expect(rescans()).toBe(2);
    show({ ...stale, tiles: [{ ...stale.tiles[0], modal: { type: "diff", titleLeft: "", titleRight: "", rows: [] } }] });
    expect(rescans()).toBe(2);
  });
});
