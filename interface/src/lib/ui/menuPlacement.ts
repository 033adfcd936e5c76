// Where a context menu opens: at the pointer, turned to the pointer's left or above it when it would cross
// the window's right or bottom edge there, and kept inside the window (a margin from each edge) when even
// that does not fit.

import type { Point, Size } from "../../types/geometry";

export const MENU_EDGE_PX = 4;

function along(pointer: number, extent: number, room: number): number {
  const flipped = pointer + extent + MENU_EDGE_PX > room ? pointer - extent : pointer;
  return Math.max(MENU_EDGE_PX, Math.min(flipped, room - extent - MENU_EDGE_PX));
}

export function placeMenu(pointer: Point, menu: Size, room: Size): { left: number; top: number } {
  return { left: along(pointer.x, menu.width, room.width), top: along(pointer.y, menu.height, room.height) };
}
