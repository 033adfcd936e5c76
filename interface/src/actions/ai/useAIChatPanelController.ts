// The AI panel's state and actions: provider keys and selection, the shown conversation and the stored
// ones, the composer's draft and queue, the confirmations and questions the tools wait on, the todo list,
// the activity line and the session memory. Sending is sendMessage; storage is chatStorage.

import { useCallback, useEffect, useMemo, useRef, useState, type ClipboardEvent, type DragEvent, type KeyboardEvent } from "react";
import { addAlwaysAllowedCommand, readAgentSettings } from "../../lib/agentSettings/agentSettings";
import { clearDeniedPermissions } from "../../lib/agentPolicy/permissionPolicy";
import {
  clampPanelWidth, readStoredAISelection, readStoredChatMode, readStoredConversations, readStoredPanelWidth,
  writeActiveConversationId, writeStoredAISelection, writeStoredChatMode, writeStoredConversations, writeStoredPanelWidth,
  type StoredConversation,
} from "../../lib/ai/chat/chatStorage";
import { searchConversations, syncActiveConversation, updateConversationTitle, upsertConversation } from "../../lib/ai/chat/conversationList";
import { appendSessionMemoryNote } from "../../lib/ai/chat/sendRules";
import { resetCompactionCircuitBreaker } from "../../lib/ai/compaction";
import { conversationTitleFor, estimateMessageTokens, type DisplayMsg, type ImageAttachment, type ToolDisplayMsg } from "../../lib/ai/conversation";
import { ALL_PROVIDER_IDS, buildProviders, OPENROUTER_MODELS_EVENT, resetSessionCost, type ProviderDef, type ProviderId } from "../../lib/ai/providers";
import { warmupTokenEncoderInSlices } from "../../lib/ai/tokens";
import { resetToolCircuitBreakers } from "../../lib/ai/tools/guards";
import type { ChatMode } from "../../lib/ai/tools/registry";
import type { TodoItem } from "../../lib/ai/tools/runtimeTools";
import { clearStoredTasks } from "../../lib/ai/tools/taskStore";
import { browserPageHost } from "../../lib/pageStorage";
import { randomId } from "../../lib/randomId";
import { gateway } from "../../platform/gateway";
import { useAppStore } from "../../store/useAppStore";
import type { AiRuntime } from "../../services/ai/aiRuntime";
import {
  clearPendingCommands, onPendingChange, pendingCommands, pendingQuestions, resolveCommandConfirmation, resolveQuestion,
  type PendingCommand, type PendingQuestion,
} from "../../services/ai/confirmations";
import { clearRemoteReadState, executeWriteTool } from "../../services/ai/fileTools";
import { requestSettingsTab } from "../../services/settings/settingsTabRequests";
import { openSettingsTab } from "../workspace/settingsTab";
import {
  activeEditorEntry, currentDirectoryEntry, hostLabelForSession, imageAttachment, localFileEntry, parseSftpReference, readRemoteFileEntry,
  resolveInjectedContext, withReferenceLine, type ManualContextEntry,
} from "./composerContext";
import { sendMessage, type SendPanel } from "./sendMessage";
import { slashHookFor } from "./slashHook";
import { SFTP_FILE_REF_TYPE } from "../../types/sftp";

const LEGACY_KEYS = ["tesmoro.agentRuntime.plans.v1", "tesmoro.agentRuntime.tasks.v1", "tesmoro.agentRuntime.diagnostics.v1"];
// The gauge is recounted at most this often while a reply streams.
const GAUGE_REFRESH_MS = 400;

function readJson(key: string): unknown {
  try {
    return JSON.parse(localStorage.getItem(key) ?? "null") ?? [];
  } catch {
    return [];
  }
}

function runtime(): AiRuntime {
  return gateway().aiRuntime as unknown as AiRuntime;
}

