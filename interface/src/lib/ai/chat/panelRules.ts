// What the AI panel shows, as plain functions: the context gauge, the compaction warning with its
// dismissal, tool card labels, the chat modes and the thinking phrases.

import { MAX_CONTEXT_TOKENS } from "../conversation";
import type { ChatMode } from "../tools/registry";

export const CONTEXT_WARNING_TOKENS = MAX_CONTEXT_TOKENS - 53000;
export const CONTEXT_WARNING_TEXT = "Context approaching limit — compaction will trigger soon";

export interface ContextGauge {
  percent: number;
  level: "normal" | "warning" | "critical";
  label: string;
  usage: string;
}

export function contextGauge(tokens: number): ContextGauge {
  const percent = Math.min(100, Math.round((tokens / MAX_CONTEXT_TOKENS) * 100));
  const level = percent >= 90 ? "critical" : percent >= 70 ? "warning" : "normal";
  const k = MAX_CONTEXT_TOKENS / 1000;
  const label = tokens >= 1000 ? `${(tokens / 1000).toFixed(1)}k / ${k}k ctx` : `${tokens} / ${MAX_CONTEXT_TOKENS} ctx`;
  const usage = tokens >= 1000 ? `${Math.round(tokens / 1000)}k / ${k}k tokens used` : `${tokens} / ${MAX_CONTEXT_TOKENS} tokens used`;
  return { percent, level, label, usage };
}

/** The warning's dismissal: it lasts until the estimate falls back to the limit or below. */
export function warningDismissedAfter(dismissed: boolean, tokens: number): boolean {
  return dismissed && tokens > CONTEXT_WARNING_TOKENS;
}

export function showContextWarning(tokens: number, dismissed: boolean): boolean {
  return tokens > CONTEXT_WARNING_TOKENS && !dismissed;
}

export type ToolCardLabel = "read" | "write" | "edit" | "search" | "task" | "list" | "run";

export function toolCardLabel(command: string): ToolCardLabel {
  const c = command.trim();
  const starts = (...prefixes: string[]) => prefixes.some((p) => c.startsWith(p));
  if (starts("Read ")) return "read";
  if (starts("Write ")) return "write";
  if (starts("Edit ")) return "edit";
  if (starts("Glob ", "Grep ", "WebSearch ", "WebFetch ")) return "search";
  if (starts("Task")) return "task";
  if (starts("cat ", "head ", "tail ", "read_file")) return "read";
  if (starts("ls", "find ", "tree ")) return "list";
  if (starts("write_file")) return "write";
  if (starts("web_search")) return "search";
  return "run";
}

export const CHAT_MODE_META: Record<ChatMode, { label: string; accent: string; description: string }> = {
  chat: { label: "Chat", accent: "#00d5ff", description: "General conversation" },
  ask: { label: "Ask", accent: "#34d399", description: "Read files & inspect server" },
  agent: { label: "Agent", accent: "#f59e0b", description: "Execute commands & write files" },
};
export const CHAT_MODES: readonly ChatMode[] = ["chat", "ask", "agent"];

export const THINKING_PHASES: readonly string[] = [
  "Cooking up a solution...", "Scanning the codebase...", "Untangling the spaghetti...", "Bribing the model...",
  "Reading between the lines...", "Ctrl+F-ing through your files...", "Asking the void...", "Pretending to think...",
  "Almost definitely not hallucinating...", "Mapping the dependency jungle...", "Checking if it compiles in my head...",
  "git blame-ing everything...", "One moment, vibing...", "sudo think -rf /", "rm -rf bad_ideas/", "Deploying brain.exe...",
  "Untangling your mess...", "Tesmoro-ing the remote...", "Tuning the Tesmoro tubes...", "Asking Tesmoro nicely...",
];

export const WELCOME_TEXT =
  "Welcome to Tesmoro AI. To get started, add an API key in **Settings → AI → API Keys**.\n\nSupported providers: OpenAI, OpenRouter. Once a key is saved, select your preferred provider and model from the toolbar above.";

/** The provider's letter badge (no icon is loaded from a provider's site). */
export function providerBadge(provider: string): { text: string; tone: "openai" | "openrouter" } {
  return provider === "openai" ? { text: "G", tone: "openai" } : { text: "OR", tone: "openrouter" };
}
