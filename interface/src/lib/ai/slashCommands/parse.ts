// Reading the composer's input as a slash command, and the completion list while one is typed.

import { AGENT_RUNTIME_SLASH_COMMANDS, type SlashCommandEntry } from "../tools/compatNames";

export interface SlashInvocation {
  /** The first word, lower-cased ("/help"). */
  command: string;
  /** The rest of the input, trimmed. */
  args: string;
}

/** The command word and its arguments when the trimmed input begins with "/", else null. */
export function parseSlashCommand(input: string): SlashInvocation | null {
  const text = input.trim();
  if (!text.startsWith("/")) return null;
  const m = /^(\S+)\s*([\s\S]*)$/.exec(text);
  if (!m) return null;
  return { command: m[1].toLowerCase(), args: m[2].trim() };
}

/** The commands offered while the input (leading spaces ignored) is "/" and part of one word. */
export function slashCompletions(input: string, table: readonly SlashCommandEntry[] = AGENT_RUNTIME_SLASH_COMMANDS): SlashCommandEntry[] {
  const text = input.replace(/^\s+/, "");
  if (!text.startsWith("/") || /\s/.test(text)) return [];
  const prefix = text.toLowerCase();
  return table.filter((c) => c.cmd.startsWith(prefix));
}
