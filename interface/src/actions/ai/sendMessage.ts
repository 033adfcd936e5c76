// What happens when the user sends a message: the user message is recorded, the tool runner and the system
// text are built, the first runtime turn runs, in agent mode follow-up turns keep the agent going until the
// work is finished, a ceiling is reached or the user stops it; then the conversation is saved, the user
// notified and a new conversation titled. Errors end in the panel's error line, worded for the user.

import { getEnabledSkillsInstructions, readAgentSettings } from "../../lib/agentSettings/agentSettings";
import { appendPersistentMemory, formatPersistentMemoryNote, loadPersistentMemory } from "../../lib/agentSettings/persistentMemory";
import {
  CONTEXT_PRUNE_NOTE, DOOM_LOOP_NOTICE, MAX_PREMATURE_STOP_RECOVERY_TURNS, MAX_SUBAGENTS_PER_MESSAGE, REPEATED_INTENT_NOTICE,
  SUBAGENT_ITERATION_CAP, TITLE_GENERATION_TIMEOUT_MS, assistantLooksPremature, ceilingNotice, followUpBlock, incompleteTodos,
  mapApiErrorToUserMessage, noKeyMessage,
} from "../../lib/ai/chat/sendRules";
import { compactConversation, needsCompaction } from "../../lib/ai/compaction";
import {
  appendDisplayMsg, appendedApiMessagesToDisplayMessages, pruneConversationMessages, setAssistantToolBatchSummary,
  type AssistantDisplayMsg, type CompactionDisplayMsg, type DisplayMsg, type ImageAttachment, type ToolDisplayMsg, type UserDisplayMsg,
} from "../../lib/ai/conversation";
import type { ProviderId } from "../../lib/ai/providers";
import { generateConversationTitle, generateToolBatchSummary } from "../../lib/ai/sideRequests";
import type { ChatMode } from "../../lib/ai/tools/registry";
import type { TodoItem } from "../../lib/ai/tools/runtimeTools";
import { appendAgentRuntimeEvent } from "../../lib/ai/diagnostics";
import { errorMessage, isAbortError } from "../../lib/ai/transport";
import { randomId } from "../../lib/randomId";
import { runRuntimeTurn, syncRuntimeState, type AiRuntime, type RuntimeTurnResult } from "../../services/ai/aiRuntime";
import { createAgentRuntimeCoordinator } from "../../services/ai/subagentCoordinator";
import { createToolRunner } from "../../services/ai/toolRunner";
import type { ToolEnv } from "../../services/ai/toolEnv";
import { useAppStore } from "../../store/useAppStore";
import {
  buildRuntimeSystemPrompt, buildSystemNote, clearProjectContextCache, focusedHostId, gatherSessionFacts, loadMcpToolsContext, loadRemoteProjectContext, longDate,
  pickContextSource, pickTerminalTarget, type ContextSource, type ToolSessionTarget,
} from "./promptDeps";

export interface SendPanel {
  /** The live shown list (updated synchronously by `setMessages`). */
  messages(): DisplayMsg[];
  setMessages(update: DisplayMsg[] | ((list: DisplayMsg[]) => DisplayMsg[])): void;
  setLoading(on: boolean): void;
  setError(text: string | null): void;
  todos(): TodoItem[];
  setTodos(items: TodoItem[]): void;
  setActivity(text: string | null): void;
  /** Saves the messages under the conversation (a new one when `id` is null); answers its id. */
  save(messages: DisplayMsg[], id: string | null): string;
  resetDraft(): void;
  registerAbort(controller: AbortController | null): void;
  resolveInjectedContext(text: string): Promise<{ injectedContext: string; contextLabels: string[] }>;
  sessionMemory(): string[];
  appendSessionMemory(note: string): void;
  updateTitle(id: string, title: string): void;
  hostLabelFor(sessionId: string): string;
  runtime(): AiRuntime;
}

