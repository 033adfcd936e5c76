// The utility tools beside file and command work: the terminal screen, the web, notes, questions, MCP,
// sub-agents, project instructions and the linter. Served before the permission policy is asked.

import { readAgentSettings } from "../../lib/agentSettings/agentSettings";
import { shellQuoteSingle } from "../../lib/terminal/shellText";
import { sessionScreenReaders } from "../terminal/sessionState";
import { dropQuestion, requestQuestionAnswer } from "./confirmations";
import { execToolRaw } from "./execViaSshChannel";
import { callMcpTool, discoverMcpTools, listMcpResources, readMcpResource } from "./mcpClient";
import { runSearchTool } from "./searchTools";
import type { ToolSessionTarget } from "./commandTool";
import type { CallScope } from "../../lib/ai/tools/guards";

export const DUCKDUCKGO_SEARCH_URL = "https://duckduckgo.com/?q=";
const QUESTION_LIMIT_MS = 5 * 60 * 1000;
const INSTRUCTIONS_READ_MS = 5000;

export interface UtilityDeps {
  agentTarget: ToolSessionTarget | null;
  askFileSource: { sessionId: string; workspacePath?: string | null } | null;
  appendSessionMemory?(line: string): void;
  appendPersistentMemory?(text: string): void;
  openBrowserTab?(url: string): void;
  /** Null in a sub-agent, which cannot ask. */
  askQuestion?: ((question: string, options: string[] | undefined, scope?: CallScope) => Promise<string>) | null;
  spawnSubAgent?: ((task: string, options: Record<string, unknown>) => Promise<string>) | null;
  abortSignal?: AbortSignal | null;
  agentCwd(): string | null;
  sleep(ms: number): Promise<void>;
}

const text = (v: unknown) => (typeof v === "string" ? v.trim() : "");
const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

function optionTexts(options: unknown): string[] {
  if (!Array.isArray(options)) return [];
  return options.map((o) => (typeof o === "string" ? o.trim() : isObject(o) && typeof o.label === "string" ? o.label.trim() : "")).filter(Boolean);
}

/** Asks the user through the panel, or answers the timeout or cancel text. */
export function questionWithLimits(question: string, options: string[] | undefined, signal: AbortSignal | null | undefined, scope: CallScope | undefined,
  sleep: (ms: number) => Promise<void>, ask?: (question: string, options?: string[]) => Promise<string>): Promise<string> {
  let id: string | null = null;
  let answer: Promise<string>;
  let release: (() => void) | undefined;
  if (ask) {
    release = scope?.holdForUser();
    answer = ask(question, options);
  } else {
    ({ id, answer } = requestQuestionAnswer(question, options, scope));
  }
  return new Promise<string>((resolve) => {
    let done = false;
    const finish = (value: string) => {
      if (done) return;
      done = true;
      signal?.removeEventListener("abort", onAbort);
      if (id) dropQuestion(id);
      release?.();
      resolve(value);
    };
    const onAbort = () => finish("(question cancelled — agent stopped)");
    if (signal?.aborted) return onAbort();
    signal?.addEventListener("abort", onAbort, { once: true });
    void sleep(QUESTION_LIMIT_MS).then(() => finish("(no answer provided — question timed out after 5 minutes)"));
    void answer.then((a) => finish(a));
  });
}

function enabledServers() {
  return readAgentSettings().mcpServers.filter((s) => s.enabled);
}

