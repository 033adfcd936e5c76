// The task list of each conversation, kept in page storage: records, their allowed status changes, and the
// move from the older storage key.

import { browserPageHost, type PageHost } from "../../pageStorage";
import { randomId } from "../../randomId";

export const TASKS_KEY = "tesmoro.agentRuntime.tasks.v1";
export const OLD_TASKS_KEY = "tesmoro.claudeCompat.tasks.v1";

export type TaskStatus = "pending" | "in_progress" | "completed" | "blocked" | "stopped" | "cancelled" | "failed";
export const TASK_STATUSES: readonly TaskStatus[] = ["pending", "in_progress", "completed", "blocked", "stopped", "cancelled", "failed"];

export interface AgentRuntimeTaskRecord {
  id: string;
  subject: string;
  description?: string;
  activeForm: string;
  status: TaskStatus;
  owner?: string;
  blocks: string[];
  blockedBy: string[];
  metadata: Record<string, unknown>;
  planStepId?: string;
  output?: string;
  createdAt: string;
  updatedAt: string;
}

const TRANSITIONS: Record<TaskStatus, TaskStatus[]> = {
  pending: ["in_progress", "blocked", "cancelled", "failed", "completed", "stopped"],
  in_progress: ["blocked", "completed", "cancelled", "failed", "stopped"],
  blocked: ["pending", "in_progress", "cancelled", "failed", "stopped"],
  completed: [],
  stopped: [],
  cancelled: [],
  failed: [],
};

export function canTransitionTaskStatus(from: TaskStatus, to: TaskStatus): boolean {
  return from === to || TRANSITIONS[from].includes(to);
}

export function safeParseJson<T>(text: string | null | undefined, fallback: T): T {
  if (!text) return fallback;
  try {
    return JSON.parse(text) as T;
  } catch {
    return fallback;
  }
}

type TaskMap = Record<string, AgentRuntimeTaskRecord[]>;

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

function readMap(host: PageHost, key: string): TaskMap {
  const parsed = safeParseJson<unknown>(host.storage?.getItem(key), {});
  return isObject(parsed) ? (parsed as TaskMap) : {};
}

function loadMap(host: PageHost): TaskMap {
  const map = readMap(host, TASKS_KEY);
  if (Object.keys(map).length) return map;
  const old = readMap(host, OLD_TASKS_KEY);
  if (Object.keys(old).length) saveMap(host, old);
  return old;
}

function saveMap(host: PageHost, map: TaskMap): void {
  try {
    host.storage?.setItem(TASKS_KEY, JSON.stringify(map));
  } catch {
    // a full storage keeps the previous list
  }
}

export function readStoredTasks(conversationId: string, host: PageHost = browserPageHost()): AgentRuntimeTaskRecord[] {
  const list = loadMap(host)[conversationId];
  return Array.isArray(list) ? list.filter(isObject) as AgentRuntimeTaskRecord[] : [];
}

export function replaceStoredTasks(conversationId: string, tasks: AgentRuntimeTaskRecord[], host: PageHost = browserPageHost()): void {
  const map = loadMap(host);
  map[conversationId] = tasks;
  saveMap(host, map);
}

export function clearStoredTasks(conversationId: string, host: PageHost = browserPageHost()): void {
  const map = loadMap(host);
  delete map[conversationId];
  saveMap(host, map);
}

export function getStoredTask(conversationId: string, id: string, host: PageHost = browserPageHost()): AgentRuntimeTaskRecord | null {
  return readStoredTasks(conversationId, host).find((t) => t.id === id) ?? null;
}

export interface NewTask {
  subject: string;
  description?: string;
  activeForm?: string;
  status?: TaskStatus;
  metadata?: Record<string, unknown>;
  planStepId?: string;
}

export function createStoredTask(conversationId: string, task: NewTask, host: PageHost = browserPageHost(), now = new Date()): AgentRuntimeTaskRecord {
  const at = now.toISOString();
  const record: AgentRuntimeTaskRecord = {
    id: randomId(),
    subject: task.subject,
    activeForm: task.activeForm || task.subject,
    status: task.status ?? "pending",
    blocks: [],
    blockedBy: [],
    metadata: task.metadata ?? {},
    createdAt: at,
    updatedAt: at,
  };
  if (task.description !== undefined) record.description = task.description;
  if (task.planStepId !== undefined) record.planStepId = task.planStepId;
  replaceStoredTasks(conversationId, [...readStoredTasks(conversationId, host), record], host);
  return record;
}

export type TaskChanges = Partial<Pick<AgentRuntimeTaskRecord, "subject" | "description" | "activeForm" | "status" | "owner" | "blocks" | "blockedBy" | "metadata" | "planStepId" | "output">>;

export function updateStoredTask(conversationId: string, id: string, changes: TaskChanges, host: PageHost = browserPageHost(), now = new Date()): AgentRuntimeTaskRecord | null {
  const tasks = readStoredTasks(conversationId, host);
  const at = tasks.findIndex((t) => t.id === id);
  if (at < 0) return null;
  const task = { ...tasks[at] };
  if (changes.subject !== undefined && changes.subject.trim()) task.subject = changes.subject.trim();
  if (changes.activeForm !== undefined && changes.activeForm.trim()) task.activeForm = changes.activeForm.trim();
  if (changes.description !== undefined) task.description = changes.description.trim();
  if (changes.status !== undefined && canTransitionTaskStatus(task.status, changes.status)) task.status = changes.status;
  for (const key of ["owner", "blocks", "blockedBy", "metadata", "planStepId", "output"] as const) {
    if (changes[key] !== undefined) (task as Record<string, unknown>)[key] = changes[key];
  }
  task.updatedAt = now.toISOString();
  tasks[at] = task;
  replaceStoredTasks(conversationId, tasks, host);
  return task;
}

export function deleteStoredTask(conversationId: string, id: string, host: PageHost = browserPageHost()): void {
  replaceStoredTasks(conversationId, readStoredTasks(conversationId, host).filter((t) => t.id !== id), host);
}