export interface SendInput {
  text: string;
  attachments: ImageAttachment[];
  provider: ProviderId | null;
  modelId: string;
  keys: Partial<Record<ProviderId, string>>;
  chatMode: ChatMode;
  activeId: string | null;
  loading: boolean;
}

const isUser = (m: DisplayMsg): m is UserDisplayMsg => m.kind === "user";

function dropTrailingEmptyAssistant(list: DisplayMsg[]): DisplayMsg[] {
  const last = list[list.length - 1];
  return last?.kind === "assistant" && !last.content && !last.toolCalls?.length ? list.slice(0, -1) : list;
}

function setLastAssistantContent(list: DisplayMsg[], text: string): DisplayMsg[] {
  for (let i = list.length - 1; i >= 0; i--) {
    if (list[i].kind === "assistant") {
      const next = [...list];
      next[i] = { ...(list[i] as AssistantDisplayMsg), content: text };
      return next;
    }
  }
  return text ? [...list, { id: randomId(), kind: "assistant", content: text }] : list;
}

/** Converted tool messages replaced by the rich ones the tools already showed (diffs, status, undo data). */
function mergeLiveToolMessages(converted: DisplayMsg[], live: readonly DisplayMsg[]): DisplayMsg[] {
  const rich = new Map<string, ToolDisplayMsg>();
  for (const m of live) if (m.kind === "tool" && m.toolCallId && m.command) rich.set(m.toolCallId, m);
  return converted.map((m) => (m.kind === "tool" && m.toolCallId && rich.has(m.toolCallId) ? { ...rich.get(m.toolCallId)!, id: m.id } : m));
}

function lastAssistantText(list: readonly DisplayMsg[]): string {
  for (let i = list.length - 1; i >= 0; i--) if (list[i].kind === "assistant") return (list[i] as AssistantDisplayMsg).content.trim();
  return "";
}

function appendNotice(list: DisplayMsg[], notice: string): DisplayMsg[] {
  const last = list[list.length - 1];
  if (last?.kind === "assistant" && last.content.includes(notice)) return list;
  return appendDisplayMsg(list, { kind: "assistant", content: notice });
}

async function notifyDone(): Promise<void> {
  const N = (globalThis as { Notification?: typeof Notification }).Notification;
  if (!N) return;
  try {
    let permission = N.permission;
    if (permission !== "granted" && permission !== "denied") permission = await N.requestPermission();
    if (permission === "granted") new N("Tesmoro Agent", { body: "Task completed." });
  } catch {
    // a refused or failing notification changes nothing
  }
}

function maybeAutoGenerateTitle(o: { isNew: boolean; id: string; apiKey: string; first: string; provider: ProviderId; modelId: string; update(id: string, t: string): void }): void {
  if (!o.isNew || !o.modelId || !o.first.trim()) return;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const late = new Promise<null>((resolve) => (timer = setTimeout(() => resolve(null), TITLE_GENERATION_TIMEOUT_MS)));
  Promise.race([generateConversationTitle(o.provider, o.modelId, o.apiKey, o.first), late])
    .then((title) => {
      if (title) o.update(o.id, title);
    })
    .catch(() => {})
    .finally(() => clearTimeout(timer));
}