export function useAIChatPanelController() {
  const host = useMemo(() => browserPageHost(), []);
  const [catalogue, setCatalogue] = useState<Record<ProviderId, ProviderDef>>(() => buildProviders());
  const [keys, setKeys] = useState<Partial<Record<ProviderId, string>>>({});
  const [available, setAvailable] = useState<ProviderId[] | null>(null);
  const [provider, setProvider] = useState<ProviderId | null>(null);
  const [modelId, setModelId] = useState("");
  const [messages, setShown] = useState<DisplayMsg[]>([]);
  const live = useRef<DisplayMsg[]>([]);
  const [conversations, setConversationState] = useState<StoredConversation[]>(() => readStoredConversations(host));
  const conversationsRef = useRef(conversations);
  const [activeId, setActiveState] = useState<string | null>(null);
  const activeRef = useRef<string | null>(null);
  const [input, setInputState] = useState("");
  const inputRef = useRef("");
  const [attachments, setAttachments] = useState<ImageAttachment[]>([]);
  const attachmentsRef = useRef<ImageAttachment[]>([]);
  const [contextEntries, setContextEntries] = useState<ManualContextEntry[]>([]);
  const contextRef = useRef<ManualContextEntry[]>([]);
  const droppedHosts = useRef(new Map<string, string | null>());
  const [contextBusy, setContextBusy] = useState(false);
  const [dropTarget, setDropTarget] = useState(false);
  const [contextPickerOpen, setContextPickerOpen] = useState(false);
  const [modeMenuOpen, setModeMenuOpen] = useState(false);
  const [loading, setLoadingState] = useState(false);
  const loadingRef = useRef(false);
  const [error, setError] = useState<string | null>(null);
  const [chatMode, setChatMode] = useState<ChatMode>(() => readStoredChatMode(host));
  const [width, setWidth] = useState(() => readStoredPanelWidth(host));
  const [historyOpen, setHistoryOpen] = useState(false);
  const [historyQuery, setHistoryQuery] = useState("");
  const [pickerOpen, setPickerOpen] = useState(false);
  const [pickerProvider, setPickerProvider] = useState<ProviderId | null>(null);
  const [pickerModel, setPickerModel] = useState("");
  const [confirmations, setConfirmations] = useState<readonly PendingCommand[]>(() => [...pendingCommands()]);
  const [question, setQuestion] = useState<PendingQuestion | null>(() => pendingQuestions()[0] ?? null);
  const [todos, setTodoState] = useState<TodoItem[]>([]);
  const todosRef = useRef<TodoItem[]>([]);
  const [activity, setActivity] = useState<string | null>(null);
  const [memory, setMemoryState] = useState<string[]>([]);
  const memoryRef = useRef<string[]>([]);
  const [queueLength, setQueueLength] = useState(0);
  const queue = useRef<string[]>([]);
  const abort = useRef<AbortController | null>(null);
  const sendCount = useRef(0);
  const mounted = useRef(true);

  const setMessages = useCallback((update: DisplayMsg[] | ((list: DisplayMsg[]) => DisplayMsg[])) => {
    live.current = typeof update === "function" ? update(live.current) : update;
    if (mounted.current) setShown(live.current);
  }, []);
  const setConversations = useCallback((list: StoredConversation[]) => {
    // Written at once, not from an effect, so a panel closed mid-request still saves.
    const written = writeStoredConversations(host, list, activeRef.current);
    conversationsRef.current = written ?? list;
    if (mounted.current) setConversationState(conversationsRef.current);
  }, [host]);
  const setActive = useCallback((id: string | null) => {
    if (activeRef.current !== id) {
      memoryRef.current = [];
      if (mounted.current) setMemoryState([]);
      sendCount.current = 0;
      resetSessionCost();
    }
    activeRef.current = id;
    writeActiveConversationId(host, id);
    if (mounted.current) setActiveState(id);
  }, [host]);
  const setLoading = useCallback((on: boolean) => {
    loadingRef.current = on;
    if (mounted.current) setLoadingState(on);
  }, []);
  const setInput = useCallback((text: string) => {
    inputRef.current = text;
    setInputState(text);
  }, []);
  const setTodos = useCallback((items: TodoItem[]) => {
    todosRef.current = items;
    if (mounted.current) setTodoState(items);
  }, []);
  const setAttachmentList = useCallback((list: ImageAttachment[]) => {
    attachmentsRef.current = list;
    setAttachments(list);
  }, []);
  const setContextList = useCallback((list: ManualContextEntry[]) => {
    contextRef.current = list;
    setContextEntries(list);
  }, []);

  const resetDraft = useCallback(() => {
    if (!mounted.current) return;
    setInput("");
    setAttachmentList([]);
    setContextList([]);
    droppedHosts.current.clear();
    setError(null);
    setContextPickerOpen(false);
  }, [setInput, setAttachmentList, setContextList]);

  // ---- mount: legacy state, stored list, keys ------------------------------------------------------------
  useEffect(() => {
    mounted.current = true;
    void runtime()?.migrateLegacyState?.({ plans: readJson(LEGACY_KEYS[0]), tasks: readJson(LEGACY_KEYS[1]), diagnostics: readJson(LEGACY_KEYS[2]) });
    writeActiveConversationId(host, null);
    void (async () => {
      const found: Partial<Record<ProviderId, string>> = {};
      // An unreadable key counts as none.
      const read = await Promise.all(ALL_PROVIDER_IDS.map((p) => gateway().aiKeys.get(p).catch(() => null)));
      ALL_PROVIDER_IDS.forEach((p, i) => {
        const key = read[i];
        if (key) found[p] = key;
      });
      if (!mounted.current) return;
      setKeys(found);
      setAvailable(ALL_PROVIDER_IDS.filter((p) => !!found[p]));
    })();
    const rebuild = () => setCatalogue(buildProviders());
    window.addEventListener(OPENROUTER_MODELS_EVENT, rebuild);
    const unsubscribe = onPendingChange(() => {
      setConfirmations([...pendingCommands()]);
      setQuestion(pendingQuestions()[0] ?? null);
    });
    return () => {
      mounted.current = false;
      window.removeEventListener(OPENROUTER_MODELS_EVENT, rebuild);
      unsubscribe();
      abort.current?.abort();
      clearPendingCommands();
    };
  }, [host]);

  // The encoder is built in idle-time slices once the keys are read and the composer has painted; the gauge
  // and the composer count by characters until it is ready.
  const keysRead = available !== null;
  useEffect(() => {
    if (!keysRead) return;
    const frame = requestAnimationFrame(() => void warmupTokenEncoderInSlices());
    return () => cancelAnimationFrame(frame);
  }, [keysRead]);

  // Selection: the stored one when its provider has a key, else the first provider with one.
  useEffect(() => {
    if (!available || available.length === 0) return;
    const stored = readStoredAISelection(host);
    const pick = stored && available.includes(stored.provider) ? stored.provider : available[0];
    const models = catalogue[pick]?.models ?? [];
    const model = stored && stored.provider === pick && models.some((m) => m.id === stored.modelId) ? stored.modelId : models[0]?.id ?? "";
    setProvider(pick);
    setModelId(model);
  }, [available, catalogue, host]);

  useEffect(() => writeStoredPanelWidth(host, width), [host, width]);
  useEffect(() => {
    if (provider && modelId) writeStoredAISelection(host, { provider, modelId });
  }, [host, provider, modelId]);
  useEffect(() => writeStoredChatMode(host, chatMode), [host, chatMode]);

  // Settled shown messages of the active conversation are copied into its entry.
  useEffect(() => {
    const id = activeRef.current;
    if (loading || !id || messages.length === 0) return;
    if (!conversationsRef.current.some((c) => c.id === id)) return;
    setConversations(syncActiveConversation(conversationsRef.current, id, messages));
  }, [messages, loading, setConversations]);

  // ---- the queue: the next prompt goes out once loading ends ---------------------------------------------
  const sendRef = useRef<(text?: string, auto?: boolean) => Promise<void>>(async () => {});
  useEffect(() => {
    if (loading || queue.current.length === 0) return;
    const next = queue.current.shift()!;
    setQueueLength(queue.current.length);
    setInput(next);
    const frame = requestAnimationFrame(() => void sendRef.current(next, true));
    return () => cancelAnimationFrame(frame);
  }, [loading, setInput]);

  const panel: SendPanel = useMemo(() => ({
    messages: () => live.current,
    setMessages,
    setLoading,
    setError: (t) => mounted.current && setError(t),
    todos: () => todosRef.current,
    setTodos,
    setActivity: (t) => mounted.current && setActivity(t),
    save: (list, id) => {
      const { list: next, id: saved } = upsertConversation(conversationsRef.current, list, id);
      activeRef.current = saved;
      setConversations(next);
      setActive(saved);
      return saved;
    },
    resetDraft,
    registerAbort: (c) => void (abort.current = c),
    resolveInjectedContext: (text) => resolveInjectedContext(text, contextRef.current, droppedHosts.current),
    sessionMemory: () => memoryRef.current,
    appendSessionMemory: (note) => {
      memoryRef.current = appendSessionMemoryNote(memoryRef.current, note);
      if (mounted.current) setMemoryState(memoryRef.current);
    },
    updateTitle: (id, title) => setConversations(updateConversationTitle(conversationsRef.current, id, title)),
    hostLabelFor: hostLabelForSession,
    runtime,
  }), [setMessages, setLoading, setTodos, resetDraft, setConversations, setActive]);

  const send = useCallback(async (text?: string, auto = false) => {
    const body = text ?? inputRef.current;
    if (!provider) return;
    sendCount.current += 1;
    await sendMessage({
      text: body, attachments: auto ? [] : attachmentsRef.current, provider, modelId, keys, chatMode, activeId: activeRef.current,
      loading: loadingRef.current,
    }, panel);
  }, [provider, modelId, keys, chatMode, panel]);
  sendRef.current = send;

  const stopAgent = useCallback(() => {
    queue.current = [];
    setQueueLength(0);
    abort.current?.abort();
    clearPendingCommands();
    setLoading(false);
    const q = pendingQuestions()[0];
    if (q) resolveQuestion(q.id, "");
    setActivity(null);
  }, [setLoading]);

  const leaveConversation = useCallback(() => {
    abort.current?.abort();
    clearPendingCommands();
    clearRemoteReadState();
    resetToolCircuitBreakers();
  }, []);

  const startNewConversation = useCallback(() => {
    const old = activeRef.current;
    leaveConversation();
    if (old) {
      clearStoredTasks(old);
      clearDeniedPermissions(old);
      resetCompactionCircuitBreaker(old);
    }
    setActive(null);
    setMessages([]);
    setTodos([]);
    resetDraft();
    setHistoryOpen(false);
  }, [leaveConversation, setActive, setMessages, setTodos, resetDraft]);

  const openConversation = useCallback((id: string) => {
    const entry = conversationsRef.current.find((c) => c.id === id);
    if (!entry) return;
    leaveConversation();
    resetCompactionCircuitBreaker(id);
    setActive(id);
    setMessages(entry.messages);
    setTodos([]);
    resetDraft();
    setHistoryOpen(false);
  }, [leaveConversation, setActive, setMessages, setTodos, resetDraft]);

  const deleteConversation = useCallback((id: string) => {
    clearStoredTasks(id);
    clearDeniedPermissions(id);
    const rest = conversationsRef.current.filter((c) => c.id !== id);
    if (activeRef.current === id) {
      clearRemoteReadState();
      const next = rest[0] ?? null;
      setActive(next?.id ?? null);
      setMessages(next?.messages ?? []);
      setTodos([]);
      resetDraft();
    }
    setConversations(rest);
  }, [setActive, setMessages, setTodos, resetDraft, setConversations]);

  const forkConversationAt = useCallback((index: number) => {
    const prefix = live.current.slice(0, index + 1);
    const { list, id } = upsertConversation(conversationsRef.current, prefix, null);
    activeRef.current = id;
    setConversations(list);
    setActive(id);
    setMessages(prefix);
    setTodos([]);
    resetDraft();
  }, [setConversations, setActive, setMessages, setTodos, resetDraft]);

  const retryLastMessage = useCallback(() => {
    const last = [...live.current].reverse().find((m) => m.kind === "user");
    if (last && last.kind === "user") void send(last.content);
  }, [send]);

  const handleChatModeChange = useCallback((mode: ChatMode) => {
    if (loadingRef.current) {
      abort.current?.abort();
      clearPendingCommands();
      setLoading(false);
    }
    setChatMode(mode);
    setModeMenuOpen(false);
  }, [setLoading]);

  const openModelPicker = useCallback(() => {
    if (!provider) return;
    setPickerProvider(provider);
    setPickerModel(modelId);
    setPickerOpen(true);
  }, [provider, modelId]);
  const selectPickerProvider = useCallback((p: ProviderId) => {
    setPickerProvider(p);
    setPickerModel(catalogue[p]?.models[0]?.id ?? "");
  }, [catalogue]);
  const applyModelPicker = useCallback(() => {
    if (pickerProvider) {
      const models = catalogue[pickerProvider]?.models ?? [];
      setProvider(pickerProvider);
      setModelId(models.some((m) => m.id === pickerModel) ? pickerModel : models[0]?.id ?? "");
    }
    setError(null);
    setPickerOpen(false);
  }, [pickerProvider, pickerModel, catalogue]);

  // ---- confirmations, questions, undo ---------------------------------------------------------------------
  const answerConfirmation = useCallback((id: string, approved: boolean, always = false) => {
    const entry = pendingCommands().find((c) => c.id === id);
    // The exact command: allowing "git push" never allows "git push --force".
    if (always && entry) addAlwaysAllowedCommand(entry.command.trim());
    resolveCommandConfirmation(id, approved);
  }, []);
  const answerQuestion = useCallback((answer: string) => {
    const q = pendingQuestions()[0];
    if (q) resolveQuestion(q.id, answer);
  }, []);
  const undoWrite = useCallback(async (message: ToolDisplayMsg) => {
    const snapshot = message.undoSnapshot;
    if (!snapshot || snapshot.content === null || !message.sessionId) return;
    const path = snapshot.path;
    const result = await executeWriteTool({
      appendToolResult: (m) => setMessages((list) => [...list, { ...m, id: randomId() }]),
      hostLabelFor: hostLabelForSession,
      settings: () => readAgentSettings(),
      sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
    }, { sessionId: message.sessionId, file_path: path, content: snapshot.content, displayCommandOverride: `undo write_file ${path}` });
    if (!result.startsWith("Error:") && !result.startsWith("User cancelled") && !result.startsWith("Write verification failed")) {
      setMessages((list) => list.map((m) => (m === message || (m.id && m.id === message.id) && m.kind === "tool" ? { ...m, undone: true } : m)));
    }
  }, [setMessages]);

  // A diff's file opens in the editor on the host of the pane that holds the tool's session.
  const openDiffFile = useCallback((sessionId: string | null | undefined, path: string) => {
    const s = useAppStore.getState();
    const hostId = Object.values(s.panes).find((p) => p.sessionId === sessionId)?.hostId;
    if (hostId) s.openEditorTab({ hostId, editorPath: path });
  }, []);

  // ---- composer ---------------------------------------------------------------------------------------------
  const sendFromCommand = useCallback(({ text, automatic }: { text: string; automatic: boolean }) => {
    // A generated prompt never runs beside a request: it waits in the queue like a typed one.
    if (loadingRef.current) {
      queue.current.push(text);
      setQueueLength(queue.current.length);
      return;
    }
    void sendRef.current(text, automatic);
  }, []);
  const slash = useMemo(() => slashHookFor({
    provider, modelId, chatMode, displayMessages: messages, attachments, contextEntries, activeConversationId: activeId, sessionMemory: memory,
    providers: catalogue, conversations, setDisplayMessages: setMessages, setInput, providerKeys: keys,
    addCurrentDirectoryContext: () => withBusyRef.current(currentDirectoryEntry),
    saveConversation: (list) => panel.save(list, activeRef.current),
    updateConversationTitle: (id, title) => panel.updateTitle(id, title),
    startNewConversation: () => startNewRef.current(), openModelPicker: () => openPickerRef.current(), sendMessage: sendFromCommand,
    clearSessionMemory: () => {
      memoryRef.current = [];
      setMemoryState([]);
    },
    sendsInConversation: sendCount.current,
    setActivity: (t) => setActivity(t),
  }), [provider, modelId, chatMode, messages, attachments, contextEntries, activeId, memory, catalogue, conversations, setMessages, setInput, keys,
    panel, sendFromCommand]);

  const withBusy = useCallback(async (read: () => Promise<ManualContextEntry>) => {
    setContextBusy(true);
    try {
      const entry = await read();
      if (!contextRef.current.some((e) => e.label === entry.label)) setContextList([...contextRef.current, entry]);
      return true;
    } catch (e) {
      setError(e instanceof Error ? e.message : String(e));
      return false;
    } finally {
      setContextBusy(false);
    }
  }, [setContextList]);
  const withBusyRef = useRef(withBusy);
  withBusyRef.current = withBusy;
  const addActiveEditorContext = useCallback(() => withBusy(activeEditorEntry), [withBusy]);
  const addCurrentDirectoryContext = useCallback(() => withBusy(currentDirectoryEntry), [withBusy]);
  const addCustomPathContext = useCallback((path: string) => withBusy(() => readRemoteFileEntry(path.trim())), [withBusy]);

  const addImages = useCallback(async (files: File[]) => {
    for (const file of files) {
      try {
        const a = await imageAttachment(file);
        setAttachmentList([...attachmentsRef.current, a]);
      } catch (e) {
        setError(e instanceof Error ? e.message : String(e));
      }
    }
  }, [setAttachmentList]);
  const onComposerPaste = useCallback((e: ClipboardEvent<HTMLTextAreaElement>) => {
    const images = [...e.clipboardData.items].filter((i) => i.kind === "file" && i.type.startsWith("image/")).map((i) => i.getAsFile()).filter((f): f is File => !!f);
    if (images.length === 0) return;
    e.preventDefault();
    const text = e.clipboardData.getData("text/plain");
    if (text) setInput(inputRef.current + text);
    void addImages(images);
  }, [addImages, setInput]);
  const onAttachmentInputChange = useCallback((files: FileList | null) => {
    const list = [...(files ?? [])].filter((f) => f.type.startsWith("image/"));
    return addImages(list);
  }, [addImages]);
  const isOurDrag = (e: DragEvent) => [...e.dataTransfer.types].some((t) => t === SFTP_FILE_REF_TYPE || t === "Files");
  const onComposerDragOver = useCallback((e: DragEvent<HTMLElement>) => {
    if (!isOurDrag(e)) return;
    e.preventDefault();
    e.stopPropagation();
    setDropTarget(true);
  }, []);
  const onComposerDragLeave = useCallback(() => setDropTarget(false), []);
  const onComposerDrop = useCallback(async (e: DragEvent<HTMLElement>) => {
    setDropTarget(false);
    const raw = e.dataTransfer.getData(SFTP_FILE_REF_TYPE);
    const files = [...e.dataTransfer.files];
    if (!raw && files.length === 0) return;
    e.preventDefault();
    e.stopPropagation();
    if (raw) {
      const ref = parseSftpReference(raw);
      if (!ref) return;
      droppedHosts.current.set(ref.remotePath, ref.hostId);
      setInput(withReferenceLine(inputRef.current, ref.remotePath));
      return;
    }
    const images = files.filter((f) => f.type.startsWith("image/"));
    await addImages(images);
    for (const file of files.filter((f) => !f.type.startsWith("image/"))) {
      try {
        const entry = await localFileEntry(file);
        if (!contextRef.current.some((c) => c.label === entry.label)) setContextList([...contextRef.current, entry]);
      } catch (err) {
        setError(err instanceof Error ? err.message : String(err));
      }
    }
  }, [addImages, setContextList, setInput]);
  const removeAttachment = useCallback((id: string) => setAttachmentList(attachmentsRef.current.filter((a) => a.id !== id)), [setAttachmentList]);
  const removeManualContext = useCallback((id: string) => setContextList(contextRef.current.filter((c) => c.id !== id)), [setContextList]);

  const submit = useCallback(async () => {
    const text = inputRef.current;
    if (slash.run(text.trim(), () => setInput(""))) return;
    if (loadingRef.current) {
      if (!text.trim()) return;
      queue.current.push(text);
      setQueueLength(queue.current.length);
      setInput("");
      return;
    }
    await send();
  }, [slash, send, setInput]);
  const onInputKeyDown = useCallback((e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key === "Enter" && !e.shiftKey && !e.nativeEvent.isComposing) {
      e.preventDefault();
      void submit();
    }
  }, [submit]);

  // ---- width ------------------------------------------------------------------------------------------------
  const startResize = useCallback((startX: number) => {
    const startWidth = width;
    const body = document.body;
    const oldCursor = body.style.cursor;
    const oldSelect = body.style.userSelect;
    body.style.cursor = "col-resize";
    body.style.userSelect = "none";
    const move = (e: MouseEvent) => setWidth(clampPanelWidth(startWidth + (startX - e.clientX)));
    const up = () => {
      body.style.cursor = oldCursor;
      body.style.userSelect = oldSelect;
      window.removeEventListener("mousemove", move);
      window.removeEventListener("mouseup", up);
    };
    window.addEventListener("mousemove", move);
    window.addEventListener("mouseup", up);
  }, [width]);

  // ---- derived ----------------------------------------------------------------------------------------------
  const [gaugeTokens, setGaugeTokens] = useState(0);
  const gaugeAt = useRef(0);
  useEffect(() => {
    const count = () => {
      gaugeAt.current = Date.now();
      setGaugeTokens(live.current.reduce((n, m) => n + estimateMessageTokens(m), 0));
    };
    const wait = loading ? GAUGE_REFRESH_MS - (Date.now() - gaugeAt.current) : 0;
    if (wait <= 0) return void count();
    const timer = setTimeout(count, wait);
    return () => clearTimeout(timer);
  }, [messages, loading]);
  const activeEntry = conversations.find((c) => c.id === activeId);
  const title = activeEntry?.title || (messages.length ? conversationTitleFor(messages) : "New chat") || "Assistant";
  let lastAssistantIndex = -1;
  for (let i = messages.length - 1; i >= 0; i--) {
    if (messages[i].kind === "assistant") {
      lastAssistantIndex = i;
      break;
    }
  }

  const openSettings = useCallback(() => {
    openSettingsTab();
    requestSettingsTab("ai");
  }, []);
  const startNewRef = useRef(startNewConversation);
  startNewRef.current = startNewConversation;
  const openPickerRef = useRef(openModelPicker);
  openPickerRef.current = openModelPicker;

  return {
    catalogue, keys, available, provider, modelId, messages, conversations, activeId, input, setInput, attachments, contextEntries, contextBusy,
    dropTarget, contextPickerOpen, setContextPickerOpen, modeMenuOpen, setModeMenuOpen, loading, error, chatMode, width, historyOpen,
    setHistoryOpen, historyQuery, setHistoryQuery, historyList: searchConversations(conversations, historyQuery), pickerOpen, setPickerOpen,
    pickerProvider, pickerModel, setPickerModel, confirmations, question, todos, activity, memory, queueLength, gaugeTokens, title,
    lastAssistantIndex, slashCommands: slash.commands, sendCount,
    send, submit, retryLastMessage, stopAgent, startNewConversation, openConversation, deleteConversation, forkConversationAt,
    handleChatModeChange, openModelPicker, selectPickerProvider, applyModelPicker, answerConfirmation, answerQuestion, undoWrite,
    addActiveEditorContext, addCurrentDirectoryContext, addCustomPathContext, onComposerPaste, onAttachmentInputChange, onComposerDragOver,
    onComposerDragLeave, onComposerDrop, removeAttachment, removeManualContext, onInputKeyDown, startResize, openSettings, openDiffFile,
  };
}

export type AIChatPanelController = ReturnType<typeof useAIChatPanelController>;
