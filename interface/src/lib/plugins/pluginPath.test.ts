import { describe, expect, it } from "vitest";
import { cleanPluginPath } from "./pluginPath";

describe("pasted plugin paths", () => {
  it.each([
    ["  /home/u/a.tmplugin  ", "/home/u/a.tmplugin"],
    ['"/home/u/My Plugins/a.tmplugin"', "/home/u/My Plugins/a.tmplugin"],
    ["'/home/u/a.tmplugin'", "/home/u/a.tmplugin"],
    ['"file:///home/u/My%20Plugins/a.tmplugin"', "/home/u/My Plugins/a.tmplugin"],
    ["file:///home/u/100%.tmplugin", "/home/u/100%.tmplugin"],
    ["file:///home/u/%E0%A4%A.tmplugin", "/home/u/%E0%A4%A.tmplugin"],
    ["/home/u/%20kept.tmplugin", "/home/u/%20kept.tmplugin"],
    ['""', ""],
    ["   ", ""],
  ])("%j cleans to %j", (raw, cleaned) => {
    expect(cleanPluginPath(raw)).toBe(cleaned);
  });
});