export async function sendMessage(input: SendInput, panel: SendPanel): Promise<void> {
  const text = input.text.trim();
  if ((!text && input.attachments.length === 0) || input.loading || !input.provider) return;
  const provider = input.provider;
  const key = input.keys[provider];
  if (!key) {
    panel.setMessages((list) => appendDisplayMsg(list, { kind: "assistant", content: noKeyMessage(provider) }));
    return;
  }
  const settings = readAgentSettings();
  const maxIterations = Math.max(1, settings.maxIterations);
  const preferredHost = focusedHostId();
  let agentTarget: ToolSessionTarget | null = null;
  let askFileSource: ContextSource | null = null;
  let askCommandTarget: ToolSessionTarget | null = null;
  if (input.chatMode === "agent") agentTarget = pickTerminalTarget(preferredHost);
  if (input.chatMode === "ask") {
    askFileSource = pickContextSource(preferredHost);
    askCommandTarget = pickTerminalTarget(askFileSource?.hostId ?? preferredHost);
  }
  const askRunCommandAvailable = !!askCommandTarget;
  const isNew = !input.activeId && panel.messages().length === 0;

  panel.setLoading(true);
  panel.setError(null);
  panel.setTodos([]);
  let conversationId: string | null = input.activeId;
  let controller: AbortController | null = null;
  try {
    const { injectedContext, contextLabels } = await panel.resolveInjectedContext(text);
    const user: UserDisplayMsg = { id: randomId(), kind: "user", content: text };
    if (input.attachments.length) user.attachments = input.attachments;
    if (injectedContext) user.injectedContext = injectedContext;
    if (contextLabels.length) user.contextLabels = contextLabels;
    const withUser = appendDisplayMsg(panel.messages(), user);
    conversationId = panel.save(withUser, conversationId);
    panel.setMessages(withUser);
    panel.resetDraft();
    panel.setMessages((list) => appendDisplayMsg(list, { kind: "assistant", content: "" }));

    controller = new AbortController();
    const signal = controller.signal;
    panel.registerAbort(controller);

    const pruned = pruneConversationMessages(withUser);
    const baseNote = pruned.omitted ? CONTEXT_PRUNE_NOTE : null;
    const facts = await gatherSessionFacts({ agentTarget, askCommandTarget, askFileSource });
    const sessionFacts = facts.note;
    const remoteHome = facts.remoteHome;
    const persistentNote = preferredHost ? formatPersistentMemoryNote(loadPersistentMemory(preferredHost)) : null;
    const [projectInstructions, mcpNote] = await Promise.all([
      loadRemoteProjectContext(agentTarget?.sessionId ?? null, isNew).catch(() => null),
      loadMcpToolsContext(settings).catch(() => null),
    ]);
    const date = longDate(new Date());
    let todos: TodoItem[] = [];
    const setTodosTracked = (update: (items: TodoItem[]) => TodoItem[]) => {
      todos = update(todos);
      panel.setTodos(todos);
    };

    const env: ToolEnv = {
      appendToolResult: (message) => panel.setMessages((list) => appendToolAfterAssistant(list, message)),
      hostLabelFor: (sessionId) => panel.hostLabelFor(sessionId),
      settings: () => readAgentSettings(),
      signal,
      sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
      onInstructionsWritten: clearProjectContextCache,
    };
    const appendChunk = (chunk: string) => panel.setMessages((list) => appendToLastAssistant(list, chunk));
    const activity = settings.agentRuntime.statusLineEnabled ? (t: string | null) => panel.setActivity(t) : undefined;

    const coordinator = createAgentRuntimeCoordinator({
      conversationId,
      maxSubagentsPerTurn: MAX_SUBAGENTS_PER_MESSAGE,
      spawn: async (request) => {
        if (signal.aborted) return "Error: parent session was cancelled.";
        const budget = Math.min(request.budget, SUBAGENT_ITERATION_CAP);
        const subTarget = agentTarget && request.cwd ? { ...agentTarget, cwdHint: request.cwd } : agentTarget;
        const subRunner = createToolRunner({
          conversationId, agentTarget: subTarget, askFileSource, askCommandTarget, maxOutputChars: () => readAgentSettings().maxOutputChars, remoteHome,
          env, abortSignal: signal, askQuestion: null, spawnSubAgent: null,
        });
        const readOnly = request.mode === "read-only";
        const prompt = [
          readOnly ? "You are a read-only sub-agent: do not write files or run mutating commands." : "",
          buildRuntimeSystemPrompt({
            mode: "agent", customInstructions: settings.customInstructions, skillsInstructions: getEnabledSkillsInstructions(),
            sessionContextNote: (request.cwd ? `Working directory: ${request.cwd}\n` : "") + sessionFacts, projectInstructions,
            persistentMemoryNote: persistentNote, sessionMemoryLines: [], mcpToolsNote: mcpNote, outputStyle: settings.agentRuntime.outputStyle,
            language: settings.agentRuntime.language, permissionMode: readOnly ? "default" : settings.agentRuntime.permissionMode,
            maxIterations: budget, todoItems: [], modelId: input.modelId, date,
          }),
        ].filter(Boolean).join("\n");
        try {
          const result = await runRuntimeTurn(panel.runtime(), {
            request: {
              conversationId, provider, modelId: input.modelId, chatMode: "agent", messages: [{ id: randomId(), kind: "user", content: request.task }],
              system: prompt, iterCap: budget, agentSessionId: subTarget?.sessionId ?? null, askFileSessionId: askFileSource?.sessionId ?? null,
              askRunCommandAvailable,
            },
            runTool: subRunner, appendAssistantChunk: () => {}, abortSignal: signal,
          });
          return result.text || "(sub-agent returned no output)";
        } catch (error) {
          const message = errorMessage(error).slice(0, 240);
          appendAgentRuntimeEvent({ type: "subagent", action: "failed", detail: message, conversationId: conversationId ?? undefined });
          return "Error: Sub-agent execution failed: " + message;
        }
      },
    });

    const runner = createToolRunner({
      conversationId, agentTarget, askFileSource, askCommandTarget, maxOutputChars: () => readAgentSettings().maxOutputChars, remoteHome,
      workingDirectory: facts.workingDirectory,
      appendSessionMemory: (note) => panel.appendSessionMemory(note),
      setCurrentActivity: activity,
      setTodoItemsTracked: setTodosTracked,
      getTodoItems: () => todos,
      env,
      abortSignal: signal,
      spawnSubAgent: (task, options) => coordinator.run({
        task, mode: (options.mode as "default") ?? "default", budget: Math.min(maxIterations, SUBAGENT_ITERATION_CAP),
        model: options.model as string | undefined, name: options.name as string | undefined, team_name: options.team_name as string | undefined,
        isolation: options.isolation as "none" | undefined, cwd: options.cwd as string | undefined,
      }),
      appendVerboseChunk: settings.verboseToolOutput ? appendChunk : undefined,
      appendPersistentMemory: preferredHost ? (t) => appendPersistentMemory(preferredHost, t) : undefined,
      openBrowserTab: (url) => {
        const store = useAppStore.getState();
        const paneId = store.addTab();
        if (!paneId) return;
        store.setPane(paneId, { kind: "browser", hostId: null, browserUrl: url, sessionId: null, status: "idle", errorMsg: undefined, sessionTitle: "Browser" });
        store.setFocusedPane(paneId);
      },
      provider,
      providerModelId: input.modelId,
    });

    const system = (extra?: string) => {
      const note = buildSystemNote({
        baseSystemNote: baseNote, chatMode: input.chatMode, agentSessionId: agentTarget?.sessionId ?? null,
        askFileSessionId: askFileSource?.sessionId ?? null, askRunCommandAvailable, sessionContextNote: sessionFacts, maxIterations,
        todoItems: todos, customInstructions: settings.customInstructions.trim(), skillsInstructions: getEnabledSkillsInstructions(),
        getSessionMemoryLines: () => panel.sessionMemory(), mcpToolsNote: mcpNote, projectInstructions, persistentMemoryNote: persistentNote,
        modelId: input.modelId, date,
      });
      if (!extra) return note;
      return note ? `${note}\n\n${extra}` : extra.trim();
    };

    const compactions: CompactionDisplayMsg[] = [];
    const onCompacted = (sent: number) => (summary: string, keptCount: number) => {
      const message: CompactionDisplayMsg = { id: randomId(), kind: "compaction", summary, omittedCount: Math.max(0, sent - keptCount) };
      compactions.push(message);
      panel.setMessages((list) => appendDisplayMsg(list, message));
      panel.save(panel.messages(), conversationId);
    };
    const runTurn = (messages: DisplayMsg[], iterCap: number, extra?: string) => runRuntimeTurn(panel.runtime(), {
      request: {
        conversationId, provider, modelId: input.modelId, chatMode: input.chatMode, messages, system: system(extra), iterCap,
        agentSessionId: agentTarget?.sessionId ?? null, askFileSessionId: askFileSource?.sessionId ?? null, askRunCommandAvailable,
      },
      runTool: runner, appendAssistantChunk: appendChunk, abortSignal: signal, onStatus: activity, onCompacted: onCompacted(messages.length),
    });

    const first = await runTurn(pruned.messages, maxIterations);
    let shown = shownAfterTurn([...withUser, ...compactions.splice(0)], first, provider, panel.messages());
    panel.setMessages(shown);
    if (input.chatMode === "agent") {
      shown = await runContinuationLoop({
        conversationId, provider, modelId: input.modelId, key, messages: shown, first, todos: () => todos, signal, maxIterations,
        runTurn, compactions, panel, activity,
      });
    }
    panel.save(panel.messages(), conversationId);
    void syncRuntimeState(panel.runtime(), conversationId);
    if (readAgentSettings().notifyOnComplete && input.chatMode === "agent") void notifyDone();
    maybeAutoGenerateTitle({
      isNew, id: conversationId, apiKey: key, first: text || contextLabels[0] || "", provider, modelId: input.modelId,
      update: (id, t) => panel.updateTitle(id, t),
    });
  } catch (error) {
    panel.setTodos(panel.todos().map((t) => (t.status === "in_progress" ? { ...t, status: "blocked" } : t)));
    panel.setMessages((list) => dropTrailingEmptyAssistant(list));
    const aborted = isAbortError(error) || !!controller?.signal.aborted;
    // An aborted request keeps what was shown up to the stop.
    if (conversationId && panel.messages().some(isUser)) panel.save(panel.messages(), conversationId);
    if (!aborted) panel.setError(mapApiErrorToUserMessage(errorMessage(error)));
  } finally {
    panel.setActivity(null);
    panel.registerAbort(null);
    panel.setLoading(false);
  }
}

