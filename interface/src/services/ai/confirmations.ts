// The confirmations and questions the agent's tools wait on: a plain queue the chat panel draws and answers.
// While one waits, the asking call's clock is held, so the user's own thinking time never times a call out.

import type { FileDiffPreview } from "../../lib/ai/tools/fileDiff";
import type { CallScope } from "../../lib/ai/tools/guards";
import { randomId } from "../../lib/randomId";

export interface PendingCommand {
  id: string;
  command: string;
  sessionId: string;
  hostLabel: string;
  fileDiff?: FileDiffPreview;
  warning?: string;
}

export interface PendingQuestion {
  id: string;
  question: string;
  options?: string[];
}

type Listener = () => void;

const commands: PendingCommand[] = [];
const commandWaiters = new Map<string, (approved: boolean) => void>();
const questions: PendingQuestion[] = [];
const questionWaiters = new Map<string, (answer: string) => void>();
const listeners = new Set<Listener>();

function changed(): void {
  for (const l of [...listeners]) {
    try {
      l();
    } catch {
      // one listener's failure never keeps the others from the change
    }
  }
}

/** Called on every change of either list; answers an unsubscribe. */
export function onPendingChange(listener: Listener): () => void {
  listeners.add(listener);
  return () => void listeners.delete(listener);
}

export function pendingCommands(): readonly PendingCommand[] {
  return commands;
}

export function pendingQuestions(): readonly PendingQuestion[] {
  return questions;
}

/** Shows a confirmation and resolves with the user's answer; the call's clock is held meanwhile. */
export function requestCommandConfirmation(request: Omit<PendingCommand, "id">, scope?: CallScope): Promise<boolean> {
  const entry: PendingCommand = { ...request, id: randomId() };
  const release = scope?.holdForUser();
  return new Promise<boolean>((resolve) => {
    commandWaiters.set(entry.id, resolve);
    commands.push(entry);
    changed();
  }).finally(() => release?.());
}

/** Removes a confirmation and resolves its wait; false when it was not pending. */
export function resolveCommandConfirmation(id: string, approved: boolean): boolean {
  const at = commands.findIndex((c) => c.id === id);
  const waiter = commandWaiters.get(id);
  if (at < 0 || !waiter) return false;
  commands.splice(at, 1);
  commandWaiters.delete(id);
  changed();
  waiter(approved);
  return true;
}

/** Refuses every pending confirmation (the panel's list cleared). */
export function clearPendingCommands(): void {
  for (const c of [...commands]) resolveCommandConfirmation(c.id, false);
}

export function requestQuestionAnswer(question: string, options: string[] | undefined, scope?: CallScope): { id: string; answer: Promise<string> } {
  const entry: PendingQuestion = { id: randomId(), question };
  if (options?.length) entry.options = options;
  const release = scope?.holdForUser();
  const answer = new Promise<string>((resolve) => {
    questionWaiters.set(entry.id, resolve);
    questions.push(entry);
    changed();
  }).finally(() => release?.());
  return { id: entry.id, answer };
}

export function resolveQuestion(id: string, answer: string): boolean {
  const at = questions.findIndex((q) => q.id === id);
  const waiter = questionWaiters.get(id);
  if (at < 0 || !waiter) return false;
  questions.splice(at, 1);
  questionWaiters.delete(id);
  changed();
  waiter(answer);
  return true;
}

/** Takes a question off the list without an answer (it timed out or the send stopped). */
export function dropQuestion(id: string): void {
  const at = questions.findIndex((q) => q.id === id);
  if (at < 0) return;
  questions.splice(at, 1);
  const waiter = questionWaiters.get(id);
  questionWaiters.delete(id);
  changed();
  waiter?.("");
}
