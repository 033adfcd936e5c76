import { describe, expect, it } from "vitest";
import { skipEmptySelectionRedraws } from "./selectionRedraw";

describe("selection redraws", () => {
  it("pass only while a selection is shown or taken away; a terminal without the internals is left alone", () => {
    const calls: unknown[] = [];
    const service = { handleSelectionChanged: (...a: unknown[]) => void calls.push(a) };
    const terminal = { _core: { _renderService: service } };
    expect(skipEmptySelectionRedraws(terminal)).toBe(true);
    const redraw = (start?: [number, number], end?: [number, number]) =>
      terminal._core._renderService.handleSelectionChanged(start, end, false);
    redraw(); // scrolled, nothing selected
    redraw();
    redraw([0, 1], [4, 1]); // selected
    redraw([0, 0], [4, 0]); // scrolled with the selection
    redraw(); // cleared: the rows lose their highlight
    redraw();
    expect(calls).toEqual([
      [[0, 1], [4, 1], false],
      [[0, 0], [4, 0], false],
      [undefined, undefined, false],
    ]);
    expect(skipEmptySelectionRedraws({})).toBe(false);
  });
});
