// The task tools of a conversation (TaskCreate … TaskStop). Background commands are recorded as tasks too;
// their process fields belong to the runner, so the model can neither forge nor change them.

import type { PageHost } from "../../pageStorage";
import type { ExecOutput } from "../../../types/api";
import { isSignallablePid, taskStopScript } from "./commandForms";
import {
  canTransitionTaskStatus, createStoredTask, deleteStoredTask, getStoredTask, readStoredTasks, updateStoredTask,
  TASK_STATUSES, type AgentRuntimeTaskRecord, type TaskChanges, type TaskStatus,
} from "./taskStore";

export const BACKGROUND_KIND = "background_command";
/** Metadata members of a background-command task that only the runner writes. */
const PROCESS_FIELDS = ["pid", "logPath", "sessionId", "kind"];

export interface TaskToolDeps {
  conversationId?: string | null;
  tasksEnabled: boolean;
  host: PageHost;
  /** Runs a script on a session (the 30-second exec). */
  exec(sessionId: string, command: string): Promise<ExecOutput>;
}

const TASK_TOOLS = new Set(["TaskCreate", "TaskGet", "TaskList", "TaskUpdate", "TaskOutput", "TaskStop"]);

const text = (v: unknown) => (typeof v === "string" ? v.trim() : "");
const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

function isBackground(task: AgentRuntimeTaskRecord): boolean {
  return task.metadata?.kind === BACKGROUND_KIND;
}

function listLine(t: AgentRuntimeTaskRecord): string {
  let line = `#${t.id} [${t.status}] ${t.subject}`;
  if (t.owner) line += ` (${t.owner})`;
  if (t.blockedBy?.length) line += ` [blocked by ${t.blockedBy.map((b) => `#${b}`).join(", ")}]`;
  return line;
}

