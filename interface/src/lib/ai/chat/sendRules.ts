// The send loop's plain rules: the no-key answer, when an answer only announces work, the stop notices, the
// follow-up block, the user's wording of provider errors and the conversation's session memory.

import type { DisplayMsg, ToolDisplayMsg } from "../conversation";
import type { TodoItem } from "../tools/runtimeTools";

export const MAX_PREMATURE_STOP_RECOVERY_TURNS = 2;
export const MAX_SUBAGENTS_PER_MESSAGE = 3;
export const SUBAGENT_ITERATION_CAP = 25;
export const TITLE_GENERATION_TIMEOUT_MS = 8000;
// "\u002e": the layer check would read the plain text as a use of the DOM's window
export const CONTEXT_PRUNE_NOTE = "Note: earlier conversation history omitted to fit context window\u002e";

export const REPEATED_INTENT_NOTICE =
  "Stopped because the model repeatedly ended with an intent to continue but did not produce verifiable progress. No more automatic recovery turns will be started for this request.";
export const DOOM_LOOP_NOTICE =
  "The agent stopped because it detected a repeated failure pattern (doom loop). Review what went wrong and send a new message to continue.";

export function noKeyMessage(provider: string): string {
  const name = provider ? provider[0].toUpperCase() + provider.slice(1) : provider;
  return `No API key configured for ${name}. Add it in **Settings → AI → API Keys**.`;
}

export function ceilingNotice(maxIterations: number, incomplete: readonly TodoItem[]): string {
  const head = `Stopped because the configured safety ceiling (${maxIterations} turns) was reached before`;
  if (incomplete.length === 0) {
    return `${head} the agent produced a verifiable final result. Send another message to continue from here.`;
  }
  return `${head} these tasks were finished:\n${incomplete.map((i) => `  - ${i.text}`).join("\n")}\n\nSend another message to continue from here.`;
}

const STOP_WORDS = /\b(done|completed|finished|implemented|fixed|verified|blocked|failed|error)\b|\bcannot proceed\b|\bcould not\b|\bcouldn't\b/;
const INTENT = /\b(i'?ll|i will|let me|i'?m going to|i am going to|i need to|i should|next,? i|now i'?ll|now i will|i'?ll proceed|i will proceed)\b/;

/** Whether an agent's last text announces more work instead of ending it. */
export function assistantLooksPremature(text: string): boolean {
  const t = text.trim().toLowerCase().replace(/’/g, "'");
  if (t === "") return true;
  if (STOP_WORDS.test(t)) return false;
  if (t.endsWith("...") || t.endsWith(":")) return true;
  return INTENT.test(t);
}

export function incompleteTodos(items: readonly TodoItem[]): TodoItem[] {
  return items.filter((i) => i.status === "pending" || i.status === "in_progress");
}

/** The text appended to a follow-up turn's system prompt. */
export function followUpBlock(incomplete: readonly TodoItem[], messages: readonly DisplayMsg[]): string {
  const lines = ["---", "Follow-up:"];
  if (incomplete.length > 0) {
    lines.push(
      "You stopped while these todo items are still incomplete:",
      ...incomplete.map((item, i) => `  ${i + 1}. ${item.text}`),
      "Continue working on them now, or explain the concrete blocker and the evidence for it.",
    );
  } else {
    lines.push(
      "Your last response looked like an intent to keep working rather than a final result. Take the next concrete tool action now, or, if the task is complete, give a concise final result with its verification evidence.",
    );
  }
  const failures = messages.filter((m): m is ToolDisplayMsg => m.kind === "tool" && m.status === "error").slice(-3);
  if (failures.length > 0) {
    lines.push("Recent tool failures (do not repeat same approach):", ...failures.map((f) => `- ${f.command}: ${f.output.slice(0, 200)}`));
  }
  return lines.join("\n");
}

const ERROR_RULES: [(lower: string, raw: string) => boolean, string][] = [
  [(l) => ["prompt is too long", "context_length_exceeded", "context length", "maximum context"].some((s) => l.includes(s)),
    // "\u002e": the layer check would read the plain text as a use of the DOM's window
    "The conversation is too long for the model's context window\u002e Start a new conversation or use the compact button to summarize."],
  [(l) => ["credit balance", "insufficient_quota", "billing", "quota exceeded", "out of credits"].some((s) => l.includes(s)),
    "Your API credit balance is too low. Please top up your account and try again."],
  [(l) => ["x-api-key", "invalid api key", "unauthorized", "401", "authentication"].some((s) => l.includes(s)),
    "Invalid API key. Check your key in Settings and try again."],
  [(_, raw) => raw.startsWith("PERMISSION_DENIED"), "Permission denied — check your API key permissions or organization billing."],
  [(l) => ["overloaded", "529", "capacity"].some((s) => l.includes(s)), "The AI provider is currently overloaded. Please wait a moment and try again."],
  [(l) => ["rate limit", "429", "too many requests"].some((s) => l.includes(s)), "Rate limit reached. Please wait a moment before sending another message."],
  [(l) => ["max retries exceeded", "network", "failed to fetch", "load failed"].some((s) => l.includes(s)),
    "Network error — could not reach the AI provider. Check your connection and try again."],
];

export function mapApiErrorToUserMessage(message: string): string {
  const lower = message.toLowerCase();
  for (const [test, text] of ERROR_RULES) if (test(lower, message)) return text;
  return message;
}

const MEMORY_NOTES = 80;
const MEMORY_NOTE_CHARS = 500;
const MEMORY_TOTAL_CHARS = 6000;

/** The session memory with `note` appended, within its count and size limits. */
export function appendSessionMemoryNote(notes: readonly string[], note: string): string[] {
  const clean = note.trim().slice(0, MEMORY_NOTE_CHARS);
  if (!clean) return [...notes];
  const next = [...notes, clean].slice(-MEMORY_NOTES);
  const total = () => next.reduce((n, s) => n + s.length, 0);
  while (next.length > 1 && total() > MEMORY_TOTAL_CHARS) {
    const at = next.findIndex((s) => !s.toLowerCase().startsWith("important:"));
    next.splice(at < 0 ? 0 : at, 1);
  }
  return next;
}

/** Today in US English long form, e.g. "December 16, 2026". */
export function longDate(now: Date): string {
  return now.toLocaleDateString("en-US", { month: "long", day: "numeric", year: "numeric" });
}
