// The composer's slash commands: the list offered while typing "/" and the runner Enter calls first.

import { AGENT_RUNTIME_SLASH_COMMANDS, type SlashCommandEntry } from "../../lib/ai/tools/compatNames";
import { buildSlashCommands, runSlashCommand, type SlashCommandDeps } from "./slashCommands";

export type { SlashCommandEntry };

export interface SlashHook {
  commands: readonly SlashCommandEntry[];
  /** Runs the input when it is a command (clearing the input first); false leaves it to the send. */
  run(input: string, clearInput: () => void): boolean;
}

export function slashHookFor(deps: SlashCommandDeps): SlashHook {
  const handlers = buildSlashCommands(deps);
  return { commands: AGENT_RUNTIME_SLASH_COMMANDS, run: (input, clear) => runSlashCommand(handlers, input, clear) };
}
