// The slash commands' handlers over the AI panel's state and actions. Answers are assistant messages added to
// the shown conversation and saved with it; the git commands run on the connected terminal's host.

import { readAgentSettings, saveAgentSettings } from "../../lib/agentSettings/agentSettings";
import { arrayBufferToBase64 } from "../../lib/base64";
import { compactConversation, readCompactionCircuitBreakerState } from "../../lib/ai/compaction";
import type { ManualContextEntry } from "../../lib/ai/context/contextText";
import { normalizeTitle } from "../../lib/ai/context/contextText";
import {
  focusedEditorFileIn, focusedTerminalSessionIn, gitTerminalSessionIn, pickContextSourceIn, type WorkspaceSnapshot,
} from "../../lib/ai/context/paneTargets";
import { appendDisplayMsg, type DisplayMsg, type ImageAttachment } from "../../lib/ai/conversation";
import { readAgentRuntimeEvents, readSecurityEvents, summarizeAgentRuntimeEvents } from "../../lib/ai/diagnostics";
import { formatSessionCostSummary, resetSessionCost, type ProviderDef, type ProviderId } from "../../lib/ai/providers";
import { parseSlashCommand } from "../../lib/ai/slashCommands/parse";
import {
  AGENTS_FILE_CHECK, AGENTS_TEMPLATE, agentsFileWriteCommand, agentsText, BRANCH_COMMAND, commitCommand, DIFF_COMMAND,
  doctorText, exportText, fenced, filesText, helpText, hooksText, ideText, mcpText, memoryText, OUTPUT_STYLE_CHOICES,
  permissionsText, REVIEW_DIFF_COMMAND, REVIEW_LOG_COMMAND, REVIEW_STATUS_COMMAND, reviewPrompt, securityExportText,
  securitySummary, securityText, skillsText, tasksText,
} from "../../lib/ai/slashCommands/texts";
import { AGENT_RUNTIME_SLASH_COMMANDS } from "../../lib/ai/tools/compatNames";
import { readStoredPlan } from "../../lib/ai/tools/planStore";
import type { ChatMode } from "../../lib/ai/tools/registry";
import { readStoredTasks } from "../../lib/ai/tools/taskStore";
import { execPlain } from "../../services/ai/execViaSshChannel";
import { appPrompt } from "../../services/appDialog";
import { requestSettingsTab } from "../../services/settings/settingsTabRequests";
import { useAppStore } from "../../store/useAppStore";
import type { ExecOutput } from "../../types/api";
import { openSettingsTab } from "../workspace/settingsTab";

export type DisplaySetter = (update: DisplayMsg[] | ((previous: DisplayMsg[]) => DisplayMsg[])) => void;

/** The panel state and actions the commands use. Values are read when the handlers are built; the panel
 *  builds them anew when its state changes. */
export interface SlashCommandDeps {
  provider: ProviderId | null;
  modelId: string | null;
  chatMode: ChatMode;
  displayMessages: DisplayMsg[];
  attachments: ImageAttachment[];
  contextEntries: ManualContextEntry[];
  activeConversationId: string | null;
  sessionMemory: string[];
  providers: Partial<Record<ProviderId, ProviderDef>>;
  conversations: readonly { id: string; title: string }[];
  setDisplayMessages: DisplaySetter;
  setInput(text: string): void;
  providerKeys: Partial<Record<ProviderId, string | null>>;
  /** The composer's "Current directory" action; false or a throw when nothing was added. */
  addCurrentDirectoryContext(): Promise<boolean | void> | boolean | void;
  /** Stores the shown messages as the active conversation (created when new). */
  saveConversation(messages: DisplayMsg[]): unknown;
  updateConversationTitle(id: string, title: string): void;
  startNewConversation(): void;
  openModelPicker(): void;
  /** Sends the text as a user message; an automatic send goes through the queue while a request runs. */
  sendMessage(options: { text: string; automatic: boolean }): unknown;
  clearSessionMemory(): void;
  sendsInConversation: number;
  setActivity?(text: string | null): void;

  // What the commands reach outside the panel; the live workspace, dialogs and bridge when absent.
  workspace?(): WorkspaceSnapshot;
  exec?(sessionId: string, command: string): Promise<ExecOutput>;
  writeClipboard?(text: string): Promise<boolean>;
  prompt?(message: string, defaultValue?: string): Promise<string | null>;
  openSettings?(): void;
  nextFrame?(run: () => void): void;
}

export type SlashHandler = (args: string) => Promise<void>;

function liveWorkspace(): WorkspaceSnapshot {
  const s = useAppStore.getState();
  return { panes: s.panes, focusedPaneId: s.focusedPaneId, hosts: s.hosts };
}

