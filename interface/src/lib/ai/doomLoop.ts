// The doom-loop detector: stops a turn that repeats one call with identical input or keeps failing.

import { isToolMutative } from "./tools/registry";
import { stableToolFingerprint } from "./toolLoopSupport";

export const DOOM_LOOP_THRESHOLD = 3;
export const MAX_CONSECUTIVE_FAILURES = 3;

export interface DoomLoopDetector {
  check(name: string, input: unknown): string | null;
  recordResult(name: string, output: string, input?: unknown): void;
  reset(): void;
}

export function createDoomLoopDetector(isMutative: (name: string) => boolean = isToolMutative): DoomLoopDetector {
  const counts = new Map<string, number>();
  let failures = 0;
  let lastOutput = "";
  const quoted = (label: string) => (lastOutput ? ` ${label} "${lastOutput.slice(0, 200)}"` : "");
  return {
    check(name, input) {
      if (failures >= MAX_CONSECUTIVE_FAILURES) {
        return (
          `Error: ${failures} consecutive tool calls have failed.${quoted("Last error:")} Do not retry the same approach. ` +
          "Check with a read-only command whether the resource exists, pass a longer timeout when the failure was a time-out, " +
          "or explain the blocker to the user."
        );
      }
      const key = stableToolFingerprint(name, input);
      const count = (counts.get(key) ?? 0) + 1;
      counts.set(key, count);
      if (count >= DOOM_LOOP_THRESHOLD) {
        return (
          `Error: repeated call detected — tool "${name}" called ${count} times with identical input.${quoted("Last result:")} ` +
          "Earlier attempts have likely already succeeded or fail for the same reason. Check the current state first, and move on when the resource exists."
        );
      }
      return null;
    },
    recordResult(name, output, input) {
      const trimmed = output.trim();
      lastOutput = trimmed.slice(0, 300);
      if (trimmed.startsWith("Error:")) {
        failures++;
        return;
      }
      failures = 0;
      // A successful change makes a repeat of any other call meaningful again (test, edit, test, edit, test);
      // back-to-back repeats of one call still count up.
      if (input !== undefined && isMutative(name)) {
        const key = stableToolFingerprint(name, input);
        for (const other of [...counts.keys()]) if (other !== key) counts.delete(other);
      }
    },
    reset() {
      counts.clear();
      failures = 0;
      lastOutput = "";
    },
  };
}
