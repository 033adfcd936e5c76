// The system prompt builders.
export * from "./runtimePrompt";
export * from "./systemNote";
export * from "./remoteContext";
export { ACTIONS_SECTION, DOING_TASKS_SECTION, getAgentRules, getAskRules, TONE_SECTION, USING_TOOLS_SECTION } from "./sections";
