// The system text of one request: the runtime family while the agent runtime is on (the default), else the
// older per-mode prompt with its sections joined by blank lines.

import { readAgentSettings, type AgentSettings } from "../../agentSettings/agentSettings";
import type { ChatMode } from "../tools/registry";
import type { TodoItem } from "../tools/runtimeTools";
import { buildRuntimeSystemPrompt, type PromptMode } from "./runtimePrompt";
import { AGENT_BASE_PROMPT, ASK_PROMPT_FILES_ONLY, ASK_PROMPT_WITH_COMMANDS, getAgentRules, getAskRules } from "./sections";

export interface BuildSystemNoteParams {
  /** The prune note when older messages were left out of the request. */
  baseSystemNote: string | null;
  chatMode: ChatMode;
  agentSessionId: string | null;
  askFileSessionId: string | null;
  askRunCommandAvailable: boolean;
  sessionContextNote: string;
  maxIterations: number;
  todoItems: readonly TodoItem[];
  customInstructions: string;
  skillsInstructions: string;
  getSessionMemoryLines?: () => readonly string[];
  mcpToolsNote?: string | null;
  projectInstructions?: string | null;
  persistentMemoryNote?: string | null;
  modelId?: string;
  date?: string;
}

/** `settings`: read fresh from page storage when absent. */
export function buildSystemNote(params: BuildSystemNoteParams, settings: AgentSettings = readAgentSettings()): string | null {
  const memory = params.getSessionMemoryLines?.() ?? [];
  if (settings.agentRuntime.enabled) {
    const mode: PromptMode = params.agentSessionId ? "agent" : params.askFileSessionId ? "ask" : "chat";
    const prompt = buildRuntimeSystemPrompt({
      mode,
      customInstructions: params.customInstructions,
      skillsInstructions: params.skillsInstructions,
      sessionContextNote: params.sessionContextNote,
      projectInstructions: params.projectInstructions ?? null,
      persistentMemoryNote: params.persistentMemoryNote ?? null,
      sessionMemoryLines: memory,
      mcpToolsNote: params.mcpToolsNote ?? null,
      outputStyle: settings.agentRuntime.outputStyle,
      language: settings.agentRuntime.language,
      permissionMode: settings.agentRuntime.permissionMode,
      maxIterations: params.maxIterations,
      todoItems: params.todoItems,
      modelId: params.modelId,
      date: params.date,
      askRunCommandAvailable: params.askRunCommandAvailable,
      todoPlanning: settings.enableTodoPlanning,
    });
    return prompt;
  }

  let modeText = "";
  if (params.agentSessionId) {
    modeText = `${AGENT_BASE_PROMPT}\n\n${getAgentRules(settings.enableTodoPlanning)}\n${params.sessionContextNote}`;
  } else if (params.askFileSessionId) {
    const ask = params.askRunCommandAvailable ? ASK_PROMPT_WITH_COMMANDS : ASK_PROMPT_FILES_ONLY;
    modeText = `${ask}\n\n${getAskRules(params.askRunCommandAvailable)}\n${params.sessionContextNote}`;
  }
  const custom = params.customInstructions?.trim() ?? "";
  const parts = [
    params.baseSystemNote ?? "",
    modeText.trim() ? modeText : "",
    params.projectInstructions ? "\n---\nPROJECT INSTRUCTIONS (auto-loaded):\n" + params.projectInstructions : "",
    params.persistentMemoryNote ?? "",
    memory.length ? "\n---\nSESSION MEMORY (this conversation — do not contradict):\n" + memory.join("\n") : "",
    custom ? "\n---\nUSER INSTRUCTIONS:\n" + custom : "",
    params.skillsInstructions?.trim() ? "\n---\nACTIVE SKILLS:\n" + params.skillsInstructions : "",
    params.mcpToolsNote ?? "",
  ].filter((p) => p.trim() !== "");
  return parts.length ? parts.join("\n\n") : null;
}