function appendToLastAssistant(list: DisplayMsg[], chunk: string): DisplayMsg[] {
  for (let i = list.length - 1; i >= 0; i--) {
    if (list[i].kind === "assistant") {
      const next = [...list];
      const old = list[i] as AssistantDisplayMsg;
      next[i] = { ...old, content: old.content + chunk };
      return next;
    }
  }
  return [...list, { id: randomId(), kind: "assistant", content: chunk }];
}

function appendToolAfterAssistant(list: DisplayMsg[], tool: ToolDisplayMsg): DisplayMsg[] {
  // The tool card goes after the streamed text; the streaming target moves after it.
  const last = list[list.length - 1];
  const head = last?.kind === "assistant" && !last.content ? list.slice(0, -1) : list;
  return [...head, { ...tool, id: tool.id ?? randomId() }, { id: randomId(), kind: "assistant", content: "" }];
}

function shownAfterTurn(before: DisplayMsg[], turn: RuntimeTurnResult, provider: ProviderId, live: readonly DisplayMsg[]): DisplayMsg[] {
  const converted = appendedApiMessagesToDisplayMessages(turn.appendedMessages, provider);
  let list = [...before, ...mergeLiveToolMessages(converted, live)];
  list = setLastAssistantContent(list, turn.text);
  return dropTrailingEmptyAssistant(list);
}

