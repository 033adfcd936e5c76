// Where the send loop and the composer get the panes they work on, the session facts, the system text and the
// context-block texts: one seam over their homes.

export { activeEditorContext, focusedHostId, pickContextSource, pickTerminalTarget, sessionLabelById, type ContextSource, type ToolSessionTarget } from "./contextTargets";
export {
  buildDirectoryContextBlock, buildFileContextBlock, buildLocalFileContextEntry, dirnamePosix, extractReferencedPathRefs, trimRemoteFileContent,
  type ManualContextEntry,
} from "../../lib/ai/context/contextText";
export { buildRuntimeSystemPrompt, buildSystemNote, longDate } from "../../lib/ai/systemPrompt";
export { clearProjectContextCache, gatherSessionFacts, loadMcpToolsContext, loadRemoteProjectContext } from "../../services/ai/sessionFacts";
export { readFileAsDataUrl } from "../../services/ai/localFiles";
