import { describe, expect, it } from "vitest";
import { filterLogLines, logLevel } from "./logs";

describe("log levels", () => {
  it.each([
    ["[WARN] disk almost full", "warn"],
    ["2026-01-01 [error] boom", "error"],
    ["[Verbose] frame sent", "debug"],
    ["[info] started [error] later tag ignored", "info"],
    ["[mock] No logs in browser mode", null],
    ["error without brackets", null],
  ])("%j reads as %j", (line, level) => {
    expect(logLevel(line)).toBe(level);
  });
});

describe("log filters", () => {
  const lines = ["[WARN] Disk", "[error] Boom", "[info] Started", "[debug] tick", "plain line", "[Info] second start"];
  it.each([
    ["all", "", lines],
    ["error", "", ["[error] Boom"]],
    ["warn", "", ["[WARN] Disk", "[error] Boom"]],
    ["info", "", ["[info] Started", "[Info] second start"]],
    ["all", "START", ["[info] Started", "[Info] second start"]],
    ["info", "second ", ["[Info] second start"]],
    ["all", "   ", lines],
    ["warn", "boom", ["[error] Boom"]],
  ] as const)("filter %j with search %j", (filter, search, expected) => {
    expect(filterLogLines(lines, filter, search)).toEqual(expected);
  });
});
