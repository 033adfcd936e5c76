// The composer's slash commands: the list offered while typing "/" and the runner Enter calls first.

import { AGENT_RUNTIME_SLASH_COMMANDS } from "../../lib/ai/tools/compatNames";
import { buildSlashCommands, runSlashCommand, type SlashCommandDeps } from "./slashCommands";

export interface SlashCommandEntry {
  command: string;
  description: string;
}

export interface SlashHook {
  commands: SlashCommandEntry[];
  /** Runs the input when it is a command; false leaves it to the send. */
  run(input: string): boolean | Promise<boolean>;
}

const COMMANDS: SlashCommandEntry[] = AGENT_RUNTIME_SLASH_COMMANDS.map((c) => ({ command: c.cmd, description: c.description }));

/** `state` gives the panel's state as it is when a command runs. */
export function slashHookFor(state: () => SlashCommandDeps): SlashHook {
  return {
    commands: COMMANDS,
    run: (input) => runSlashCommand(buildSlashCommands(state()), input, () => state().setInput("")),
  };
}
