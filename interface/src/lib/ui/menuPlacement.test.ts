import { describe, expect, it } from "vitest";
import { placeMenu } from "./menuPlacement";

describe("menu placement", () => {
  const room = { width: 800, height: 600 };
  const menu = { width: 200, height: 120 };
  it.each([
    ["opens at the pointer where it fits", { x: 100, y: 50 }, { left: 100, top: 50 }],
    ["turns left near the right edge", { x: 700, y: 50 }, { left: 500, top: 50 }],
    ["turns up near the bottom edge", { x: 100, y: 550 }, { left: 100, top: 430 }],
    ["turns both ways in the corner", { x: 790, y: 590 }, { left: 590, top: 470 }],
    ["stays off the left and top edges", { x: 0, y: 0 }, { left: 4, top: 4 }],
  ])("%s", (_name, pointer, place) => expect(placeMenu(pointer, menu, room)).toEqual(place));

  it("keeps a menu larger than the room on the window's margin", () => {
    expect(placeMenu({ x: 150, y: 100 }, { width: 300, height: 150 }, { width: 250, height: 140 })).toEqual({ left: 4, top: 4 });
  });
});
