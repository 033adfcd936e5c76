import { describe, expect, it } from "vitest";
import { contextMenuPosition } from "./TerminalContextMenu";

describe("terminal menu", () => {
  it("keeps the right-click menu inside the panel", () => {
    const panel = { left: 100, top: 50, width: 600, height: 400 };
    expect(contextMenuPosition({ x: 695, y: 445 }, panel)).toEqual({ x: 396, y: 284 });
    expect(contextMenuPosition({ x: 101, y: 51 }, panel)).toEqual({ x: 4, y: 4 });
    expect(contextMenuPosition({ x: 300, y: 100 }, { ...panel, width: 150, height: 90 })).toEqual({ x: 4, y: 4 });
  });
});
