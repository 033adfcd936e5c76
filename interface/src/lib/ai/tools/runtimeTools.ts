// The runtime tools that need no host: the todo list, the tool catalogue search, a pause, and the skills.

import type { AgentSkill } from "../../agentSettings/agentSettings";
import { randomId } from "../../randomId";

export type TodoStatus = "pending" | "in_progress" | "completed" | "blocked" | "skipped";
export interface TodoItem {
  id: string;
  text: string;
  activeForm: string;
  status: TodoStatus;
}

export const MAX_TODO_ITEMS = 12;
export const TODO_DISABLED = 'TodoWrite is disabled. Enable "Auto-generate Task Plan" in Settings → Agent → Execution.';
const TODO_DONE =
  "Todos have been modified successfully. Ensure that you continue to use the todo list to track your progress. Please proceed with the current tasks if applicable.";
const VERIFY_NOTE =
  "\n\nNOTE: You just closed out 3+ tasks and none of them was a verification step. Before writing your final summary, run a verification pass.";

/** The new todo list from the model's items, keeping the ids of unchanged items, and the answer. */
export function applyTodoWrite(todos: unknown, previous: readonly TodoItem[]): { items: TodoItem[]; answer: string } {
  const items: TodoItem[] = [];
  let inProgress = false;
  for (const raw of Array.isArray(todos) ? todos : []) {
    if (typeof raw !== "object" || raw === null) continue;
    const r = raw as Record<string, unknown>;
    const text = (typeof r.content === "string" && r.content.trim()) || (typeof r.text === "string" && r.text.trim()) || "";
    if (!text) continue;
    let status: TodoStatus = "pending";
    const s = typeof r.status === "string" ? r.status.toLowerCase() : "";
    if (s === "in_progress" || s === "completed" || s === "skipped" || s === "blocked") status = s;
    if (status === "in_progress") {
      if (inProgress) status = "pending";
      inProgress = true;
    }
    const activeForm = (typeof r.activeForm === "string" && r.activeForm.trim()) || text;
    items.push({ id: randomId(), text, activeForm, status });
  }
  const kept = items.slice(0, MAX_TODO_ITEMS);
  const allDone = kept.length > 0 && kept.every((i) => i.status === "completed");
  let answer = TODO_DONE;
  if (kept.length >= 3 && allDone && !kept.some((i) => /verif/i.test(i.text))) answer += VERIFY_NOTE;
  if (allDone) return { items: [], answer };
  const unmatched = [...previous];
  for (const item of kept) {
    const at = unmatched.findIndex((p) => p.text === item.text && p.activeForm === item.activeForm);
    if (at >= 0) {
      item.id = unmatched[at].id;
      unmatched.splice(at, 1);
    }
  }
  return { items: kept, answer };
}

export const TOOL_CATALOGUE = [
  "Bash", "Read", "Write", "Edit", "Glob", "Grep", "TodoWrite", "WebSearch", "WebFetch", "AskUserQuestion", "Agent", "MCP",
  "TaskCreate", "TaskList", "TaskGet", "TaskUpdate", "TaskOutput", "TaskStop", "Sleep", "ListMcpResources",
  "ListMcpResourcesTool", "ReadMcpResource", "ReadMcpResourceTool",
];

export function toolSearch(queryInput: unknown, maxResults: unknown): string {
  const query = typeof queryInput === "string" ? queryInput.trim().toLowerCase() : "";
  if (!query) return "Error: query is required.";
  const max = typeof maxResults === "number" && Number.isFinite(maxResults) ? Math.min(20, Math.max(1, Math.trunc(maxResults))) : 5;
  if (query.startsWith("select:")) {
    const wanted = query.slice("select:".length).trim();
    return TOOL_CATALOGUE.find((n) => n.toLowerCase() === wanted) ?? `No tools matched "${wanted}".`;
  }
  const terms = query.split(/\s+/).filter(Boolean);
  const scored = TOOL_CATALOGUE.map((name) => {
    const n = name.toLowerCase();
    let score = 0;
    if (n === query) score += 100;
    if (n.includes(query)) score += 25;
    for (const term of terms) score += n === term ? 30 : n.includes(term) ? 10 : 0;
    return { name, score };
  }).filter((e) => e.score > 0);
  scored.sort((a, b) => b.score - a.score || a.name.localeCompare(b.name));
  return scored.length ? scored.slice(0, max).map((e) => e.name).join("\n") : `No tools matched "${query}".`;
}

/** The whole seconds a Sleep call waits (1 to 30). */
export function sleepSeconds(seconds: unknown): number {
  const n = typeof seconds === "number" && Number.isFinite(seconds) ? seconds : seconds === undefined ? 1 : NaN;
  if (!Number.isFinite(n)) return 1;
  return Math.min(30, Math.max(1, n));
}

export function sleptText(n: number): string {
  return `Slept for ${n} second${n === 1 ? "" : "s"}.`;
}

export function skillAnswer(skills: readonly AgentSkill[], input: Record<string, unknown>): string {
  const enabled = skills.filter((s) => s.enabled);
  if (!enabled.length) return "No enabled custom skills found in Settings → AI → Instructions.";
  const raw = [input.name, input.skill, input.query].find((v) => typeof v === "string");
  const query = typeof raw === "string" ? raw.trim().toLowerCase() : "";
  const found = enabled.filter((s) => !query || s.name.toLowerCase().includes(query) || s.description.toLowerCase().includes(query));
  if (!found.length) return `No enabled skills matched "${query}".`;
  return found
    .map((s) => `Skill: ${s.name}\nDescription: ${s.description || "(no description)"}\nInstructions:\n ${s.instructions}`)
    .join("\n\n---\n\n");
}
