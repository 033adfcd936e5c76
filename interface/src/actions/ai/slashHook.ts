// The composer's slash commands: the list offered while typing "/" and the runner Enter calls first. The
// command table plugs in here; until then no text is taken as a command and "/" lists nothing.

export interface SlashCommandEntry {
  command: string;
  description: string;
}

export interface SlashHook {
  commands: SlashCommandEntry[];
  /** Runs the input when it is a command; false leaves it to the send. */
  run(input: string): boolean | Promise<boolean>;
}

export interface SlashPanelDeps {
  [name: string]: unknown;
}

export function slashHookFor(deps: SlashPanelDeps): SlashHook {
  void deps;
  return { commands: [], run: () => false };
}
