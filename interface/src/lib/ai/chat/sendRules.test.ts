import { describe, expect, it } from "vitest";
import { appendSessionMemoryNote, assistantLooksPremature, ceilingNotice, followUpBlock, mapApiErrorToUserMessage, noKeyMessage } from "./sendRules";
import { CONTEXT_WARNING_TOKENS, contextGauge, showContextWarning, toolCardLabel, warningDismissedAfter } from "./panelRules";

describe("assistantLooksPremature", () => {
  it.each([
    ["", true],
    ["Let me check the logs.", true],
    ["I'll look at the config", true],
    ["Here is the plan:", true],
    ["Working on it...", true],
    ["Done. I said let me earlier.", false],
    ["I could not reach the host.", false],
    ["The service is running on port 80.", false],
    ["Tests failed, let me see", false],
  ])("%j → %s", (text, premature) => expect(assistantLooksPremature(text)).toBe(premature));
});

describe("mapApiErrorToUserMessage", () => {
  it.each([
    ['CONTEXT_OVERFLOW: {"error":"prompt is too long"}', "The conversation is too long for the model's context window. Start a new conversation or use the compact button to summarize."],
    ["401: Unauthorized", "Invalid API key. Check your key in Settings and try again."],
    ["PERMISSION_DENIED: org", "Permission denied — check your API key permissions or organization billing."],
    ["429 Too Many Requests", "Rate limit reached. Please wait a moment before sending another message."],
    ["Failed to fetch", "Network error — could not reach the AI provider. Check your connection and try again."],
    ["something odd", "something odd"],
  ])("%j", (message, shown) => expect(mapApiErrorToUserMessage(message)).toBe(shown));
});

describe("texts of the loop", () => {
  it("names the provider with a capital and lists incomplete todos in the ceiling notice", () => {
    expect(noKeyMessage("openrouter")).toBe("No API key configured for Openrouter. Add it in **Settings → AI → API Keys**.");
    expect(ceilingNotice(1, [])).toBe("Stopped because the configured safety ceiling (1 turns) was reached before the agent produced a verifiable final result. Send another message to continue from here.");
    expect(ceilingNotice(3, [{ id: "1", text: "Fix it", activeForm: "Fixing", status: "pending" }]))
      .toBe("Stopped because the configured safety ceiling (3 turns) was reached before these tasks were finished:\n  - Fix it\n\nSend another message to continue from here.");
  });

  it("ends the follow-up block with the last three tool failures", () => {
    const fail = (n: number) => ({ kind: "tool" as const, command: `cmd${n}`, output: `bad ${n}`, status: "error" as const });
    const block = followUpBlock([], [fail(1), fail(2), fail(3), fail(4)]);
    expect(block.startsWith("---\nFollow-up:\n")).toBe(true);
    expect(block.split("Recent tool failures (do not repeat same approach):\n")[1]).toBe("- cmd2: bad 2\n- cmd3: bad 3\n- cmd4: bad 4");
  });

  it("keeps session memory within 80 notes and 6000 characters, dropping the oldest unimportant note first", () => {
    let notes: string[] = ["important: keep me"];
    for (let i = 0; i < 20; i++) notes = appendSessionMemoryNote(notes, `${i} ${"n".repeat(600)}`);
    expect(notes[0]).toBe("important: keep me");
    expect(notes.reduce((n, s) => n + s.length, 0)).toBeLessThanOrEqual(6000);
    expect(notes[notes.length - 1]).toBe(`19 ${"n".repeat(497)}`);
    expect(appendSessionMemoryNote(notes, "   ")).toEqual(notes);
  });
});

describe("panel rules", () => {
  it("hides a dismissed context warning until the estimate falls to the limit and rises again", () => {
    expect(CONTEXT_WARNING_TOKENS).toBe(27000);
    let dismissed = false;
    const step = (tokens: number) => {
      dismissed = warningDismissedAfter(dismissed, tokens);
      return showContextWarning(tokens, dismissed);
    };
    expect(step(27000)).toBe(false);
    expect(step(27001)).toBe(true);
    dismissed = true;
    expect(step(30000)).toBe(false);
    expect(step(27000)).toBe(false);
    expect(step(27001)).toBe(true);
  });

  it("labels the gauge and the tool cards", () => {
    expect(contextGauge(999)).toMatchObject({ label: "999 / 80000 ctx", level: "normal" });
    expect(contextGauge(56000)).toMatchObject({ label: "56.0k / 80k ctx", percent: 70, level: "warning" });
    expect(contextGauge(90000)).toMatchObject({ percent: 100, level: "critical" });
    expect(["Read /a", "ls -la", "lsof", "write_file /x", "read_file /x", "git status", "Grep foo"].map(toolCardLabel))
      .toEqual(["read", "list", "list", "write", "read", "run", "search"]);
  });
});