/** Serves a task tool; null when the name is not one. */
export async function handleTaskTool(name: string, input: Record<string, unknown>, deps: TaskToolDeps): Promise<string | null> {
  if (!TASK_TOOLS.has(name)) return null;
  const conversationId = deps.conversationId;
  if (!conversationId) return `Error: ${name} requires an active conversation.`;
  if (!deps.tasksEnabled) return "Error: runtime tasks are disabled in settings.";
  const host = deps.host;
  switch (name) {
    case "TaskCreate": {
      const subject = text(input.subject);
      if (!subject) return "Error: subject is required.";
      const metadata = isRecord(input.metadata) ? input.metadata : {};
      if (metadata.kind === BACKGROUND_KIND) return "Error: background-command tasks are created by run_command only.";
      try {
        const task = createStoredTask(conversationId, {
          subject,
          description: typeof input.description === "string" ? input.description.trim() : undefined,
          activeForm: text(input.activeForm) || subject,
          metadata,
          planStepId: typeof input.planStepId === "string" ? input.planStepId.trim() : undefined,
        }, host);
        return `Task #${task.id} created successfully: ${subject}`;
      } catch {
        return "Error: failed to create task.";
      }
    }
    case "TaskList": {
      const tasks = readStoredTasks(conversationId, host).filter((t) => !(isRecord(t.metadata) && "_internal" in t.metadata));
      return tasks.length ? tasks.map(listLine).join("\n") : "No tasks found";
    }
    case "TaskGet": {
      const id = text(input.taskId);
      if (!id) return "Error: taskId is required.";
      const t = getStoredTask(conversationId, id, host);
      if (!t) return "Task not found";
      const lines = [`Task #${t.id}: ${t.subject}`, `Status: ${t.status}`, `Description: ${t.description || "(no description)"}`];
      if (t.owner) lines.push(`Owner: ${t.owner}`);
      if (t.blockedBy?.length) lines.push(`Blocked by: ${t.blockedBy.map((b) => `#${b}`).join(", ")}`);
      if (t.blocks?.length) lines.push(`Blocks: ${t.blocks.map((b) => `#${b}`).join(", ")}`);
      return lines.join("\n");
    }
    case "TaskUpdate":
      return updateTask(conversationId, input, host);
    case "TaskOutput": {
      const id = text(input.id) || text(input.taskId);
      const output = text(input.output);
      if (!id || !output) return "Error: id and output are required.";
      if (!getStoredTask(conversationId, id, host)) return "Task not found";
      updateStoredTask(conversationId, id, { output }, host);
      return `Task output saved for #${id}`;
    }
    default:
      return stopTask(conversationId, input, deps);
  }
}

function updateTask(conversationId: string, input: Record<string, unknown>, host: PageHost): string {
  const id = text(input.taskId);
  if (!id) return "Error: taskId is required.";
  const task = getStoredTask(conversationId, id, host);
  if (!task) return "Task not found";
  const status = text(input.status);
  if (status === "deleted") {
    deleteStoredTask(conversationId, id, host);
    return `Task #${id} deleted successfully`;
  }
  if (status && status !== task.status && (!TASK_STATUSES.includes(status as TaskStatus) || !canTransitionTaskStatus(task.status, status as TaskStatus))) {
    return `Error: invalid task transition ${task.status} -> ${status}.`;
  }
  const changes: TaskChanges = {};
  const fields: string[] = [];
  for (const key of ["subject", "description", "activeForm"] as const) {
    if (typeof input[key] === "string") {
      changes[key] = input[key] as string;
      fields.push(key);
    }
  }
  if (status) {
    changes.status = status as TaskStatus;
    fields.push("status");
  }
  for (const key of ["owner", "planStepId"] as const) {
    if (typeof input[key] === "string") {
      changes[key] = (input[key] as string).trim();
      fields.push(key);
    }
  }
  if (isRecord(input.metadata)) {
    if (isBackground(task) && PROCESS_FIELDS.some((f) => f in (input.metadata as object))) {
      return `Error: the process fields (${PROCESS_FIELDS.join(", ")}) of a background-command task cannot be changed.`;
    }
    const merged = { ...task.metadata };
    for (const [k, v] of Object.entries(input.metadata)) {
      if (v === null) delete merged[k];
      else merged[k] = v;
    }
    changes.metadata = merged;
    fields.push("metadata");
  }
  const ids = (v: unknown) => (Array.isArray(v) ? v.filter((x): x is string => typeof x === "string") : []);
  if (Array.isArray(input.addBlocks)) {
    changes.blocks = [...task.blocks, ...ids(input.addBlocks).filter((b) => !task.blocks.includes(b))];
    fields.push("blocks");
  }
  if (Array.isArray(input.addBlockedBy)) {
    changes.blockedBy = [...task.blockedBy, ...ids(input.addBlockedBy).filter((b) => !task.blockedBy.includes(b))];
    fields.push("blockedBy");
  }
  const updated = updateStoredTask(conversationId, id, changes, host);
  if (!updated) return "Error: failed to update task.";
  return `Updated task #${id} ${fields.join(", ")}`;
}

async function stopTask(conversationId: string, input: Record<string, unknown>, deps: TaskToolDeps): Promise<string> {
  const id = text(input.taskId) || text(input.shellId);
  if (!id) return "Error: taskId is required.";
  const tasks = readStoredTasks(conversationId, deps.host);
  const task = tasks.find((t) => t.id === id) ?? tasks.find((t) => String(t.metadata?.pid ?? "") === id);
  if (!task) return "Task not found";
  const asked = text(input.status);
  const status: TaskStatus = asked === "cancelled" || asked === "failed" ? asked : "stopped";
  if (!canTransitionTaskStatus(task.status, status)) return `Error: invalid task transition ${task.status} -> ${status}`;
  const sessionId = typeof task.metadata?.sessionId === "string" ? task.metadata.sessionId : "";
  const pid = typeof task.metadata?.pid === "string" || typeof task.metadata?.pid === "number" ? String(task.metadata.pid) : "";
  const logPath = typeof task.metadata?.logPath === "string" ? task.metadata.logPath : null;
  let note = "";
  if (sessionId && pid) {
    if (!isSignallablePid(pid)) {
      note = ` (process not stopped: PID ${JSON.stringify(pid)} is not a process id)`;
    } else {
      const reply = await deps.exec(sessionId, taskStopScript(pid, logPath)).catch((e: unknown) => ({ error: e instanceof Error ? e.message : String(e) }));
      const removed = logPath && /^\/tmp\/tesmoro_bg_[A-Za-z0-9_-]+\.log$/.test(logPath) ? ", removed log" : "";
      if ("error" in reply) note = ` (process stop failed: ${reply.error})`;
      else if (reply.stdout.includes("__STOPPED__")) note = ` (stopped remote PID ${pid}${removed})`;
      else note = ` (remote PID ${pid} was not running${removed})`;
    }
  }
  const updated = updateStoredTask(conversationId, task.id, { status }, deps.host);
  if (!updated) return "Error: failed to stop task";
  return `Task #${task.id} marked ${status}${note}`;
}