async function pageClipboard(text: string): Promise<boolean> {
  try {
    const api = typeof window === "undefined" ? undefined : window.api;
    if (!api?.clipboard) return false;
    return (await api.clipboard.writeText(text)) !== false;
  } catch {
    return false;
  }
}

function openSettingsOnAi(): void {
  openSettingsTab();
  requestSettingsTab("ai");
}

const stdoutOf = (r: ExecOutput) => ("error" in r ? "" : (r.stdout ?? "").trim());
const stderrOf = (r: ExecOutput) => ("error" in r ? "" : (r.stderr ?? "").trim());
// Status and diff lines begin with meaningful spaces (" M file"): only blank lines around them go.
const linesOf = (r: ExecOutput) => ("error" in r ? "" : (r.stdout ?? "").replace(/^\s*\n/, "").trimEnd());

export function buildSlashCommands(deps: SlashCommandDeps): Map<string, SlashHandler> {
  const exec = deps.exec ?? execPlain;
  const clipboard = deps.writeClipboard ?? pageClipboard;
  const prompt = deps.prompt ?? ((message: string, value?: string) => appPrompt(message, value ?? ""));
  const workspace = deps.workspace ?? liveWorkspace;
  const openSettings = deps.openSettings ?? openSettingsOnAi;
  const nextFrame = deps.nextFrame ?? ((run: () => void) => (typeof requestAnimationFrame === "function" ? requestAnimationFrame(run) : setTimeout(run, 0)));
  // The list as these handlers last left it: a command that answers twice builds on its own first answer.
  let current = deps.displayMessages;
  const show = (next: DisplayMsg[]) => {
    current = next;
    deps.setDisplayMessages(next);
  };
  const answer = (content: string) => {
    const next = appendDisplayMsg(current, { kind: "assistant", content });
    show(next);
    deps.saveConversation(next);
  };
  const settings = () => readAgentSettings();
  const conversationMessages = () => current.filter((m) => m.kind !== "compaction");
  const providerLabel = () => (deps.provider ? deps.providers[deps.provider]?.label || deps.provider : "none");
  const modelLabel = () => {
    if (!deps.modelId) return "none";
    const model = deps.provider ? deps.providers[deps.provider]?.models.find((m) => m.id === deps.modelId) : undefined;
    return model?.label || deps.modelId;
  };

  const gitSession = (name: string, missing?: string) => {
    const sessionId = gitTerminalSessionIn(workspace());
    if (!sessionId) answer(missing ?? `\`${name}\` requires an active SSH terminal.`);
    return sessionId;
  };

  const handlers: Record<string, SlashHandler> = {
    "/add-dir": async () => {
      if (!pickContextSourceIn(workspace(), null)) {
        answer("`/add-dir` requires an active editor or SFTP session.");
        return;
      }
      let added: boolean | void;
      try {
        added = await deps.addCurrentDirectoryContext();
      } catch {
        added = false;
      }
      answer(added === false ? "Failed to add current remote directory as context." : "Added current remote directory as AI context.");
    },
    "/agents": async () => answer(agentsText(settings())),
    "/branch": async () => {
      const sessionId = focusedTerminalSessionIn(workspace());
      if (!sessionId) {
        answer("`/branch` requires an active SSH terminal.");
        return;
      }
      const branch = stdoutOf(await exec(sessionId, BRANCH_COMMAND));
      answer(`Current branch: ${branch || "unknown"}`);
    },
    "/clear": async () => {
      deps.startNewConversation();
      deps.clearSessionMemory();
      resetSessionCost();
      current = [];
    },
    "/commit": async () => {
      const sessionId = gitSession("/commit");
      if (!sessionId) return;
      const message = (await prompt("Commit message:"))?.trim();
      if (!message) return;
      const reply = await exec(sessionId, commitCommand(message));
      const out = [stdoutOf(reply), stderrOf(reply)].filter(Boolean).join("\n").trim();
      answer(fenced(out || "No output."));
    },
    "/compact": async (args) => {
      if (current.length < 4) {
        answer("Not enough messages to compact yet.");
        return;
      }
      const key = deps.provider ? deps.providerKeys[deps.provider] : null;
      if (!deps.provider || !key) {
        answer("No API key configured — cannot compact.");
        return;
      }
      const before = current.length;
      let result: DisplayMsg[] | null = null;
      try {
        result = await compactConversation(current, deps.provider, deps.modelId ?? "", key, new AbortController().signal, 0,
          deps.setActivity, deps.modelId ?? undefined, args || undefined, deps.activeConversationId ?? undefined);
      } catch {
        result = null;
      }
      if (!result) {
        answer("Compaction skipped — conversation is short enough or the summary call failed.");
        return;
      }
      show(result);
      deps.saveConversation(result);
      answer(`Compacted ${before} messages into summary.`);
    },
    "/config": async () => {
      openSettings();
      answer("Opened Settings.");
    },
    "/context": async () => {
      const id = deps.activeConversationId;
      const plan = id ? readStoredPlan(id) : null;
      answer([
        `Mode: ${deps.chatMode}`,
        `Manual contexts: ${deps.contextEntries.length}`,
        `Attachments: ${deps.attachments.length}`,
        `Plan stored: ${plan ? `${plan.slug || "synced"} (${plan.phase || "unknown"})` : "no"}`,
        `Compactions: ${summarizeAgentRuntimeEvents(id ?? undefined).compactions}`,
        `Compaction breaker: ${readCompactionCircuitBreakerState(id ?? undefined).active ? "active" : "inactive"}`,
      ].join("\n"));
    },
    "/copy": async () => {
      const last = [...current].reverse().find((m) => m.kind === "assistant" && m.content.trim());
      if (!last || last.kind !== "assistant") {
        answer("No assistant response to copy.");
        return;
      }
      answer((await clipboard(last.content)) ? "Last response copied to clipboard." : "Failed to copy to clipboard.");
    },
    "/cost": async () => {
      const cost = formatSessionCostSummary();
      answer(cost ? `Session cost: ${cost}` : "No API calls have been made yet in this session.");
    },
    "/diff": async () => {
      const sessionId = gitSession("/diff");
      if (!sessionId) return;
      const reply = await exec(sessionId, DIFF_COMMAND);
      answer(fenced(stdoutOf(reply) || stderrOf(reply) || "No diff output."));
    },
    "/doctor": async () => {
      const id = deps.activeConversationId;
      const events = readAgentRuntimeEvents().filter((e) => !id || e.conversationId === id);
      answer(doctorText({
        chatMode: deps.chatMode, provider: deps.provider, modelId: deps.modelId, runtimeEnabled: settings().agentRuntime.enabled,
        conversationId: id, summary: summarizeAgentRuntimeEvents(id ?? undefined), breaker: readCompactionCircuitBreakerState(id ?? undefined),
        events,
      }));
    },
    "/export": async () => {
      const entries = exportText(current);
      answer((await clipboard(entries.join("\n\n"))) ? `Conversation exported to clipboard (${entries.length} entries).` : "Failed to copy to clipboard.");
    },
    "/files": async () => answer(filesText(current)),
    "/help": async () => answer(helpText()),
    "/hooks": async () => answer(hooksText(settings())),
    "/ide": async () => answer(ideText(focusedEditorFileIn(workspace()))),
    "/init": async () => {
      const sessionId = gitSession("/init", "`/init` requires an active SSH session. Connect to a server first.");
      if (!sessionId) return;
      if (stdoutOf(await exec(sessionId, AGENTS_FILE_CHECK)) === "EXISTS") {
        answer("An `AGENTS.md` already exists in the current directory. Edit it directly or delete it first.");
        return;
      }
      const written = stdoutOf(await exec(sessionId, agentsFileWriteCommand(arrayBufferToBase64(new TextEncoder().encode(AGENTS_TEMPLATE))))) === "OK";
      answer(written
        ? "`AGENTS.md` created in the current directory. Open it in the editor and fill in project-specific instructions."
        : "Failed to create `AGENTS.md`. Check your permissions.");
    },
    "/mcp": async () => answer(mcpText(settings())),
    "/memory": async () => answer(memoryText(deps.sessionMemory)),
    "/model": async () => {
      if (deps.provider) deps.openModelPicker();
      answer("Opened model picker.");
    },
    "/output-style": async () => {
      const s = settings();
      const choices = OUTPUT_STYLE_CHOICES as readonly string[];
      const picked = (await prompt(`Output style (${choices.join("/")}):`, s.agentRuntime.outputStyle))?.trim().toLowerCase() ?? "";
      if (choices.includes(picked)) {
        s.agentRuntime.outputStyle = picked as (typeof OUTPUT_STYLE_CHOICES)[number];
        saveAgentSettings(s);
        answer(`Output style set to: **${picked}**`);
        return;
      }
      answer(`Current output style: **${s.agentRuntime.outputStyle}**\nAvailable: ${choices.join(", ")}`);
    },
    "/permissions": async () => answer(permissionsText(settings())),
    "/rename": async () => {
      const id = deps.activeConversationId;
      const title = deps.conversations.find((c) => c.id === id)?.title ?? "";
      const entered = await prompt("Rename conversation:", title);
      const next = normalizeTitle(entered ?? "");
      if (!id || !next) return;
      deps.updateConversationTitle(id, next);
      answer(`Conversation renamed to: **${next}**`);
    },
    "/resume": async () => answer("Use the **History** button (clock icon) to browse and resume previous conversations."),
    "/review": async () => {
      const sessionId = gitSession("/review", "`/review` requires an active SSH session. Connect to a server first, then run `/review` again.");
      if (!sessionId) return;
      show(appendDisplayMsg(current, { kind: "assistant", content: "_Gathering git context…_" }));
      const [log, diff, status] = (await Promise.all([REVIEW_LOG_COMMAND, REVIEW_DIFF_COMMAND, REVIEW_STATUS_COMMAND]
        .map((c) => exec(sessionId, c).catch((): ExecOutput => ({ error: "failed" }))))).map(linesOf);
      show(current.slice(0, -1));
      if (!log && !status) {
        answer("No git repository found. Make sure the server directory is a git repo (`git init` / `git clone`).");
        return;
      }
      const text = reviewPrompt(log, status, diff);
      deps.setInput(text);
      nextFrame(() => void deps.sendMessage({ text, automatic: true }));
    },
    "/security": async (args) => {
      const events = readSecurityEvents();
      if (args.trim().toLowerCase() === "export") {
        const n = securitySummary(events).recent.length;
        answer((await clipboard(securityExportText(events))) ? `Security log copied to clipboard (${n} entries).` : "Failed to copy security log to clipboard.");
        return;
      }
      answer(securityText(events));
    },
    "/rewind": async () => answer("Use **New Conversation** (the + button) to start fresh, or delete individual messages by starting a new conversation. Full rewind checkpoints are not available in GUI mode."),
    "/skills": async () => answer(skillsText(settings())),
    "/stats": async () => {
      const messages = conversationMessages();
      const cost = formatSessionCostSummary();
      answer([
        "**Session statistics:**",
        `- Messages: ${messages.length} (${messages.filter((m) => m.kind === "tool").length} tool calls)`,
        `- Compactions: ${current.filter((m) => m.kind === "compaction").length}`,
        `- Provider: ${deps.provider ?? "none"}`,
        `- Model: ${deps.modelId || "none"}`,
        `- Mode: ${deps.chatMode}`,
        `- Session cost: ${cost || "no API calls yet"}`,
      ].join("\n"));
    },
    "/status": async () => {
      const id = (deps.activeConversationId ?? "new").slice(0, 8);
      answer([
        `**Provider:** ${providerLabel()}`,
        `**Model:** ${modelLabel()}`,
        `**Mode:** ${deps.chatMode}`,
        `**Conversation:** ${id}… (${conversationMessages().length} messages)`,
        `**Turns:** ${deps.sendsInConversation} / ceiling ${Math.max(1, settings().maxIterations)}`,
        `**Session memory:** ${deps.sessionMemory.length} note(s)`,
      ].join("\n"));
    },
    "/tasks": async () => answer(tasksText(deps.activeConversationId ? readStoredTasks(deps.activeConversationId) : [])),
    "/theme": async () => {
      openSettings();
      answer("Opened Settings. Tesmoro keeps the native dark theme.");
    },
    "/usage": async () => {
      const s = settings();
      answer([
        "Runtime summary:",
        `- slash commands: ${AGENT_RUNTIME_SLASH_COMMANDS.length}`,
        `- tasks enabled: ${s.agentRuntime.tasksEnabled ? "yes" : "no"}`,
        `- prompt layer: ${s.agentRuntime.enabled ? "enabled" : "disabled"}`,
        `- retry policy: ${s.agentRuntime.retryPolicy}`,
        `- diagnostics verbosity: ${s.agentRuntime.diagnosticsVerbosity}`,
        `- events tracked: ${summarizeAgentRuntimeEvents(deps.activeConversationId ?? undefined).total}`,
      ].join("\n"));
    },
  };
  return new Map(Object.entries(handlers));
}

/** Runs the input as a slash command when its first word names one (the input is then cleared first);
 *  false when the text is to be sent as ordinary text. */
export function runSlashCommand(handlers: Map<string, SlashHandler>, input: string, clearInput: () => void): boolean {
  const parsed = parseSlashCommand(input);
  const handler = parsed ? handlers.get(parsed.command) : undefined;
  if (!parsed || !handler) return false;
  clearInput();
  void handler(parsed.args).catch(() => {
    // a handler's own failures are answered in the chat; anything else leaves the chat as it was
  });
  return true;
}