export async function handleUtilityTool(name: string, sentName: string, input: Record<string, unknown>, deps: UtilityDeps, scope?: CallScope): Promise<string | null> {
  switch (name) {
    case "glob_files":
    case "grep_files":
      return runSearchTool(name, input, deps.agentTarget?.sessionId ?? deps.askFileSource?.sessionId ?? null, deps.agentCwd() ?? deps.agentTarget?.cwdHint ?? null);
    case "read_terminal_screen": {
      const sessionId = deps.agentTarget?.sessionId ?? deps.askFileSource?.sessionId;
      if (!sessionId) return "Error: no active terminal session for read_terminal_screen.";
      const reader = sessionScreenReaders.get(sessionId);
      if (!reader) return "Error: terminal panel is not mounted — cannot read screen content.";
      const screen = reader({ includeScrollback: input.include_scrollback === true });
      return screen.trim() ? screen : "(Terminal screen is empty)";
    }
    case "web_search": {
      const query = text(input.query);
      if (!query) return "Error: Search query is required.";
      const list = (v: unknown) => (Array.isArray(v) ? v.filter((d): d is string => typeof d === "string" && d.trim() !== "").map((d) => d.trim()) : []);
      const allowed = list(input.allowed_domains);
      const blocked = list(input.blocked_domains);
      if (allowed.length && blocked.length) return "Error: Cannot specify both allowed_domains and blocked_domains in the same request";
      const final = allowed.length
        ? `${query} ${allowed.map((d) => `site:${d}`).join(" OR ")}`
        : blocked.length ? `${query} ${blocked.map((d) => `-site:${d}`).join(" ")}` : query;
      deps.openBrowserTab?.(DUCKDUCKGO_SEARCH_URL + encodeURIComponent(final));
      return `Opened browser tab with DuckDuckGo search results for: "${query}"\n\nThe search results are visible in the browser pane. Use the fetch_url tool on specific result URLs to retrieve their content.`;
    }
    case "fetch_url":
      return fetchUrl(input, deps);
    case "remember_session_note": {
      const note = text(input.note);
      if (!note) return "Error: note is required.";
      deps.appendSessionMemory?.("(remembered) " + note.slice(0, 500));
      deps.appendPersistentMemory?.(note);
      return "Note saved for this conversation and remembered for future sessions.";
    }
    case "ask_question":
      return askQuestion(input, deps, scope);
    case "think":
      return text(input.thought) || "(thinking completed)";
    case "mcp_call":
      return mcpCall(input);
    case "ListMcpResources":
      return listResources(input);
    case "ReadMcpResource": {
      const server = text(input.server);
      const uri = text(input.uri);
      if (!server || !uri) return "Error: server and uri are required.";
      const target = enabledServers().find((s) => s.name === server);
      if (!target) return `Error: MCP server "${server}" not found or not enabled.`;
      try {
        return await readMcpResource(target.url, uri);
      } catch (e) {
        return "Error: " + (e instanceof Error ? e.message : String(e));
      }
    }
    case "spawn_agent":
      return spawnAgent(input, deps);
    case "read_agents_file":
      return readAgentsFile(deps);
    case "get_linter_errors": {
      const api = typeof window === "undefined" ? undefined : window.api?.util;
      const reply = api ? await api.getLinterErrors(deps.agentCwd() ?? deps.agentTarget?.cwdHint ?? ".") : { errors: "" };
      return (reply?.errors ?? "").trim() ? reply.errors : "(no linter errors)";
    }
    default:
      void sentName;
      return null;
  }
}