interface LoopOptions {
  conversationId: string;
  provider: ProviderId;
  modelId: string;
  key: string;
  messages: DisplayMsg[];
  first: RuntimeTurnResult;
  todos(): TodoItem[];
  signal: AbortSignal;
  maxIterations: number;
  runTurn(messages: DisplayMsg[], iterCap: number, extra?: string): Promise<RuntimeTurnResult>;
  compactions: CompactionDisplayMsg[];
  panel: SendPanel;
  activity?: (t: string | null) => void;
}

export async function runContinuationLoop(o: LoopOptions): Promise<DisplayMsg[]> {
  let list = o.messages;
  if (o.signal.aborted) return list;
  const ceiling = Math.max(0, o.maxIterations - 1);
  let turnsUsed = o.first.iterationsUsed || 1;
  let recoveries = 0;
  let followUps = 0;
  const show = (next: DisplayMsg[]) => {
    list = next;
    o.panel.setMessages(list);
  };
  const stopWith = (notice: string) => {
    show(appendNotice(list, notice));
    o.panel.save(list, o.conversationId);
  };
  for (;;) {
    if (o.signal.aborted) return list;
    const settings = readAgentSettings();
    if (needsCompaction(list, settings.autoCompactThreshold, o.modelId)) {
      const compacted = await compactConversation(list, o.provider, o.modelId, o.key, o.signal, settings.autoCompactThreshold, o.activity, o.modelId, undefined, o.conversationId)
        .catch(() => null);
      if (compacted) {
        show(compacted);
        o.panel.save(list, o.conversationId);
      }
    }
    const incomplete = incompleteTodos(o.todos());
    const premature = incomplete.length === 0 && assistantLooksPremature(lastAssistantText(list));
    if (incomplete.length === 0 && !premature) return list;
    if (turnsUsed >= o.maxIterations || followUps >= ceiling) {
      stopWith(ceilingNotice(o.maxIterations, incomplete));
      return list;
    }
    if (premature && recoveries >= MAX_PREMATURE_STOP_RECOVERY_TURNS) {
      stopWith(REPEATED_INTENT_NOTICE);
      return list;
    }
    const block = followUpBlock(incomplete, list);
    if (premature) recoveries++;
    followUps++;
    const before = list;
    let turn: RuntimeTurnResult;
    try {
      turn = await o.runTurn(pruneConversationMessages(list).messages, Math.max(1, o.maxIterations - turnsUsed), block);
    } catch (error) {
      o.panel.setMessages((l) => dropTrailingEmptyAssistant(l));
      throw error;
    }
    turnsUsed += turn.iterationsUsed || 1;
    show(shownAfterTurn([...before, ...o.compactions.splice(0)], turn, o.provider, o.panel.messages()));
    if (turn.hadToolCalls) labelToolBatch(o, before.length);
    if (turn.stopReason === "doom_loop") {
      stopWith(DOOM_LOOP_NOTICE);
      return list;
    }
    if (turn.text === "Context window is full. Please start a new conversation.") return list;
    if (turn.stopReason === "completed" && !turn.hadToolCalls && !assistantLooksPremature(turn.text.trim())) return list;
  }
}

function labelToolBatch(o: LoopOptions, from: number): void {
  const tools = o.panel.messages().slice(from).filter((m): m is ToolDisplayMsg => m.kind === "tool");
  if (tools.length === 0) return;
  const list = o.panel.messages();
  let owner: AssistantDisplayMsg | null = null;
  for (let i = from; i >= 0 && i < list.length; i--) {
    if (list[i].kind === "assistant" && list[i].id) {
      owner = list[i] as AssistantDisplayMsg;
      break;
    }
  }
  if (!owner?.id) return;
  const id = owner.id;
  void generateToolBatchSummary(
    tools.map((t) => ({ name: t.toolName || t.command, input: t.toolInput ?? {}, output: t.output.slice(0, 400) })), o.provider, o.key,
  ).then((label) => {
    if (label && !o.signal.aborted) o.panel.setMessages((l) => setAssistantToolBatchSummary(l, id, label));
  }).catch(() => {});
}
