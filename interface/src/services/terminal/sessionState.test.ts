import { afterEach, describe, expect, it } from "vitest";
import {
  activeShellSessionIds,
  appendReplayBuffer,
  disposeSessionState,
  getSessionCwd,
  sessionReplayBuffer,
  shellEndCount,
  watchSessionShell,
  watchShellEnds,
  writeLocalTerminalTranscript,
} from "./sessionState";

afterEach(() => disposeSessionState());

// The page's "ssh:shellClosed" event for a set of subscribers, as the gateway hands it out per session.
function shellEvents() {
  const subs = new Map<string, Set<() => void>>();
  return {
    onShellClosed(id: string, cb: () => void) {
      const set = subs.get(id) ?? new Set();
      subs.set(id, set);
      set.add(cb);
      return () => void set.delete(cb);
    },
    emit: (id: string) => subs.get(id)?.forEach((cb) => cb()),
    count: (id: string) => subs.get(id)?.size ?? 0,
  };
}

describe("terminal session state", () => {
  it("keeps exactly the last 200,000 code units of a session's output", () => {
    appendReplayBuffer("s", "a".repeat(150_000));
    appendReplayBuffer("s", "b".repeat(150_000));
    const kept = sessionReplayBuffer.get("s")!;
    expect(kept.length).toBe(200_000);
    expect(kept.startsWith("a".repeat(50_000) + "b")).toBe(true);
    // A chunk longer than the limit replaces everything before it, by its own last 200,000 units.
    appendReplayBuffer("s", "c".repeat(150_000) + "d".repeat(100_000));
    expect(sessionReplayBuffer.get("s")).toBe("c".repeat(100_000) + "d".repeat(100_000));
    appendReplayBuffer("s", "e");
    expect(sessionReplayBuffer.get("s")).toBe("c".repeat(99_999) + "d".repeat(100_000) + "e");
  });

  it("answers the prompt directory of a session's history", () => {
    appendReplayBuffer("s", "me@box:/var/www$ ");
    expect(getSessionCwd("s")).toBe("/var/www");
    expect(getSessionCwd("none")).toBeNull();
  });

  it("a transcript for a session without a mounted panel does nothing", () => {
    writeLocalTerminalTranscript("s", "echo");
    expect(sessionReplayBuffer.has("s")).toBe(false);
  });

  it("drops a live shell when it ends while no panel watches, with one subscription per running shell", () => {
    const events = shellEvents();
    watchShellEnds(events);
    const before = watchSessionShell("s");
    watchSessionShell("s");
    activeShellSessionIds.add("s");
    events.emit("other");
    expect(activeShellSessionIds.has("s")).toBe(true);
    events.emit("s");
    expect(activeShellSessionIds.has("s")).toBe(false);
    expect(shellEndCount("s")).toBe(before + 1);
    expect(events.count("s")).toBe(0);
    watchSessionShell("s");
    expect(events.count("s")).toBe(1);
    disposeSessionState();
    expect(events.count("s")).toBe(0);
  });
});
