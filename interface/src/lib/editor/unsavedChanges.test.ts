import { describe, expect, it } from "vitest";
import { discardUnsavedBody, sessionsEndedByClosing } from "./unsavedChanges";

describe("closing panes with unsaved editor text", () => {
  it("ends only the sessions that no pane left open still holds", () => {
    const panes = {
      a: { sessionId: "s1" },
      b: { sessionId: "s1" }, // split off a, sharing its session
      c: { sessionId: "s2" },
      d: { sessionId: null },
      e: {},
    };
    const ended = (closing: string[]) => [...sessionsEndedByClosing(panes, new Set(closing))].sort();
    expect(ended(["a"])).toEqual([]);
    expect(ended(["a", "b"])).toEqual(["s1"]);
    expect(ended(["c", "d", "e"])).toEqual(["s2"]);
    expect(ended(["a", "b", "c", "d", "e"])).toEqual(["s1", "s2"]);
  });

  it.each([
    [["/srv/a.ts"], "Changes to a.ts are not saved."],
    [["/srv/a.ts", "/b.md"], "Changes to a.ts and b.md are not saved."],
    [["/a", "/b", "/c"], "Changes to a, b and c are not saved."],
    [["/a", "/b", "/c", "/d"], "Changes to a, b, c and 1 more are not saved."],
    [["/a", "/b", "/c", "/d", "/e"], "Changes to a, b, c and 2 more are not saved."],
    [["/etc/app/config", "/home/u/config", "/x.txt"], "Changes to /etc/app/config, /home/u/config and x.txt are not saved."],
  ])("names %j as %j", (paths, body) => expect(discardUnsavedBody(paths)).toBe(body));
});