async function fetchUrl(input: Record<string, unknown>, deps: UtilityDeps): Promise<string> {
  const url = text(input.url);
  if (!url) return "Error: url is required.";
  if (!/^https?:\/\//i.test(url)) return "Error: only http/https URLs allowed.";
  const util = typeof window === "undefined" ? undefined : window.api?.util;
  if (!util?.fetchUrl) return "Error: IPC unavailable.";
  deps.openBrowserTab?.(url);
  const reply: unknown = await util.fetchUrl({ url });
  if (!isObject(reply)) return "Error: invalid response from fetchUrl";
  if (typeof reply.error === "string") return "Error: " + reply.error;
  if (isObject(reply.redirect)) {
    const r = reply.redirect;
    const status = r.statusCode === 301 ? "Moved Permanently" : "Permanent Redirect";
    return [
      "REDIRECT DETECTED: The URL redirects to a different host.", "", `Original URL: ${String(r.originalUrl)}`,
      `Redirect URL: ${String(r.redirectUrl)}`, `Status: ${String(r.statusCode)} ${status}`, "",
      "To complete your request, I need to fetch content from the redirected URL. Please use WebFetch again with these parameters:",
      `- url: "${String(r.redirectUrl)}"`, `- prompt: "${text(input.prompt)}"`,
    ].join("\n");
  }
  let body = typeof reply.text === "string" ? reply.text : "";
  if (body.length > 100000) body = body.slice(0, 100000) + "\n\n[Content truncated due to length...]";
  return `Fetched from ${url}:\n\n${body}`;
}

async function askQuestion(input: Record<string, unknown>, deps: UtilityDeps, scope?: CallScope): Promise<string> {
  const ask = deps.askQuestion;
  if (!ask) return "Error: ask_question is not supported in this context.";
  const signal = deps.abortSignal;
  const questions = Array.isArray(input.questions) ? input.questions.filter((q) => isObject(q) && text(q.question)) : [];
  if (questions.length) {
    const answers: Record<string, string> = {};
    for (const q of questions as Record<string, unknown>[]) {
      const options = optionTexts(q.options);
      answers[text(q.question)] = await ask(text(q.question), options.length ? options : undefined, scope);
      if (signal?.aborted) return "Error: Session cancelled.";
    }
    const out: Record<string, unknown> = { questions: input.questions, answers };
    if (isObject(input.annotations)) out.annotations = input.annotations;
    return JSON.stringify(out, null, 2);
  }
  const question = text(input.question);
  if (!question) return "Error: question is required.";
  const options = optionTexts(input.options);
  const answer = await ask(question, options.length ? options : undefined, scope);
  if (signal?.aborted) return "Error: Session cancelled.";
  return answer || "(no answer provided)";
}

async function mcpCall(input: Record<string, unknown>): Promise<string> {
  const server = text(input.server);
  const tool = text(input.tool);
  if (!server || !tool) return "Error: server and tool are required for mcp_call.";
  const target = enabledServers().find((s) => s.name === server);
  if (!target) return `Error: MCP server "${server}" not found or not enabled in Settings → AI → MCP Servers.`;
  const tools = await discoverMcpTools(target.name, target.url);
  const found = tools.find((t) => t.name === tool);
  if (!found) return `Error: Tool "${tool}" not found on server "${server}". Available: ${tools.map((t) => t.name).join(", ") || "none discovered"}`;
  const args = isObject(input.arguments) ? input.arguments : {};
  const required = Array.isArray(found.inputSchema.required) ? (found.inputSchema.required as unknown[]).filter((r): r is string => typeof r === "string") : [];
  const missing = required.filter((r) => !(r in args));
  if (missing.length) return `Error: mcp_call missing required arguments for "${tool}": ${missing.join(", ")}`;
  try {
    return (await callMcpTool(target.url, tool, args)) || "(no output)";
  } catch (e) {
    return "Error: " + (e instanceof Error ? e.message : String(e));
  }
}

async function listResources(input: Record<string, unknown>): Promise<string> {
  const servers = enabledServers();
  if (!servers.length) return "No enabled MCP servers found.";
  const name = text(input.server);
  const targets = name ? servers.filter((s) => s.name === name) : servers;
  if (!targets.length) return `Error: MCP server "${name}" not found or not enabled.`;
  const lists = await Promise.all(targets.map(async (s) => (await listMcpResources(s.url)).map((r) => ({ server: s.name, ...r }))));
  const all = lists.flat();
  return all.length ? JSON.stringify(all, null, 2) : "No resources found. MCP servers may still provide tools even if they have no resources.";
}

async function spawnAgent(input: Record<string, unknown>, deps: UtilityDeps): Promise<string> {
  const prompt = text(input.prompt);
  if (!prompt) return "Error: prompt is required.";
  if (!deps.spawnSubAgent) return "Error: spawn_agent is not supported in this context.";
  const description = text(input.description);
  const task = description ? `${description}\n\n${prompt}` : prompt;
  const mode = ["default", "accept_edits", "bypass_permissions"].includes(input.mode as string) ? input.mode : "default";
  const options: Record<string, unknown> = { mode };
  for (const k of ["model", "name", "team_name", "isolation", "cwd"]) if (typeof input[k] === "string") options[k] = input[k];
  try {
    const result = await deps.spawnSubAgent(task, options);
    if (input.run_in_background === true) {
      return `Agent spawned in background to execute: ${description || prompt.slice(0, 50)}... You will be notified when it completes.`;
    }
    return result;
  } catch (e) {
    return `Error: sub-agent failed — ${e instanceof Error ? e.message : String(e)}`;
  }
}

const INSTRUCTION_FILES = ["AGENTS.md", "CLAUDE.md", ".tesmoro/instructions.md"];
const NOT_FOUND_REMOTE = "No AGENTS.md, CLAUDE.md, or .tesmoro/instructions.md file found in the current remote project.";

async function readAgentsFile(deps: UtilityDeps): Promise<string> {
  const root = deps.agentCwd() ?? (text(deps.askFileSource?.workspacePath) || null);
  if (deps.agentTarget) {
    const script = (root ? `cd -- ${shellQuoteSingle(root)} && ` : "") +
      `for f in ${INSTRUCTION_FILES.join(" ")}; do [ -f "$f" ] && echo "FILE:$f" && cat "$f" && echo "ENDFILE" && break; done`;
    const reply = await execToolRaw(deps.agentTarget.sessionId, script, INSTRUCTIONS_READ_MS);
    if ("error" in reply) return "Error: " + reply.error;
    const m = /^FILE:(.+)\n([\s\S]*?)\nENDFILE/m.exec(reply.stdout);
    return m ? `Found ${m[1]}:\n\n${m[2].trim()}` : NOT_FOUND_REMOTE;
  }
  const sftp = typeof window === "undefined" ? undefined : window.api?.sftp;
  if (deps.askFileSource && root && sftp) {
    for (const name of INSTRUCTION_FILES) {
      const path = (root === "/" ? "" : root.replace(/\/+$/, "")) + "/" + name;
      const reply: unknown = await sftp.readFile(deps.askFileSource.sessionId, path).catch(() => null);
      if (typeof reply === "string") return `Found ${path}:\n\n${reply}`;
    }
    return NOT_FOUND_REMOTE;
  }
  const local: unknown = await window.api?.util?.readAgentsFile?.().catch(() => null);
  if (isObject(local) && typeof local.path === "string" && typeof local.content === "string") return `Found ${local.path}:\n\n${local.content}`;
  return "No AGENTS.md, CLAUDE.md, or .tesmoro/instructions.md file found in the local app workspace.";
}
