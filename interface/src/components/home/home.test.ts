import { describe, expect, it } from "vitest";
import { clockDate, dayOfYear, greeting } from "./greeting";
import { backingSize } from "./LiquidBackground";

describe("home screen texts", () => {
  it.each([
    [new Date(2026, 0, 3, 10, 0), 3, "Pick a server and let's get to work."],
    [new Date(2026, 0, 24, 10, 0), 24, "Where are we connecting today?"],
    [new Date(2026, 0, 4, 4, 59), 4, "Working late?"],
    [new Date(2026, 0, 4, 5, 0), 4, "Good morning."],
    [new Date(2026, 0, 4, 12, 0), 4, "Good afternoon."],
    [new Date(2026, 0, 4, 20, 59), 4, "Good evening."],
    [new Date(2026, 0, 4, 21, 0), 4, "Working late?"],
  ])("%s is day %i: %s", (now, day, text) => {
    expect(dayOfYear(now)).toBe(day);
    expect(greeting(now)).toBe(text);
  });

  it("dates read weekday, month and day in English", () => {
    expect(clockDate(new Date(2025, 2, 3, 9, 0))).toBe("Monday, March 3");
  });

  it("the background's backing store never exceeds 480 pixels and blurs in backing pixels", () => {
    expect(backingSize(2560, 1440)).toEqual({ width: 480, height: 270, blur: 19 });
    expect(backingSize(300, 200)).toEqual({ width: 300, height: 200, blur: 12 });
    expect(backingSize(0, 0)).toEqual({ width: 1, height: 1, blur: 2 });
  });
});
