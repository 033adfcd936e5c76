// Where the send loop and the composer get the panes they work on, the session facts, the system text and the
// context-block texts. One module, so the prompt builders' own home is one line away.

import { readAgentSettings } from "../../lib/agentSettings/agentSettings";
import { loadMcpToolsContext as loadMcpToolsNote } from "../../services/ai/sessionFacts";

export { activeEditorContext, pickContextSource, pickTerminalTarget, type ContextSource } from "./contextTargets";
export {
  buildSessionContextNote, clearProjectContextCache, gatherSessionFacts, loadRemoteProjectContext,
} from "../../services/ai/sessionFacts";
export {
  buildRuntimeSystemPrompt, buildSystemNote, type BuildRuntimeSystemPromptParams as RuntimeSystemPromptParams,
  type BuildSystemNoteParams as SystemNoteParams,
} from "../../lib/ai/systemPrompt";
export {
  buildDirectoryContextBlock, buildFileContextBlock, buildLocalFileContextEntry, dirnamePosix, extractReferencedPathRefs,
  extractReferencedPaths, isProbablyTextFile, REMOTE_FILE_CONTEXT_LIMIT, trimRemoteFileContent,
} from "../../lib/ai/context/contextText";

/** The MCP note of the settings as they are now. */
export function loadMcpToolsContext(): Promise<string | null> {
  return loadMcpToolsNote(readAgentSettings());
}
