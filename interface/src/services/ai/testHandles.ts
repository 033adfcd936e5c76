// What the browser tests call of the assistant's engine, loaded only on pages opened by the test relay.

export { runRuntimeTurn } from "./aiRuntime";
export { generateConversationTitle, generateToolBatchSummary } from "../../lib/ai/sideRequests";
export { streamOpenAICompatOnce } from "../../lib/ai/stream";
export { estimateTokenCount, warmupTokenEncoder } from "../../lib/ai/tokens";
